// Result finishing: the confidence weighs how far the grid stands out of the envelope against
// how clearly it beats its strongest rival; the bar starts on the beat with the most low end.
#include "finish.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "constants.hpp"

namespace tovanel {

double rivalRaw(std::span<const TempoEstimate> finals, double winnerBpm) {
  for (const TempoEstimate& f : finals)
    if (std::abs(f.bpm - winnerBpm) / winnerBpm > 0.03) return f.raw;
  return 0;
}

double clamp01(double x) { return std::min(1.0, std::max(0.0, x)); }

double confidence(double winnerRaw, double mean, double rival) {
  const double sharp = winnerRaw / mean;
  const double ratio = rival > 0 ? winnerRaw / rival : 2.0;
  return clamp01(0.5 * clamp01((sharp - 1.25) / 1.75) + 0.5 * clamp01((ratio - 1) / 0.8));
}

std::vector<double> alternatives(std::span<const TempoEstimate> finals, double winnerBpm) {
  std::vector<double> out;
  for (const TempoEstimate& f : finals) {
    if (out.size() >= 3) break;
    if (std::abs(f.bpm - winnerBpm) / winnerBpm > 0.02)
      out.push_back(roundHalfUp(f.bpm * 100) / 100);
  }
  return out;
}

int findDownbeat(std::span<const float> low, double fps, double bpm, double phase) {
  const double period = fps * 60 / bpm;
  std::array<double, 4> sum{};
  std::array<long, 4> count{};
  const double end = static_cast<double>(low.size()) - 1;
  for (long b = 0;; ++b) {
    const double t = phase + b * period;
    if (!(t < end)) break;
    const auto i = static_cast<std::size_t>(t);
    const double f = t - static_cast<double>(i);
    sum[b % 4] += low[i] * (1 - f) + low[i + 1] * f;
    ++count[b % 4];
  }
  int best = 0;
  double bestMean = 0;
  bool found = false;
  for (int k = 0; k < 4; ++k) {
    if (count[k] == 0) continue;
    const double mean = sum[k] / static_cast<double>(count[k]);
    if (!found || mean > bestMean) {
      best = k;
      bestMean = mean;
      found = true;
    }
  }
  return best;
}

double beatOffset(double startSample, double phase, double fps) {
  const double latency = (FFT_N / 2.0 + HOP) / SR;
  return startSample / SR + phase / fps + latency;
}

}  // namespace tovanel
