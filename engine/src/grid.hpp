// Beat-grid scoring of an onset envelope and the coarse-to-fine tempo search built on it.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "constants.hpp"
#include "parallel.hpp"

namespace tovanel {

// The tempos a search may visit, both ends included: the engine's whole range unless the
// request narrows it.
struct TempoBounds {
  double low = BPM_MIN;
  double high = BPM_MAX;
  bool holds(double bpm) const { return bpm >= low && bpm <= high; }
  // Whether a tempo reads as inside: compared at the 0.01 BPM an answer is shown at, so a
  // measured 140.004, shown as 140.00, lies inside 70-140.
  bool holdsShown(double bpm) const {
    const double shown = roundHalfUp(bpm * 100) / 100;
    return shown >= low && shown <= high;
  }
};

struct GridMeasure {
  double score = 0;           // mean envelope value at the grid points of the best phase
  double phase = 0;           // frames from the start of the measured range
  std::optional<double> alt;  // alternation ratio of the best phase; absent counts as 1
};

struct TempoEstimate {
  double bpm = 0;
  double score = 0;  // raw x tempoPrior(bpm) x alt
  double raw = 0;
  double phase = 0;
  double alt = 1;  // alternation factor applied (already raised to the power 1.2)
  int beats = 0;   // set only by the loop snap
};

GridMeasure segScore(std::span<const float> odf, double from, double to, double period, int steps);
GridMeasure gridScore(std::span<const float> odf, double fps, double bpm, double segSec);
double tempoPrior(double bpm);
double altPenalty(std::optional<double> ratio);

// Nodes and the polished peak outside `bounds` are never scored. With a `factor`, every stage
// applies it instead of measuring the alternation in the first. The tempos of a rung are
// measured on `workers`.
TempoEstimate searchLadder(std::span<const float> odf, double fps, double bpm0,
                           std::span<const double> ladder, double span, TempoBounds bounds = {},
                           std::optional<double> factor = std::nullopt,
                           Workers& workers = Workers::serial());
TempoEstimate scoreAt(std::span<const float> odf, double fps, double bpm, double segSec,
                      double factor);
TempoEstimate prescore(std::span<const float> odf, double fps, double bpm);
TempoEstimate refine(std::span<const float> odf, double fps, double bpm, TempoBounds bounds = {},
                     std::optional<double> factor = std::nullopt,
                     Workers& workers = Workers::serial());
TempoEstimate fullScore(std::span<const float> odf, double fps, double bpm,
                        std::optional<double> factor = std::nullopt);

}  // namespace tovanel
