#include "report.hpp"

#include "text.hpp"
#include "tovanel/key_names.hpp"
#include "tovanel/result_json.hpp"

namespace tovanel::cli {

std::string jsonLine(std::string_view file, const Result& result, bool beats) {
  json::Object out;
  out.text("file", file);
  writeResult(out, result);
  if (beats) writeBeats(out, result.beatMap);
  return out.str();
}

std::string jsonErrorLine(std::string_view file, std::string_view error) {
  return json::Object().text("file", file).text("error", error).str();
}

std::string textLine(std::string_view file, const Result& result, KeyNotation notation) {
  std::string out = printable(file) + ": " + fixed(result.bpm, 2) + " BPM";
  if (result.snapped) {
    const int bars = result.snapped->bars;
    out += " (loop of " + std::to_string(bars) + (bars == 1 ? " bar, " : " bars, ") +
           std::to_string(result.snapped->beats) + " beats)";
  }
  out += ", beat at " + fixed(result.beatOffset, 3) + " s";
  out += ", downbeat " + std::to_string(result.downbeat);
  out += ", confidence " + fixed(result.confidence, 2);
  if (result.levelConfidence) out += " (level " + fixed(*result.levelConfidence, 2) + ")";
  if (!result.alternatives.empty()) {
    out += ", alternatives";
    for (std::size_t i = 0; i < result.alternatives.size(); ++i) {
      out += (i == 0 ? " " : ", ") + fixed(result.alternatives[i], 2);
    }
  }
  const auto key = keyOf(result, notation);
  const std::string changes = keyChangesText(result, notation);
  out += key ? ", key " + (changes.empty() ? key->name : changes) : ", no clear key";
  if (result.beatMap.varies)
    out += ", tempo varies " + fixed(result.beatMap.low, 0) + "\u2013" +
           fixed(result.beatMap.high, 0) + " BPM";
  if (result.range && result.outsideRange)
    out += ", outside the range " + rangeText(*result.range) + " (nothing in it holds a beat grid)";
  return out;
}

std::string textErrorLine(std::string_view file, std::string_view error) {
  return printable(file) + ": error: " + printable(error);
}

}  // namespace tovanel::cli
