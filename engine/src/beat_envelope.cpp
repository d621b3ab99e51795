// Bands: below about 150 Hz (kick and bass, two one-pole low-passes), the whole signal, and its
// first difference (hats, snares, strums: the difference rises 6 dB an octave). A band's level is
// log-compressed so a rise counts by its ratio, not by the loudness of the passage.
#include "beat_envelope.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "constants.hpp"

namespace tovanel {

namespace {

// The low band is filtered at an eighth of the rate, on the means of eight samples (whose own
// response is flat far above 150 Hz): the filter's chain of dependent steps is the costly part.
constexpr int kDecimate = 8;
const double kLowPole = std::exp(-2 * std::numbers::pi * 150 / (SR / kDecimate));
// Levels are read against about -60 dBFS, so the noise of a quiet passage stays flat.
constexpr double kFloor = 1e-6;
constexpr double kWeights[3] = {1.0, 0.5, 1.0};

}  // namespace

void BeatEnvelope::add(std::span<const float> samples) {
  while (!samples.empty()) {
    const std::size_t n = std::min(samples.size(), hop_.size() - inHop_);
    std::copy_n(samples.begin(), n, hop_.begin() + static_cast<std::ptrdiff_t>(inHop_));
    inHop_ += n;
    samples = samples.subspan(n);
    if (inHop_ == hop_.size()) {
      endHop();
      inHop_ = 0;
    }
  }
}

// A whole hop at once, in the same order whatever blocks it came in: four running sums side by
// side, so the sums do not wait on each other.
void BeatEnvelope::endHop() {
  const float* x = hop_.data();
  double all[4] = {0, 0, 0, 0}, high[4] = {0, 0, 0, 0};
  {
    const double d = static_cast<double>(x[0]) - previous_;
    high[0] = d * d;
  }
  for (int i = 0; i < HOP; i += 4)
    for (int k = 0; k < 4; ++k) {
      const double v = x[i + k];
      all[k] += v * v;
      if (i + k > 0) {
        const double d = v - static_cast<double>(x[i + k - 1]);
        high[k] += d * d;
      }
    }
  previous_ = x[HOP - 1];
  double low = 0, l1 = low1_, l2 = low2_;
  for (int g = 0; g < HOP; g += kDecimate) {
    double m = 0;
    for (int k = 0; k < kDecimate; ++k) m += x[g + k];
    m /= kDecimate;
    l1 = m + kLowPole * (l1 - m);
    l2 = l1 + kLowPole * (l2 - l1);
    low += kDecimate * l2 * l2;
  }
  low1_ = l1;
  low2_ = l2;
  const double energy[3] = {low, (all[0] + all[1]) + (all[2] + all[3]),
                            (high[0] + high[1]) + (high[2] + high[3])};
  double rise = 0;
  for (int b = 0; b < 3; ++b) {
    const double level = std::log(1 + energy[b] / (HOP * kFloor));
    if (!values_.empty() && level > level_[b]) rise += kWeights[b] * (level - level_[b]);
    level_[b] = level;
  }
  values_.push_back(static_cast<float>(rise));
}

}  // namespace tovanel
