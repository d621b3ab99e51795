// Text helpers of the command-line tool: names and messages made safe for one line, and numbers
// with a fixed count of decimals, tempo ranges.
#pragma once

#include <string>
#include <string_view>

#include "tovanel/engine.hpp"

namespace tovanel::cli {

// Bytes made safe and unambiguous on one line: control characters, backslashes and bytes that
// are not valid UTF-8 shown as C escapes (\n, \t, \\, \xff); the C1 controls and the
// bidirectional overrides and isolates as their code points (\u009b, \u202e).
std::string printable(std::string_view bytes);

// A number with a fixed count of decimals, as the text lines and CSV records show it.
std::string fixed(double value, int decimals);

// A tempo range as the command line takes it: "70-140", "87.5-175".
std::string rangeText(const TempoRange& range);

}  // namespace tovanel::cli
