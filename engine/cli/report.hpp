// The one line tovanel-bpm prints per file: human-readable or a JSON object (file names of any
// bytes stay one valid line in both).
#pragma once

#include <string>
#include <string_view>

#include "key_fields.hpp"
#include "tovanel/engine.hpp"

namespace tovanel::cli {

// Bytes made safe and unambiguous on one line: control characters, backslashes and bytes that
// are not valid UTF-8 shown as C escapes (\n, \t, \\, \xff).
std::string printable(std::string_view bytes);

// A number with a fixed count of decimals, as the text lines and CSV records show it.
std::string fixed(double value, int decimals);

// A tempo range as the command line takes it: "70-140", "87.5-175".
std::string rangeText(const TempoRange& range);

std::string jsonLine(std::string_view file, const Result& result);
std::string jsonErrorLine(std::string_view file, std::string_view error);
std::string textLine(std::string_view file, const Result& result,
                     KeyNotation notation = KeyNotation::Name);
std::string textErrorLine(std::string_view file, std::string_view error);

}  // namespace tovanel::cli
