// Beat-grid scoring: the mean onset strength at evenly spaced points at the best phase, weighted
// by a log-normal tempo prior and an alternation factor that exposes grids twice too fast. The
// search narrows a window around a start tempo while its segments grow, from short segments
// (each with its own phase, tolerant of detuning) to one full-length measurement.
#include "grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "constants.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovanel {

namespace {

// Phases tried per beat: about two per envelope frame of the period, within these bounds.
constexpr double kMinPhases = 20, kMaxPhases = 96;
// A segment holds at least four beats, or its phase says nothing.
constexpr double kMinSegmentBeats = 4;
// The tempo prior: log-normal around 125 BPM with a width of 0.9 octaves.
constexpr double kPriorCentre = 125, kPriorOctaves = 0.9;
// Power of the alternation ratio: a little steeper than linear against twice-too-fast grids.
constexpr double kAltPower = 1.2;
// Tempos tried across the window at each rung of the search ladder.
constexpr int kLadderSteps = 40;
// After a rung the window shrinks to the larger of 1.5 steps and the tempo resolution of the
// next segment length (two frames of drift over its length).
constexpr double kKeepSteps = 1.5, kResolutionFrames = 2;
// Segment length (seconds) of the cheap screen, and of the alternation measure of a full score.
constexpr double kScreenSegment = 4;
// Relative width of the window around the start tempo: the screen's, then the refinement's.
constexpr double kScreenSpan = 0.025, kRefineSpan = 0.03;

}  // namespace

GridMeasure segScore(std::span<const float> odf, double from, double to, double period, int steps) {
  GridMeasure best;
  bool found = false;
  const float* e = odf.data();
  const double end = to - 1;
  // Phases are measured a block at a time, point k of every phase in one pass: each phase keeps
  // its own sums (in order of k, as if measured alone), and the independent sums keep the
  // processor busy where one running sum would make every point wait for the last.
  constexpr int kBlock = 32;
  for (int p0 = 0; p0 < steps; p0 += kBlock) {
    const int width = std::min(kBlock, steps - p0);
    std::array<double, kBlock> base{}, sum{}, evenSum{}, oddSum{};
    std::array<long, kBlock> count{};
    for (int q = 0; q < width; ++q) base[q] = from + (p0 + q) * period / steps;
    // Grid points move later with the phase, so the phases that still have a point k are
    // always the first `live` of the block.
    int live = width;
    for (long k = 0;; ++k) {
      const double offset = k * period;
      while (live > 0 && !(base[live - 1] + offset < end)) count[--live] = k;
      if (live == 0) break;
      double* side = (k % 2 == 0 ? evenSum : oddSum).data();
      int q = 0;
#if defined(__SSE2__)
      // Two phases at a time; each lane does exactly the scalar operations below.
      const __m128d off2 = _mm_set1_pd(offset), one = _mm_set1_pd(1.0);
      for (; q + 1 < live; q += 2) {
        const __m128d t = _mm_add_pd(_mm_loadu_pd(base.data() + q), off2);
        const __m128i i = _mm_cvttpd_epi32(t);
        const __m128d f = _mm_sub_pd(t, _mm_cvtepi32_pd(i));
        const int i0 = _mm_cvtsi128_si32(i), i1 = _mm_cvtsi128_si32(_mm_srli_si128(i, 4));
        const __m128d a = _mm_set_pd(e[i1], e[i0]), b = _mm_set_pd(e[i1 + 1], e[i0 + 1]);
        const __m128d v = _mm_add_pd(_mm_mul_pd(a, _mm_sub_pd(one, f)), _mm_mul_pd(b, f));
        _mm_storeu_pd(sum.data() + q, _mm_add_pd(_mm_loadu_pd(sum.data() + q), v));
        _mm_storeu_pd(side + q, _mm_add_pd(_mm_loadu_pd(side + q), v));
      }
#endif
      for (; q < live; ++q) {
        const double t = base[q] + offset;
        const auto i = static_cast<std::ptrdiff_t>(t);  // t >= 0: truncation is the floor
        const double f = t - static_cast<double>(i);
        const double v = e[i] * (1 - f) + e[i + 1] * f;
        sum[q] += v;
        side[q] += v;
      }
    }
    for (int q = 0; q < width; ++q) {
      if (count[q] < 2) continue;
      const double mean = sum[q] / static_cast<double>(count[q]);
      if (found && !(mean > best.score)) continue;
      found = true;
      best.score = mean;
      best.phase = (p0 + q) * period / steps;
      const long evenCount = (count[q] + 1) / 2, oddCount = count[q] / 2;
      const double even = evenSum[q] / static_cast<double>(evenCount);
      const double odd = oddSum[q] / static_cast<double>(oddCount);
      const double hi = std::max(even, odd);
      best.alt = hi == 0 ? 1.0 : std::min(even, odd) / hi;
    }
  }
  if (!found) best.alt = 1.0;
  return best;
}

