// A coarse onset envelope of the whole signal, built as its samples stream in: the rise of the
// level in three bands, one value per HOP samples at the working rate. Cheap enough to run on
// every sample of a long file (a few operations each, on whole hops at a time) and small to
// keep (under 4 MB for three hours); the beat tracker reads it, the tempo decision does not.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "constants.hpp"

namespace tovanel {

// Seconds from the start of hop f's first sample (f HOP / SR) to the onset its value reports.
inline constexpr double WHOLE_ONSET_LATENCY = 0;

class BeatEnvelope {
 public:
  // The next samples of the signal, at the working rate.
  void add(std::span<const float> samples);
  // The envelope of every whole hop added so far: value f is the rise from hop f - 1 to hop f.
  const std::vector<float>& values() const { return values_; }

 private:
  void endHop();

  std::vector<float> values_;
  std::array<float, HOP> hop_{};  // the hop being filled
  std::size_t inHop_ = 0;
  double low1_ = 0, low2_ = 0;   // the two poles of the low band's filter
  float previous_ = 0;           // the last sample of the hop before, for the difference
  double level_[3] = {0, 0, 0};  // log level of the last hop, per band
};

}  // namespace tovanel
