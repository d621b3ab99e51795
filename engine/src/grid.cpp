// Beat-grid scoring: the mean onset strength at evenly spaced points at the best phase, weighted
// by a log-normal tempo prior and an alternation factor that exposes grids twice too fast. The
// search narrows a window around a start tempo while its segments grow, from short segments
// (each with its own phase, tolerant of detuning) to one full-length measurement.
#include "grid.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "constants.hpp"
#include "simd.hpp"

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

namespace {

// The sums of one block of phases (see segScore): point k of every live phase in one pass.
struct PhaseBlock {
  static constexpr int kSize = 32;
  std::array<double, kSize> base{}, sum{}, evenSum{}, oddSum{};
  std::array<long, kSize> count{};
};

// Point k of the W phases from q: each lane interpolates the envelope at its grid position and
// adds the value to its phase's sums.
template <class L>
inline void addPoints(const float* e, PhaseBlock& p, double* side, int q, typename L::F64 offset) {
  typename L::F64 f;
  typename L::Index i;
  L::floorSplit(L::load(p.base.data() + q) + offset, f, i);
  typename L::F64 a, b;
  L::neighbours(e, i, a, b);
  const typename L::F64 v = a * (1 - f) + b * f;
  L::store(p.sum.data() + q, L::load(p.sum.data() + q) + v);
  L::store(side + q, L::load(side + q) + v);
}

template <class L>
inline void sumPhasesWith(const float* e, double end, double period, int width, PhaseBlock* block) {
  PhaseBlock& p = *block;
  // Grid points move later with the phase, so the phases that still have a point k are
  // always the first `live` of the block.
  int live = width;
  for (long k = 0;; ++k) {
    const double offset = k * period;
    while (live > 0 && !(p.base[live - 1] + offset < end)) p.count[--live] = k;
    if (live == 0) break;
    double* side = (k % 2 == 0 ? p.evenSum : p.oddSum).data();
    int q = 0;
    for (const auto off = L::splat(offset); q + L::W <= live; q += L::W)
      addPoints<L>(e, p, side, q, off);
    // Fewer phases left than the lanes hold: one at a time.
    for (; q < live; ++q) addPoints<simd::Scalar>(e, p, side, q, offset);
  }
}

void sumPhases(const float* e, double end, double period, int width, PhaseBlock& p) {
  simd::run([](auto lanes, auto... a) { sumPhasesWith<decltype(lanes)>(a...); }, e, end, period,
            width, &p);
}

}  // namespace

namespace {

// The offset of every phase within a beat, (phase index) x period / steps: the same for every
// segment of a measurement, so it is worked out once per measurement.
std::vector<double> phaseOffsets(double period, int steps) {
  std::vector<double> offsets(steps);
  for (int q = 0; q < steps; ++q) offsets[q] = q * period / steps;
  return offsets;
}

GridMeasure segScoreAt(std::span<const float> odf, double from, double to, double period,
                       std::span<const double> offsets) {
  GridMeasure best;
  bool found = false;
  const double end = to - 1;
  const int steps = static_cast<int>(offsets.size());
  // Phases are measured a block at a time, point k of every phase in one pass: each phase keeps
  // its own sums (in order of k, as if measured alone), and the independent sums keep the
  // processor busy where one running sum would make every point wait for the last.
  constexpr int kBlock = PhaseBlock::kSize;
  for (int p0 = 0; p0 < steps; p0 += kBlock) {
    const int width = std::min(kBlock, steps - p0);
    PhaseBlock p;
    for (int q = 0; q < width; ++q) p.base[q] = from + offsets[p0 + q];
    sumPhases(odf.data(), end, period, width, p);
    for (int q = 0; q < width; ++q) {
      if (p.count[q] < 2) continue;
      const double mean = p.sum[q] / static_cast<double>(p.count[q]);
      if (found && !(mean > best.score)) continue;
      found = true;
      best.score = mean;
      best.phase = offsets[p0 + q];
      const long evenCount = (p.count[q] + 1) / 2, oddCount = p.count[q] / 2;
      const double even = p.evenSum[q] / static_cast<double>(evenCount);
      const double odd = p.oddSum[q] / static_cast<double>(oddCount);
      const double hi = std::max(even, odd);
      best.alt = hi == 0 ? 1.0 : std::min(even, odd) / hi;
    }
  }
  if (!found) best.alt = 1.0;
  return best;
}

}  // namespace

GridMeasure segScore(std::span<const float> odf, double from, double to, double period, int steps) {
  return segScoreAt(odf, from, to, period, phaseOffsets(period, steps));
}

GridMeasure gridScore(std::span<const float> odf, double fps, double bpm, double segSec) {
  const double n = static_cast<double>(odf.size());
  const double period = fps * 60 / bpm;
  if (!(period > 1) || 2 * period >= n) return {};
  const int steps =
      static_cast<int>(std::max(kMinPhases, std::min(kMaxPhases, roundHalfUp(2 * period))));
  const double seg = segSec == 0 ? 0.0 : std::max(kMinSegmentBeats * period, segSec * fps);
  const std::vector<double> offsets = phaseOffsets(period, steps);
  if (seg == 0 || seg >= n) return segScoreAt(odf, 0, n, period, offsets);

  GridMeasure out;
  double scoreSum = 0, altSum = 0;
  int segments = 0;
  for (double s0 = 0; s0 + 2 * period < n; s0 += seg) {
    const GridMeasure g = segScoreAt(odf, s0, std::min(n, s0 + seg), period, offsets);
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
                           std::optional<double> factor, Workers& workers) {
  const double totalSec = static_cast<double>(odf.size()) / fps;
  double lo = bpm0 * (1 - span), hi = bpm0 * (1 + span);
  std::optional<TempoEstimate> best;
  double frozen = factor.value_or(1), lastStep = 0, lastSeg = 0;
  std::array<GridMeasure, kLadderSteps + 1> measured;
  for (std::size_t r = 0; r < ladder.size(); ++r) {
    const double step = (hi - lo) / kLadderSteps;
    // The rung's tempos are measured independently (on helpers, if any), then weighed in order.
    workers.forEach(kLadderSteps + 1, [&](std::size_t i) {
      const double bpm = lo + (hi - lo) * static_cast<int>(i) / kLadderSteps;
      if (bounds.holds(bpm)) measured[i] = gridScore(odf, fps, bpm, ladder[r]);
    });
    std::optional<TempoEstimate> stageBest;
    for (int i = 0; i <= kLadderSteps; ++i) {
      const double bpm = lo + (hi - lo) * i / kLadderSteps;
      if (!bounds.holds(bpm)) continue;
      const GridMeasure& g = measured[i];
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
    std::array<TempoEstimate, 2> sides;
    workers.forEach(2, [&](std::size_t side) {
      const double bpm = side == 0 ? best->bpm - lastStep : best->bpm + lastStep;
      sides[side] = scoreAt(odf, fps, bpm, lastSeg, frozen);
    });
    const auto& [left, right] = sides;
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
                     std::optional<double> factor, Workers& workers) {
  // Segments grow from the screen's to the whole envelope (0), each rung narrowing the window.
  static constexpr std::array<double, 4> kLadder = {kScreenSegment, 12, 40, 0};
  return searchLadder(odf, fps, bpm, kLadder, kRefineSpan, bounds, factor, workers);
}

TempoEstimate fullScore(std::span<const float> odf, double fps, double bpm,
                        std::optional<double> factor) {
  const double f = factor ? *factor : altPenalty(gridScore(odf, fps, bpm, kScreenSegment).alt);
  return scoreAt(odf, fps, bpm, 0, f);
}

}  // namespace tovanel
