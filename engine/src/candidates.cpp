// Tempo candidates from the generalised autocorrelation with harmonic enhancement (a true period
// also peaks at its multiples), parabolic peak refinement, and expansion over metric levels.
#include "candidates.hpp"

#include <algorithm>
#include <cmath>

#include "constants.hpp"
#include "gacf.hpp"

namespace tovanel {

namespace {

// Weights of the lag's multiples in the harmonic enhancement: 1/k, rounded as first tuned.
constexpr double kSecond = 0.5, kThird = 0.33, kFourth = 0.25;
// Peaks kept; each is later expanded over seven metric levels.
constexpr std::size_t kMaxPeaks = 10;
// Levels within 1 % of one already listed (relative to the new one) would be scored twice.
constexpr double kSameLevel = 0.01;
// Longest loop considered, in beats: far beyond any loop of a sane length at 40 BPM or more.
constexpr int kMaxLoopBeats = 4096;

}  // namespace

std::vector<double> acfCandidates(std::span<const float> odf, double fps) {
  const long frames = static_cast<long>(odf.size());
  const long lagMin = std::max(2L, static_cast<long>(std::floor(fps * 60 / BPM_MAX)));
  const long lagMax = std::min(frames - 2, static_cast<long>(std::ceil(fps * 60 / BPM_MIN)));
  if (lagMax <= lagMin + 1) return {};

  const long maxLag = std::min(frames - 1, 4 * lagMax + 4);
  const std::vector<double> acf = gacf(odf, static_cast<int>(maxLag));
  const auto at = [&](long l) { return l <= maxLag ? acf[l] : 0.0; };
  std::vector<double> enh(lagMax + 1, 0.0);
  for (long l = lagMin; l <= lagMax; ++l)
    enh[l] = at(l) + kSecond * at(2 * l) + kThird * at(3 * l) + kFourth * at(4 * l);

  struct Peak {
    double lag;
    double strength;
  };
  std::vector<Peak> peaks;
  for (long l = lagMin + 1; l <= lagMax - 1; ++l) {
    if (!(enh[l] > enh[l - 1] && enh[l] >= enh[l + 1])) continue;
    const double a = enh[l - 1], b = enh[l], c = enh[l + 1];
    const double den = a - 2 * b + c;
    double shift = den != 0 ? 0.5 * (a - c) / den : 0.0;
    if (shift < -1 || shift > 1) shift = 0;
    peaks.push_back({static_cast<double>(l) + shift, b});
  }
  std::stable_sort(peaks.begin(), peaks.end(),
                   [](const Peak& p, const Peak& q) { return p.strength > q.strength; });
  std::vector<double> bpms;
  for (std::size_t i = 0; i < peaks.size() && i < kMaxPeaks; ++i)
    bpms.push_back(fps * 60 / peaks[i].lag);
  return bpms;
}

std::vector<double> expandOctaves(std::span<const double> bpms) {
  std::vector<double> out;
  for (const double tempo : bpms) {
    for (const double factor : LEVELS) {
      const double v = tempo * factor;
      if (!inTempoRange(v)) continue;
      const bool near = std::any_of(out.begin(), out.end(),
                                    [v](double u) { return std::abs(u - v) / v < kSameLevel; });
      if (!near) out.push_back(v);
    }
  }
  return out;
}

std::vector<LoopCandidate> loopCandidates(double duration) {
  std::vector<LoopCandidate> out;
  for (int beats = 4; beats <= kMaxLoopBeats; beats += 4) {
    const double bpm = 60.0 * beats / duration;
    if (bpm > BPM_MAX) break;
    if (bpm >= BPM_MIN) out.push_back({bpm, beats});
  }
  return out;
}

}  // namespace tovanel
