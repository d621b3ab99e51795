#include "csv.hpp"

#include "key_fields.hpp"
#include "text.hpp"

namespace tovanel::cli {
namespace {

// Names and messages go through the same escaping as the text lines, so a name with a line
// break or bytes that are not UTF-8 still fills one readable, unambiguous field.
std::string textField(std::string_view text) { return csvField(printable(text)); }

}  // namespace

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csvLine(std::string_view file, const Result& result, KeyNotation notation) {
  std::string out = textField(file);
  out += ',' + fixed(result.bpm, 2);
  out += ',' + fixed(result.confidence, 2);
  out += ',' + fixed(result.beatOffset, 3);
  out += ',' + std::to_string(result.downbeat);
  out += ',';
  if (result.snapped) out += std::to_string(result.snapped->bars);
  out += ',';
  if (const auto key = keyOf(result, notation))
    out += textField(key->name) + ',' + fixed(key->confidence, 2);
  else
    out += ',';
  out += ',';  // no error
  out += ',';
  for (std::size_t i = 0; i < result.alternatives.size(); ++i) {
    if (i > 0) out += ' ';
    out += fixed(result.alternatives[i], 2);
  }
  out += ',';
  if (result.levelConfidence) out += fixed(*result.levelConfidence, 2);
  if (result.range) out += result.outsideRange ? ",no" : ",yes";
  out += ',' + textField(keyChangesText(result, notation));
  return out;
}

std::string csvErrorLine(std::string_view file, std::string_view error, bool rangeColumn) {
  return textField(file) + ",,,,,,,," + textField(error) + ",," + (rangeColumn ? ",," : ",");
}

}  // namespace tovanel::cli
