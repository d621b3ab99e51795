// Generalised autocorrelation of an onset envelope.
#pragma once

#include <span>
#include <vector>

namespace tovanel {

// One value per lag 0..maxLag, each normalised by the number of overlapping frame pairs.
std::vector<double> gacf(std::span<const float> sig, int maxLag);

}  // namespace tovanel
