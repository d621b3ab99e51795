// The JSON writer: numbers, escaped strings, objects built field by field.
#include "tovanel/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace tovanel {

namespace json {
namespace {

void appendEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      if (c < 0x20 || c == 0x7F) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
      } else {
        out += static_cast<char>(c);
      }
  }
}

}  // namespace

std::size_t utf8Length(std::string_view s, std::size_t i) {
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

std::string number(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

std::string quote(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      appendEscape(out, c);
      ++i;
      continue;
    }
    const std::size_t len = utf8Length(bytes, i);
    if (len == 0) {
      // A lone surrogate U+DC80..U+DCFF per byte (as Python's surrogateescape reads it back):
      // distinct byte strings stay distinct, and the text stays ASCII-safe valid UTF-8.
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\udc";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  out += '"';
  return out;
}

std::string array(std::span<const double> values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += number(values[i]);
  }
  out += ']';
  return out;
}

void Object::key(std::string_view name) {
  if (out_.size() > 1) out_ += ',';
  out_ += quote(name);
  out_ += ':';
}

Object& Object::number(std::string_view name, double value) {
  key(name);
  out_ += json::number(value);
  return *this;
}

Object& Object::integer(std::string_view name, long long value) {
  key(name);
  out_ += std::to_string(value);
  return *this;
}

Object& Object::text(std::string_view name, std::string_view value) {
  key(name);
  out_ += quote(value);
  return *this;
}

Object& Object::boolean(std::string_view name, bool value) {
  key(name);
  out_ += value ? "true" : "false";
  return *this;
}

Object& Object::null(std::string_view name) {
  key(name);
  out_ += "null";
  return *this;
}

Object& Object::raw(std::string_view name, std::string_view value) {
  key(name);
  out_ += value;
  return *this;
}

}  // namespace json

}  // namespace tovanel
