// Metrical level: the grid decision finds the strongest grid, but on music whose snare or clap
// falls on every other beat the strongest, least alternating grid is often half the beat (the
// kicks alone), and on busy hats twice it. Each relative of the leader is measured on its own
// grid and scored by a small log-linear model over a handful of readings; a softmax over the
// relatives gives each the chance of being the level a listener taps. The weights come from
// scripts/fit-level.mjs (rendered grooves of many styles at 60 to 200 BPM).
#include "level.hpp"

#include <algorithm>
#include <cmath>

#include "constants.hpp"

namespace tovanel {

namespace {

// Fitted by scripts/fit-level.mjs; the order of LevelFeature.
constexpr std::array<double, kLevelFeatures> kLevelWeights = {
    3.326,   // strength
    0.237,   // alternation
    1.450,   // tempo
    -2.140,  // tempo squared
    0.761,   // backbeat
    0.180,   // same swing
    -1.000,  // density
};
// Fitted by scripts/fit-level.mjs: the bias and the weights of the level choice's log-odds, the
// grid's strength and its separation from the rival, in a logistic model of being right.
constexpr std::array<double, 4> kCalibration = {-0.205, 1.070, 0.277, -0.238};

// Tempos closer than this (relative to the tempo tested) lock onto the same grid.
constexpr double kSameGrid = 0.02;
// Local peaks of the normalised envelope above this count as onsets, and at most one per
// this many seconds.
constexpr double kOnsetLevel = 1.0;
constexpr double kOnsetGap = 0.06;
// The separation taken when there is no rival, and the most any separation counts.
constexpr double kLoneSeparation = 0.7;  // about log 2
constexpr double kMaxSeparation = 1.0;
// A grid whose every other point is empty reads no lower than this (a log factor): past it the
// alternation says nothing more.
constexpr double kMinAlternation = -3;
// Certainties kept away from 0 and 1 before their log-odds are taken.
constexpr double kSureLimit = 1e-4;

struct BeatMeans {
  double even = 0, odd = 0;
};

// Mean band strength at the grid's even and at its odd beats.
BeatMeans beatMeans(std::span<const float> e, double fps, double bpm, double phase) {
  const double period = fps * 60 / bpm;
  const double end = static_cast<double>(e.size()) - 1;
  std::array<double, 2> sum{};
  std::array<long, 2> count{};
  long k = 0;
  for (double t = phase; t < end; t = phase + static_cast<double>(++k) * period) {
    const auto i = static_cast<std::size_t>(t);
    const double f = t - static_cast<double>(i);
    sum[k % 2] += e[i] * (1 - f) + e[i + 1] * f;
    ++count[k % 2];
  }
  return {count[0] ? sum[0] / static_cast<double>(count[0]) : 0,
          count[1] ? sum[1] / static_cast<double>(count[1]) : 0};
}

// -1 to 1: how much stronger the even beats are than the odd ones.
double contrast(const BeatMeans& m) {
  const double s = m.even + m.odd;
  return s > 0 ? (m.even - m.odd) / s : 0;
}

double logOdds(double p) {
  const double q = std::clamp(p, kSureLimit, 1 - kSureLimit);
  return std::log(q / (1 - q));
}

}  // namespace

double onsetRate(std::span<const float> odf, double fps) {
  if (odf.size() < 3) return 0;
  const auto gap = static_cast<std::size_t>(std::max(1.0, roundHalfUp(kOnsetGap * fps)));
  std::size_t count = 0, last = 0;
  bool any = false;
  for (std::size_t i = 1; i + 1 < odf.size(); ++i) {
    if (odf[i] > kOnsetLevel && odf[i] >= odf[i - 1] && odf[i] > odf[i + 1] &&
        (!any || i - last >= gap)) {
      ++count;
      last = i;
      any = true;
    }
  }
  return static_cast<double>(count) * fps / static_cast<double>(odf.size());
}

std::vector<LevelCandidate> weighLevels(std::span<const float> odf, std::span<const float> low,
                                        std::span<const float> mid, double fps, double mean,
                                        const Decision& open) {
  std::vector<LevelCandidate> out;
  if (open.finals.empty()) return out;
  const TempoEstimate& leader = open.finals.front();
  const double rate = onsetRate(odf, fps);
  for (const double factor : LEVELS) {
    const double bpm = leader.bpm * factor;
    if (!inTempoRange(bpm)) continue;
    const auto near = [bpm](const TempoEstimate& e) {
      return std::abs(e.bpm - bpm) / bpm < kSameGrid;
    };
    if (std::any_of(out.begin(), out.end(),
                    [&](const LevelCandidate& c) { return near(c.estimate); }))
      continue;
    LevelCandidate c;
    // A finalist on this level has been refined: its grid is the better measurement.
    const auto f = factor == 1 ? open.finals.begin()
                               : std::find_if(open.finals.begin(), open.finals.end(), near);
    c.finalist = f != open.finals.end();
    c.estimate = c.finalist ? *f : fullScore(odf, fps, bpm);
    const TempoEstimate& e = c.estimate;
    const double lowContrast = contrast(beatMeans(low, fps, e.bpm, e.phase));
    const double midContrast = contrast(beatMeans(mid, fps, e.bpm, e.phase));
    const double tempo = std::log2(e.bpm / 120);
    const double perBeat = std::log2(std::max(rate * 60 / e.bpm, 1e-3)) - 1;
    c.features[kStrength] = std::log(std::max(e.raw, 1e-9) / mean);
    c.features[kAlternation] = std::max(std::log(std::max(e.alt, 1e-9)), kMinAlternation);
    c.features[kTempo] = tempo;
    c.features[kTempoSquared] = tempo * tempo;
    c.features[kBackbeat] = std::abs(lowContrast - midContrast) / 2;
    c.features[kSameSwing] = std::abs(lowContrast + midContrast) / 2;
    c.features[kDensity] = perBeat * perBeat;
    out.push_back(c);
  }
  std::vector<double> score(out.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    for (int k = 0; k < kLevelFeatures; ++k) score[i] += kLevelWeights[k] * out[i].features[k];
  const double top = *std::max_element(score.begin(), score.end());
  double total = 0;
  for (const double s : score) total += std::exp(s - top);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i].probability = std::exp(score[i] - top) / total;
  return out;
}

LevelChoice chooseLevel(std::span<const float> odf, std::span<const float> low,
                        std::span<const float> mid, double fps, double mean, const Decision& open) {
  LevelChoice choice;
  choice.decision = open;
  choice.candidates = weighLevels(odf, low, mid, fps, mean, open);
  const std::vector<LevelCandidate>& levels = choice.candidates;
  if (levels.empty()) return choice;
  // The leader comes first: another level must be strictly likelier to take its place.
  for (std::size_t i = 1; i < levels.size(); ++i)
    if (levels[i].probability > levels[choice.chosen].probability) choice.chosen = i;
  choice.moved = choice.chosen != 0;
  // The chosen level leads; when it moved, the former leader follows; then the other levels,
  // likeliest first, so the first alternative is the level a listener would tap instead; then
  // the other finalists in their order.
  std::vector<std::size_t> order(levels.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return levels[a].probability > levels[b].probability;
  });
  std::vector<TempoEstimate> finals{levels[choice.chosen].estimate};
  const auto add = [&finals](const TempoEstimate& e) {
    const bool known = std::any_of(finals.begin(), finals.end(), [&e](const TempoEstimate& f) {
      return std::abs(f.bpm - e.bpm) / e.bpm < kSameGrid;
    });
    if (!known) finals.push_back(e);
  };
  add(open.finals.front());
  for (const std::size_t i : order) add(levels[i].estimate);
  for (const TempoEstimate& f : open.finals) add(f);
  choice.decision.finals = std::move(finals);
  choice.decision.winner = levels[choice.chosen].estimate;
  return choice;
}

std::array<double, 3> tempoEvidence(double levelConfidence, double raw, double mean, double rival) {
  const double r = std::max(raw, 1e-9);
  const double separation = rival > 0
                                ? std::clamp(std::log(r / rival), -kMaxSeparation, kMaxSeparation)
                                : kLoneSeparation;
  return {logOdds(levelConfidence), std::log(r / mean), separation};
}

double tempoProbability(const std::array<double, 3>& evidence) {
  double z = kCalibration[0];
  for (std::size_t k = 0; k < evidence.size(); ++k) z += kCalibration[k + 1] * evidence[k];
  return 1 / (1 + std::exp(-z));
}

}  // namespace tovanel
