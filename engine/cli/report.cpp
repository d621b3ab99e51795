#include "report.hpp"

#include <cstdint>
#include <cstdio>

namespace tovanel::cli {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when the bytes there are not one
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return len;
}

void appendHex4(std::string& out, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", value);
  out += buf;
}

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

}  // namespace

std::string jsonString(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      const std::size_t len = utf8SequenceLength(bytes, i);
      if (len == 0) {
        // A lone surrogate U+DC80..U+DCFF per byte: distinct names stay distinct, and readers
        // that decode names this way (Python's surrogateescape) get the exact bytes back.
        appendHex4(out, 0xDC00u + c);
        ++i;
      } else {
        out.append(bytes.substr(i, len));
        i += len;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          appendHex4(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t len = c < 0x80 ? 1 : utf8SequenceLength(bytes, i);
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
  // toJson gives the record as one object; the file name goes in front as its first key.
  const std::string record = toJson(result);
  std::string out = "{\"file\":" + jsonString(file);
  if (record.size() > 2) out += ',';
  out.append(record, 1, std::string::npos);
  return out;
}

std::string jsonErrorLine(std::string_view file, std::string_view error) {
  return "{\"file\":" + jsonString(file) + ",\"error\":" + jsonString(error) + "}";
}

std::string textLine(std::string_view file, const Result& result) {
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
  return out;
}

std::string textErrorLine(std::string_view file, std::string_view error) {
  return printable(file) + ": error: " + printable(error);
}

}  // namespace tovanel::cli
