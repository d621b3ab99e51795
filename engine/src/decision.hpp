// Choosing the winning tempo among the candidates, the loop snap and the round-value step.
#pragma once

#include <span>
#include <vector>

#include "grid.hpp"

namespace tovanel {

struct Decision {
  std::vector<TempoEstimate> finals;  // refined finalists, highest score first
  TempoEstimate winner;
};

// Prescore every candidate, refine up to four distinct ones plus the leader's half and double.
Decision chooseWinner(std::span<const float> odf, double fps, std::span<const double> candidates);

// The winner replaced by a whole-bar loop tempo when the file length points to one; the
// result carries `beats` when it did. Only meaningful for 0 < duration <= 90.
TempoEstimate loopSnap(std::span<const float> odf, double fps, const TempoEstimate& winner,
                       double duration);

// The winner moved to a round tempo (a multiple of 1, 0.5 or 0.1 BPM) that the measurement
// cannot tell apart from it.
TempoEstimate roundValue(std::span<const float> odf, double fps, const TempoEstimate& winner);

}  // namespace tovanel
