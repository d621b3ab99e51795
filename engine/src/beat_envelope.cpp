// Bands: below about 150 Hz (kick and bass, two one-pole low-passes), the whole signal, and its
// first difference (hats, snares, strums: the difference rises 6 dB an octave). A band's level is
// log-compressed so a rise counts by its ratio, not by the loudness of the passage.
#include "beat_envelope.hpp"

#include <cmath>
#include <numbers>

#include "constants.hpp"

namespace tovanel {

namespace {

const double kLowPole = std::exp(-2 * std::numbers::pi * 150 / SR);
// Levels are read against about -60 dBFS, so the noise of a quiet passage stays flat.
constexpr double kFloor = 1e-6;
constexpr double kWeights[3] = {1.0, 0.5, 1.0};

}  // namespace

void BeatEnvelope::add(std::span<const float> samples) {
  double l1 = low1_, l2 = low2_, eLow = energy_[0], eAll = energy_[1], eHigh = energy_[2];
  float prev = previous_;
  std::size_t in = inHop_;
  for (const float v : samples) {
    const double x = v;
    l1 = x + kLowPole * (l1 - x);
    l2 = l1 + kLowPole * (l2 - l1);
    const double d = x - static_cast<double>(prev);
    prev = v;
    eLow += l2 * l2;
    eAll += x * x;
    eHigh += d * d;
    if (++in == static_cast<std::size_t>(HOP)) {
      energy_[0] = eLow;
      energy_[1] = eAll;
      energy_[2] = eHigh;
      endHop();
      eLow = eAll = eHigh = 0;
      in = 0;
    }
  }
  low1_ = l1;
  low2_ = l2;
  previous_ = prev;
  energy_[0] = eLow;
  energy_[1] = eAll;
  energy_[2] = eHigh;
  inHop_ = in;
}

void BeatEnvelope::endHop() {
  double rise = 0;
  for (int b = 0; b < 3; ++b) {
    const double level = std::log(1 + energy_[b] / (HOP * kFloor));
    if (!values_.empty() && level > level_[b]) rise += kWeights[b] * (level - level_[b]);
    level_[b] = level;
  }
  values_.push_back(static_cast<float>(rise));
}

}  // namespace tovanel
