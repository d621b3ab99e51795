// The metrical level a listener taps: after the grid decision, its leader and the leader's
// relatives (x2, /2, x3/2, x2/3, x3, /3) are weighed on evidence of the grid, the kick and the
// snare, and the tempo's plausibility; the likeliest becomes the answer.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "decision.hpp"
#include "grid.hpp"

namespace tovanel {

// What one level's choice rests on; the model's inputs, in the order of kLevelWeights.
enum LevelFeature : int {
  kStrength,     // log of the grid's raw strength over the envelope's mean
  kAlternation,  // log of the full-band alternation factor (0: every other beat as strong)
  kTempo,        // log2(bpm / 120)
  kTempoSquared,
  kBackbeat,   // 0 to 1: kick and snare take turns on this grid's beats (the kick on one,
               // the snare on the next), the signature of the beat a listener taps
  kSameSwing,  // 0 to 1: kick and snare both weaker on every other beat, as on a grid twice
               // as fast as the beat, half its points on off-beats
  kDensity,    // (log2 of onsets per beat - 1) squared: far from two onsets per beat is unlikely
  kLevelFeatures
};

struct LevelCandidate {
  TempoEstimate estimate;  // the level's own grid
  bool finalist = false;   // the estimate is a refined finalist's (else measured at the level)
  std::array<double, kLevelFeatures> features{};
  double probability = 0;  // of being the level a listener taps, among the candidates
};

struct LevelChoice {
  Decision decision;  // finalists reordered: the chosen level first, the former leader next
  std::vector<LevelCandidate> candidates;
  std::size_t chosen = 0;  // index into candidates
  bool moved = false;      // the chosen level is not the grid decision's leader
  double confidence() const { return candidates.empty() ? 0 : candidates[chosen].probability; }
};

// Onsets per second of the envelope: its local peaks above the unit level of the normalised
// envelope, at least 60 ms apart.
double onsetRate(std::span<const float> odf, double fps);

// The evidence of every level, with the model's probabilities.
std::vector<LevelCandidate> weighLevels(std::span<const float> odf, std::span<const float> low,
                                        std::span<const float> mid, double fps, double mean,
                                        const Decision& open);

// The level a listener taps, from the grid decision.
LevelChoice chooseLevel(std::span<const float> odf, std::span<const float> low,
                        std::span<const float> mid, double fps, double mean, const Decision& open);

// What the chance of a tempo being right rests on: the log-odds of the level choice's own
// certainty, the grid's strength (log of raw over the envelope's mean) and how clearly it beats
// its strongest rival (the log of their raw strengths; `rival` 0: none).
std::array<double, 3> tempoEvidence(double levelConfidence, double raw, double mean, double rival);

// The chance, 0 to 1, that a tempo is right at its level (within 4 %).
double tempoProbability(const std::array<double, 3>& evidence);

}  // namespace tovanel
