// Beat-grid scoring of an onset envelope and the coarse-to-fine tempo search built on it.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace tovanel {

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

TempoEstimate searchLadder(std::span<const float> odf, double fps, double bpm0,
                           std::span<const double> ladder, double span);
TempoEstimate scoreAt(std::span<const float> odf, double fps, double bpm, double segSec,
                      double factor);
TempoEstimate prescore(std::span<const float> odf, double fps, double bpm);
TempoEstimate refine(std::span<const float> odf, double fps, double bpm);
TempoEstimate fullScore(std::span<const float> odf, double fps, double bpm,
                        std::optional<double> factor = std::nullopt);

}  // namespace tovanel
