// The musical key of a result as the outputs show it: CSV columns and key tags read it from here.
#pragma once

#include <optional>
#include <string>

#include "tovanel/engine.hpp"
#include "tovanel/key_names.hpp"

namespace tovanel::cli {

struct KeyFields {
  std::string name;       // ASCII, tonic then mode: "D# minor", "F major"
  double confidence = 0;  // 0..1
};

// The result's key, or nothing when the file has no clear key (the columns then stay empty and
// no key tag is written).
inline std::optional<KeyFields> keyOf(const Result& result) {
  if (!result.key) return std::nullopt;
  return KeyFields{keyName(*result.key), result.key->confidence};
}

}  // namespace tovanel::cli
