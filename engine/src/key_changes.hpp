// Where a track moves to another key for a long stretch (a modulation, a last chorus a step up).
#pragma once

#include <array>
#include <span>
#include <vector>

#include "tovanel/engine.hpp"

namespace tovanel {

inline constexpr double KEY_CHANGE_MIN_SECONDS = 30;  // the shortest stretch in a key of its own

// The keys of a whole signal in order, from its coarse profile (KeyTrack, frames of
// KEY_TRACK_FRAME_SECONDS) and the key of its analysed stretch, which names the stretches in its
// key signature; empty when it stays in one key.
std::vector<KeyChange> keyChanges(std::span<const std::array<float, 12>> track, const Key& key);

}  // namespace tovanel
