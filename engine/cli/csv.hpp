// Comma-separated output: a header row, then one record per file (RFC 4180 quoting).
#pragma once

#include <string>
#include <string_view>

#include "key_fields.hpp"
#include "tovanel/engine.hpp"

namespace tovanel::cli {

// The columns of version 1.2 keep their places; alternatives (tempos joined by spaces) and
// level_confidence (empty with --metric-level grid) come after them.
inline constexpr std::string_view kCsvHeader =
    "file,bpm,confidence,beat_offset,downbeat,bars,key,key_confidence,error,alternatives,"
    "level_confidence";

// The column added when a tempo range is given: "yes" when the tempo keeps to it, "no" when
// nothing in it held a beat grid and the tempo is the one found without it.
inline constexpr std::string_view kCsvRangeColumn = ",in_range";

// The last column: the keys in order when the key changes ("C major -> D major at 2:31"), else
// empty.
inline constexpr std::string_view kCsvKeyChangesColumn = ",key_changes";

// One field: quoted, with inner quotes doubled, when it holds a comma, a quote or a line break.
std::string csvField(std::string_view text);

std::string csvLine(std::string_view file, const Result& result,
                    KeyNotation notation = KeyNotation::Name);
std::string csvErrorLine(std::string_view file, std::string_view error, bool rangeColumn = false);

}  // namespace tovanel::cli
