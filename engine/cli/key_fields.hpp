// The musical key of a result as the outputs show it: CSV columns and key tags read it from here.
#pragma once

#include <optional>
#include <string>

#include "tovanel/engine.hpp"

namespace tovanel::cli {

struct KeyFields {
  std::string name;       // ASCII, tonic then mode: "D# minor", "F major"
  double confidence = 0;  // 0..1
};

// The engine does not report a key yet, so there is nothing to show: the key columns stay empty
// and no key tag is written. When Result gains its key, this is the one place that reads it.
inline std::optional<KeyFields> keyOf(const Result&) { return std::nullopt; }

}  // namespace tovanel::cli
