// Result finishing: the confidence weighs how far the grid stands out of the envelope against
// how clearly it beats its strongest rival; the bar starts on the beat with the most low end.
#include "finish.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "constants.hpp"

namespace tovanel {

namespace {

// A rival is a finalist more than 3 % from the winner (relative to the winner): nearer ones
// are the same grid measured twice.
constexpr double kRivalDistance = 0.03;
// Sharpness (winner's raw strength over the envelope's mean) from which confidence starts, and
// the span over which it grows to full.
constexpr double kSharpFrom = 1.25;
constexpr double kSharpSpan = 1.75;
// Winner-to-rival ratio taken when there is no rival (counts as clearly separated), and the span
// of ratios above 1 over which separation grows to full.
constexpr double kLoneRatio = 2.0;
constexpr double kRatioSpan = 0.8;
// Sharpness and separation weigh equally.
constexpr double kSharpWeight = 0.5, kSeparationWeight = 0.5;
constexpr std::size_t kMaxAlternatives = 3;
// Alternatives nearer the winner than this (relative to the winner) say nothing new.
constexpr double kAlternativeDistance = 0.02;
// A tempo within this relative distance of a half or a third of another shares its beats.
constexpr double kSharedLevel = 0.02;

}  // namespace

double rivalRaw(std::span<const TempoEstimate> finals, double winnerBpm) {
  for (const TempoEstimate& f : finals)
    if (std::abs(f.bpm - winnerBpm) / winnerBpm > kRivalDistance) return f.raw;
  return 0;
}

double clamp01(double x) { return std::min(1.0, std::max(0.0, x)); }

double confidence(double winnerRaw, double mean, double rival) {
  const double sharp = winnerRaw / mean;
  const double ratio = rival > 0 ? winnerRaw / rival : kLoneRatio;
  return clamp01(kSharpWeight * clamp01((sharp - kSharpFrom) / kSharpSpan) +
                 kSeparationWeight * clamp01((ratio - 1) / kRatioSpan));
}

namespace {

std::vector<const TempoEstimate*> alternativeFinalists(std::span<const TempoEstimate> finals,
                                                       double winnerBpm) {
  std::vector<const TempoEstimate*> out;
  for (const TempoEstimate& f : finals) {
    if (out.size() >= kMaxAlternatives) break;
    if (std::abs(f.bpm - winnerBpm) / winnerBpm > kAlternativeDistance) out.push_back(&f);
  }
  return out;
}

}  // namespace

std::vector<double> alternatives(std::span<const TempoEstimate> finals, double winnerBpm) {
  std::vector<double> out;
  for (const TempoEstimate* f : alternativeFinalists(finals, winnerBpm))
    out.push_back(roundHalfUp(f->bpm * 100) / 100);
  return out;
}

std::vector<Grid> alternativeGrids(std::span<const TempoEstimate> finals, double winnerBpm,
                                   std::span<const float> low, double fps, double startSample) {
  std::vector<Grid> out;
  for (const TempoEstimate* f : alternativeFinalists(finals, winnerBpm)) {
    const double phase = lowEndPhase(low, fps, f->bpm, f->phase, sharedBeats(winnerBpm, f->bpm));
    out.push_back(
        {f->bpm, beatOffset(startSample, phase, fps), findDownbeat(low, fps, f->bpm, phase)});
  }
  return out;
}

int sharedBeats(double fasterBpm, double slowerBpm) {
  for (const int span : {2, 3}) {
    if (std::abs(fasterBpm / slowerBpm - span) / span < kSharedLevel) return span;
  }
  return 1;
}

double lowEndPhase(std::span<const float> low, double fps, double bpm, double phase, int span) {
  if (span <= 1) return phase;
  const double period = fps * 60 / bpm;
  const double end = static_cast<double>(low.size()) - 1;
  double best = phase, bestMean = 0;
  bool found = false;
  for (int j = 0; j < span; ++j) {
    const double start = phase + j * period / span;
    double sum = 0;
    long count = 0;
    for (double t = start; t < end; t += period) {
      const auto i = static_cast<std::size_t>(t);
      const double f = t - static_cast<double>(i);
      sum += low[i] * (1 - f) + low[i + 1] * f;
      ++count;
    }
    if (count == 0) continue;
    const double mean = sum / static_cast<double>(count);
    if (!found || mean > bestMean) {
      best = start;
      bestMean = mean;
      found = true;
    }
  }
  return best;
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
