// JSON form of the result record, numbers in their shortest round-trip form.
#include <charconv>
#include <cmath>

#include "tovanel/engine.hpp"

namespace tovanel {

namespace {

void appendNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

}  // namespace

std::string toJson(const Result& r) {
  std::string out = "{\"bpm\":";
  appendNumber(out, r.bpm);
  out += ",\"beatOffset\":";
  appendNumber(out, r.beatOffset);
  out += ",\"downbeat\":" + std::to_string(r.downbeat);
  out += ",\"confidence\":";
  appendNumber(out, r.confidence);
  out += ",\"snapped\":";
  if (r.snapped)
    out += "{\"beats\":" + std::to_string(r.snapped->beats) +
           ",\"bars\":" + std::to_string(r.snapped->bars) + "}";
  else
    out += "null";
  out += ",\"alternatives\":[";
  for (std::size_t i = 0; i < r.alternatives.size(); ++i) {
    if (i > 0) out += ',';
    appendNumber(out, r.alternatives[i]);
  }
  out += "]}";
  return out;
}

}  // namespace tovanel
