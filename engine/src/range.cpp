// The rule a requested tempo range keeps, in one place for the engine and its callers.
#include <cmath>
#include <string>

#include "tovanel/engine.hpp"

namespace tovanel {

std::string rangeError(const TempoRange& range) {
  const bool inside = std::isfinite(range.low) && std::isfinite(range.high) &&
                      range.low >= RANGE_LOWEST && range.high <= RANGE_HIGHEST;
  if (!inside) return "The tempo range must lie within 40 to 250 BPM";
  if (!(range.high >= RANGE_MIN_RATIO * range.low))
    return "The tempo range's highest tempo must be at least 1.5 times its lowest";
  return {};
}

}  // namespace tovanel
