#include "text.hpp"

#include <cstdio>

#include "tovanel/json.hpp"

namespace tovanel::cli {

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

namespace {

// Characters that are valid UTF-8 and yet act on the terminal or on the text around them: the C1
// controls (U+009B is an 8-bit CSI, as ESC [ is) and the bidirectional overrides and isolates,
// which turn the rest of a line around. 0 for any other character.
unsigned hiddenControl(std::string_view bytes, std::size_t at, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[at + k]); };
  if (len == 2 && b(0) == 0xc2 && b(1) >= 0x80 && b(1) <= 0x9f) return b(1);
  if (len == 3 && b(0) == 0xe2) {
    const unsigned code = 0x2000u | ((b(1) & 0x3fu) << 6) | (b(2) & 0x3fu);
    if ((code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069)) return code;
  }
  return 0;
}

}  // namespace

std::string printable(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t len = c < 0x80 ? 1 : json::utf8Length(bytes, i);
    if (const unsigned code = len > 1 ? hiddenControl(bytes, i, len) : 0; code != 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", code);
      out += buf;
      i += len;
      continue;
    }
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

std::string rangeText(const TempoRange& range) {
  const auto shortest = [](double v) {
    std::string text = fixed(v, 2);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
  };
  return shortest(range.low) + '-' + shortest(range.high);
}

}  // namespace tovanel::cli
