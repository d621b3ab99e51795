#include "report.hpp"

#include <cstdio>

namespace tovanel::cli {

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

std::string rangeText(const TempoRange& range) {
  const auto shortest = [](double v) {
    std::string text = fixed(v, 2);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
  };
  return shortest(range.low) + '-' + shortest(range.high);
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t len = c < 0x80 ? 1 : json::utf8Length(bytes, i);
    if (len > 1) {
      out.append(bytes.substr(i, len));
      i += len;
      continue;
    }
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

std::string jsonLine(std::string_view file, const Result& result) {
  json::Object out;
  out.text("file", file);
  writeResult(out, result);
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
  if (!result.alternatives.empty()) {
    out += ", alternatives";
    for (std::size_t i = 0; i < result.alternatives.size(); ++i) {
      out += (i == 0 ? " " : ", ") + fixed(result.alternatives[i], 2);
    }
  }
  const auto key = keyOf(result, notation);
  out += key ? ", key " + key->name : ", no clear key";
  if (result.range && result.outsideRange)
    out += ", outside the range " + rangeText(*result.range) + " (nothing in it holds a beat grid)";
  return out;
}

std::string textErrorLine(std::string_view file, std::string_view error) {
  return printable(file) + ": error: " + printable(error);
}

}  // namespace tovanel::cli
