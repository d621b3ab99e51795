// Text helpers of the command-line tool: names and messages made safe for one line, and numbers
// with a fixed count of decimals.
#pragma once

#include <string>
#include <string_view>

namespace tovanel::cli {

// Bytes made safe and unambiguous on one line: control characters, backslashes and bytes that
// are not valid UTF-8 shown as C escapes (\n, \t, \\, \xff).
std::string printable(std::string_view bytes);

// A number with a fixed count of decimals, as the text lines and CSV records show it.
std::string fixed(double value, int decimals);

}  // namespace tovanel::cli
