// Choosing the winning tempo among the candidates, the loop snap and the round-value step.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "grid.hpp"

namespace tovanel {

struct Decision {
  std::vector<TempoEstimate> finals;  // refined finalists, highest score first
  TempoEstimate winner;
};

// Prescore every candidate, refine up to four distinct ones plus the leader's half and double.
Decision chooseWinner(std::span<const float> odf, double fps, std::span<const double> candidates,
                      Workers& workers = Workers::serial());

// The decision kept to `bounds`. A leader inside them stays the winner, with the finalists
// inside as its rivals. Otherwise the finalists inside and the leader's metric relatives that
// fall inside, each refined without leaving the bounds and without the alternation factor,
// strongest raw grid first; none when no tempo inside holds a grid (its points no stronger than the
// confidence's sharpness threshold times `mean`, the envelope's mean).
std::optional<Decision> chooseInRange(std::span<const float> odf, double fps, double mean,
                                      const Decision& open, TempoBounds bounds,
                                      Workers& workers = Workers::serial());

// The winner replaced by a whole-bar loop tempo within `bounds` when the file length points to
// one; the result carries `beats` when it did. Only meaningful for 0 < duration <= 90. With
// `keepLevel` (a level already chosen) only loop tempos on the winner's level are tried, and a
// short loop's other levels only when none of them fits.
TempoEstimate loopSnap(std::span<const float> odf, double fps, const TempoEstimate& winner,
                       double duration, TempoBounds bounds = {}, bool keepLevel = false);

// The winner moved to a round tempo within `bounds` (a multiple of 1, 0.5 or 0.1 BPM) that the
// measurement cannot tell apart from it.
TempoEstimate roundValue(std::span<const float> odf, double fps, const TempoEstimate& winner,
                         TempoBounds bounds = {});

}  // namespace tovanel
