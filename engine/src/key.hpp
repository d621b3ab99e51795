// The key of the analysed stretch: its pitch-class profile matched against key profiles.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "chroma.hpp"
#include "stretch.hpp"
#include "tovanel/engine.hpp"

namespace tovanel {

// Below these a profile shows no tonal centre (see key.cpp).
inline constexpr double KEY_MIN_TONAL = 0.06;  // share of the harmonic spectrum in stable peaks
inline constexpr int KEY_MIN_CLASSES = 3;      // pitch classes within 14 dB of the loudest
inline constexpr double KEY_MIN_FIT = 0.5;     // correlation with the best key's profile
// The runner-up is given when the key's confidence is below KEY_SURE or its own above
// KEY_RUNNER_UP.
inline constexpr double KEY_SURE = 0.8;
inline constexpr double KEY_RUNNER_UP = 0.2;

// Score of each of the 24 keys for a chroma: index tonic for major, 12 + tonic for minor.
std::array<double, 24> keyScores(const Chroma& c);

// The scores of keyScores with the evidence of each key's tonic triad added: how well it matches
// the frames on average, and the opening's chords.
std::array<double, 24> tonicScores(const Chroma& c, const std::array<double, 12>& opening,
                                   const std::array<double, 24>& scores);

// The sum of the first few frames that hold notes; frames count as holding notes when their
// level reaches a quarter of the median level of `typical`.
std::array<double, 12> openingProfile(std::span<const std::array<double, 12>> frames,
                                      std::span<const std::array<double, 12>> typical);

// The key a chroma points to, with the pitch classes of the opening to tell a key from its
// relative, and the runner-up when the key is not sure; none when it shows no clear tonal centre.
std::optional<Key> decideKey(const Chroma& c, const std::array<double, 12>& opening);

// The key of the analysed stretch.
std::optional<Key> estimateKey(const Stretch& stretch);

}  // namespace tovanel