GridMeasure gridScore(std::span<const float> odf, double fps, double bpm, double segSec) {
  const double n = static_cast<double>(odf.size());
  const double period = fps * 60 / bpm;
  if (!(period > 1) || 2 * period >= n) return {};
  const int steps =
      static_cast<int>(std::max(kMinPhases, std::min(kMaxPhases, roundHalfUp(2 * period))));
  const double seg = segSec == 0 ? 0.0 : std::max(kMinSegmentBeats * period, segSec * fps);
  if (seg == 0 || seg >= n) return segScore(odf, 0, n, period, steps);

  GridMeasure out;
  double scoreSum = 0, altSum = 0;
  int segments = 0;
  for (double s0 = 0; s0 + 2 * period < n; s0 += seg) {
    const GridMeasure g = segScore(odf, s0, std::min(n, s0 + seg), period, steps);
    if (segments == 0) out.phase = g.phase;
    scoreSum += g.score;
    altSum += g.alt.value_or(1.0);
    ++segments;
  }
  out.score = scoreSum / segments;
  out.alt = altSum / segments;
  return out;
}

double tempoPrior(double bpm) {
  const double d = std::log2(bpm / kPriorCentre) / kPriorOctaves;
  return std::exp(-0.5 * d * d);
}

double altPenalty(std::optional<double> ratio) { return std::pow(ratio.value_or(1.0), kAltPower); }

TempoEstimate scoreAt(std::span<const float> odf, double fps, double bpm, double segSec,
                      double factor) {
  const GridMeasure g = gridScore(odf, fps, bpm, segSec);
  return {bpm, g.score * tempoPrior(bpm) * factor, g.score, g.phase, factor, 0};
}

TempoEstimate searchLadder(std::span<const float> odf, double fps, double bpm0,
                           std::span<const double> ladder, double span, TempoBounds bounds,
                           std::optional<double> factor) {
  const double totalSec = static_cast<double>(odf.size()) / fps;
  double lo = bpm0 * (1 - span), hi = bpm0 * (1 + span);
  std::optional<TempoEstimate> best;
  double frozen = factor.value_or(1), lastStep = 0, lastSeg = 0;
  for (std::size_t r = 0; r < ladder.size(); ++r) {
    const double step = (hi - lo) / kLadderSteps;
    std::optional<TempoEstimate> stageBest;
    for (int i = 0; i <= kLadderSteps; ++i) {
      const double bpm = lo + (hi - lo) * i / kLadderSteps;
      if (!bounds.holds(bpm)) continue;
      const GridMeasure g = gridScore(odf, fps, bpm, ladder[r]);
      const double f = r == 0 && !factor ? altPenalty(g.alt) : frozen;
      const double score = g.score * tempoPrior(bpm) * f;
      if (!stageBest || score > stageBest->score)
        stageBest = TempoEstimate{bpm, score, g.score, g.phase, f, 0};
    }
    if (!stageBest) break;
    best = stageBest;
    lastStep = step;
    lastSeg = ladder[r];
    if (r == 0) frozen = stageBest->alt;
    const double t = ladder[r] == 0 ? totalSec : ladder[r];
    const double half = std::max(kKeepSteps * step, kResolutionFrames * best->bpm / (fps * t));
    lo = best->bpm - half;
    hi = best->bpm + half;
  }
  if (!best) return {bpm0, 0, 0, 0, 1, 0};

  if (ladder.size() > 1 && lastStep > 0) {
    const TempoEstimate left = scoreAt(odf, fps, best->bpm - lastStep, lastSeg, frozen);
    const TempoEstimate right = scoreAt(odf, fps, best->bpm + lastStep, lastSeg, frozen);
    const double den = left.score - 2 * best->score + right.score;
    if (den < 0) {
      const double shift = 0.5 * (left.score - right.score) / den * lastStep;
      const double peak = best->bpm + shift;
      if (std::abs(shift) <= lastStep && bounds.holds(peak)) {
        const TempoEstimate polished = scoreAt(odf, fps, peak, lastSeg, frozen);
        if (polished.score >= best->score) best = polished;
      }
    }
  }
  return *best;
}

TempoEstimate prescore(std::span<const float> odf, double fps, double bpm) {
  static constexpr std::array<double, 1> kLadder = {kScreenSegment};
  return searchLadder(odf, fps, bpm, kLadder, kScreenSpan);
}

TempoEstimate refine(std::span<const float> odf, double fps, double bpm, TempoBounds bounds,
                     std::optional<double> factor) {
  // Segments grow from the screen's to the whole envelope (0), each rung narrowing the window.
  static constexpr std::array<double, 4> kLadder = {kScreenSegment, 12, 40, 0};
  return searchLadder(odf, fps, bpm, kLadder, kRefineSpan, bounds, factor);
}

TempoEstimate fullScore(std::span<const float> odf, double fps, double bpm,
                        std::optional<double> factor) {
  const double f = factor ? *factor : altPenalty(gridScore(odf, fps, bpm, kScreenSegment).alt);
  return scoreAt(odf, fps, bpm, 0, f);
}

}  // namespace tovanel
