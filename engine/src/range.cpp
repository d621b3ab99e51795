// The rule a requested tempo range keeps, in one place for the engine and its callers.
#include <cmath>
#include <string>

#include "constants.hpp"
#include "tovanel/engine.hpp"
#include "tovanel/json.hpp"

namespace tovanel {

static_assert(RANGE_LOWEST == BPM_MIN && RANGE_HIGHEST == BPM_MAX,
              "a range is asked for within the tempos the engine searches");

std::string rangeError(const TempoRange& range) {
  const bool inside = std::isfinite(range.low) && std::isfinite(range.high) &&
                      range.low >= RANGE_LOWEST && range.high <= RANGE_HIGHEST;
  if (!inside)
    return "The tempo range must lie within " + json::number(RANGE_LOWEST) + " to " +
           json::number(RANGE_HIGHEST) + " BPM";
  if (!(range.high >= RANGE_MIN_RATIO * range.low))
    return "The tempo range's highest tempo must be at least " + json::number(RANGE_MIN_RATIO) +
           " times its lowest";
  return {};
}

}  // namespace tovanel
