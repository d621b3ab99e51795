// The one line tovanel-bpm prints per file: human-readable or a JSON object (file names of any
// bytes stay one valid line in both).
#pragma once

#include <string>
#include <string_view>

#include "key_fields.hpp"
#include "tovanel/engine.hpp"

namespace tovanel::cli {

// With `beats`, the beat map's "beats" and "tempoMap" after the result's fields.
std::string jsonLine(std::string_view file, const Result& result, bool beats = false);
std::string jsonErrorLine(std::string_view file, std::string_view error);
std::string textLine(std::string_view file, const Result& result,
                     KeyNotation notation = KeyNotation::Name);
std::string textErrorLine(std::string_view file, std::string_view error);

}  // namespace tovanel::cli
