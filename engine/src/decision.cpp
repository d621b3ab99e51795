// Tempo decision: a cheap screen of all candidates, the full refinement of the best distinct
// ones and of the leader's half and double (octave errors dominate), then the exact tempo of a
// loop from its length, or a round tempo within the measurement's resolution.
#include "decision.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "candidates.hpp"
#include "constants.hpp"

namespace tovanel {

namespace {

// Refining is the costly step: four distinct finalists cover the metric levels that compete.
constexpr std::size_t kMaxFinalists = 4;
// Tempos closer than this (relative to the tempo tested) lock onto the same grid.
constexpr double kSameGrid = 0.02;
// A loop length is trusted down to this relative tolerance even when one frame is finer.
constexpr double kLoopToleranceFloor = 0.002;
// Below this length (seconds) a loop tempo needs no kinship with the measured winner: too few
// beats for the measurement to choose between levels.
constexpr double kFreeLoopSeconds = 8;
// A loop tempo within this relative distance of the winner (or of one of its levels) is the same.
constexpr double kLoopKin = 0.025;
// A loop tempo at the winner's level may cost at most 3 % of its score.
constexpr double kLoopSameScore = 0.97;
// Round values tried, coarsest first.
constexpr std::array<double, 3> kRoundSteps = {1.0, 0.5, 0.1};
// A round value may cost at most 10 % of the winner's raw grid strength.
constexpr double kRoundKeep = 0.9;
// A grid whose points are no stronger than this many times the envelope's mean is no grid: the
// sharpness from which the confidence starts to count it.
constexpr double kHoldsGrid = 1.25;
// The alternation factor of a grid measured on its strength alone.
constexpr double kNoAlternation = 1;

bool byScore(const TempoEstimate& a, const TempoEstimate& b) { return a.score > b.score; }

bool nearAny(const std::vector<TempoEstimate>& list, double bpm) {
  return std::any_of(list.begin(), list.end(), [bpm](const TempoEstimate& e) {
    return std::abs(e.bpm - bpm) / bpm < kSameGrid;
  });
}

}  // namespace

Decision chooseWinner(std::span<const float> odf, double fps, std::span<const double> candidates,
                      Workers& workers) {
  std::vector<TempoEstimate> pre(candidates.size());
  workers.forEach(candidates.size(),
                  [&](std::size_t i) { pre[i] = prescore(odf, fps, candidates[i]); });
  std::stable_sort(pre.begin(), pre.end(), byScore);

  Decision d;
  for (const TempoEstimate& p : pre) {
    if (d.finals.size() >= kMaxFinalists) break;
    if (nearAny(d.finals, p.bpm)) continue;
    d.finals.push_back(refine(odf, fps, p.bpm, {}, std::nullopt, workers));
  }
  std::stable_sort(d.finals.begin(), d.finals.end(), byScore);

  if (!d.finals.empty()) {
    const double lead = d.finals.front().bpm;
    for (const double v : {lead / 2, lead * 2}) {
      if (!inTempoRange(v) || nearAny(d.finals, v)) continue;
      d.finals.push_back(refine(odf, fps, v, {}, std::nullopt, workers));
    }
    std::stable_sort(d.finals.begin(), d.finals.end(), byScore);
    d.winner = d.finals.front();
  }
  return d;
}

std::optional<Decision> chooseInRange(std::span<const float> odf, double fps, double mean,
                                      const Decision& open, TempoBounds bounds, Workers& workers) {
  if (open.finals.empty()) return std::nullopt;
  Decision d;
  const TempoEstimate& leader = open.finals.front();
  if (bounds.holdsShown(leader.bpm)) {
    // The open answer already lies inside: it stands, and only its rivals are limited.
    for (const TempoEstimate& f : open.finals)
      if (bounds.holdsShown(f.bpm)) d.finals.push_back(f);
    d.winner = leader;
    return d;
  }
  // The leader won on its alternation factor, which weighs a grid against its own double: every
  // level above the leader alternates by construction and would lose for the very reason the
  // leader won, and a search that weighs alternation drifts off the exact tempo to smear it.
  // The tempo prior has had its say too: the range is the caller's own, firmer prior. So the
  // levels the range leaves are refined without the alternation factor and compared on the
  // grid's raw strength alone.
  std::vector<TempoEstimate> found;
  for (const TempoEstimate& f : open.finals)
    if (bounds.holdsShown(f.bpm))
      found.push_back(refine(odf, fps, f.bpm, bounds, kNoAlternation, workers));
  // The leader's relatives are where its metric-level mistakes lie: a half, a double or a 3:2.
  // Each is refined even beside a finalist, which may have settled on a lesser peak.
  for (const double level : LEVELS) {
    const double v = leader.bpm * level;
    if (level != 1 && bounds.holds(v))
      found.push_back(refine(odf, fps, v, bounds, kNoAlternation, workers));
  }
  std::erase_if(found, [&](const TempoEstimate& e) { return !(e.raw > kHoldsGrid * mean); });
  std::stable_sort(found.begin(), found.end(),
                   [](const TempoEstimate& a, const TempoEstimate& b) { return a.raw > b.raw; });
  for (const TempoEstimate& e : found)
    if (!nearAny(d.finals, e.bpm)) d.finals.push_back(e);
  if (d.finals.empty()) return std::nullopt;
  d.winner = d.finals.front();
  return d;
}

namespace {

TempoEstimate loopSnapPass(std::span<const float> odf, double fps, const TempoEstimate& winner,
                           double duration, TempoBounds bounds, bool free, bool otherLevels) {
  const double tol = std::max(kLoopToleranceFloor, (1 / fps) / duration);
  std::optional<TempoEstimate> chosen;
  for (const LoopCandidate& loop : loopCandidates(duration)) {
    if (!bounds.holdsShown(loop.bpm)) continue;
    const double w = winner.bpm;
    const bool same = std::abs(loop.bpm - w) / w <= kLoopKin;
    bool related = same;
    if (!same && !free && otherLevels) {
      related = std::any_of(LEVELS.begin(), LEVELS.end(), [&](double factor) {
        const double level = w * factor;
        return inTempoRange(level) && std::abs(loop.bpm - level) / level <= kLoopKin;
      });
    }
    if (!related && !free) continue;
    TempoEstimate ls =
        same ? fullScore(odf, fps, loop.bpm, winner.alt) : fullScore(odf, fps, loop.bpm);
    const double need = (same ? kLoopSameScore : LOOP_LEVEL_MIN) * winner.score;
    const bool within = same && std::abs(loop.bpm - w) / w < tol;
    if (!within && ls.score < need) continue;
    ls.beats = loop.beats;
    if (!chosen || ls.score > chosen->score) chosen = ls;
  }
  return chosen ? *chosen : winner;
}

}  // namespace

TempoEstimate loopSnap(std::span<const float> odf, double fps, const TempoEstimate& winner,
                       double duration, TempoBounds bounds, bool keepLevel) {
  const bool free = duration < kFreeLoopSeconds;
  if (!keepLevel) return loopSnapPass(odf, fps, winner, duration, bounds, free, true);
  const TempoEstimate same = loopSnapPass(odf, fps, winner, duration, bounds, false, false);
  if (same.beats > 0 || !free) return same;
  return loopSnapPass(odf, fps, winner, duration, bounds, true, true);
}

TempoEstimate roundValue(std::span<const float> odf, double fps, const TempoEstimate& winner,
                         TempoBounds bounds) {
  const double w = winner.bpm;
  const double resolution = w / static_cast<double>(odf.size());
  for (const double q : kRoundSteps) {
    const double nice = roundHalfUp(roundHalfUp(w / q) * q * 1000) / 1000;
    if (!bounds.holds(nice) || std::abs(nice - w) > resolution) continue;
    const TempoEstimate r = fullScore(odf, fps, nice, winner.alt);
    return r.raw >= kRoundKeep * winner.raw ? r : winner;
  }
  return winner;
}

}  // namespace tovanel
