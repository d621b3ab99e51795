// Whether every sample is a finite number, tested on the bits many samples at a time.
#pragma once

#include <span>

namespace tovanel {

bool allFinite(std::span<const float> samples);

}  // namespace tovanel
