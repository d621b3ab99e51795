// The one line tovanel-bpm prints per file: human-readable or a JSON object (file names of any
// bytes stay one valid line in both).
#pragma once

#include <string>
#include <string_view>

#include "key_fields.hpp"
#include "tovanel/engine.hpp"

namespace tovanel::cli {

std::string jsonLine(std::string_view file, const Result& result);
std::string jsonErrorLine(std::string_view file, std::string_view error);
std::string textLine(std::string_view file, const Result& result,
                     KeyNotation notation = KeyNotation::Name);
std::string textErrorLine(std::string_view file, std::string_view error);

}  // namespace tovanel::cli
