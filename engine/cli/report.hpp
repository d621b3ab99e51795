// The one line tovanel-bpm prints per file: human-readable or a JSON object.
#pragma once

#include <string>
#include <string_view>

#include "tovanel/engine.hpp"

namespace tovanel::cli {

// A JSON string literal (quotes included) for arbitrary bytes: control characters are escaped,
// and each byte that is not valid UTF-8 becomes the escape of a lone surrogate \udc80..\udcff.
std::string jsonString(std::string_view bytes);

// Bytes made safe and unambiguous on one line: control characters, backslashes and bytes that
// are not valid UTF-8 shown as C escapes (\n, \t, \\, \xff).
std::string printable(std::string_view bytes);

std::string jsonLine(std::string_view file, const Result& result);
std::string jsonErrorLine(std::string_view file, std::string_view error);
std::string textLine(std::string_view file, const Result& result);
std::string textErrorLine(std::string_view file, std::string_view error);

}  // namespace tovanel::cli
