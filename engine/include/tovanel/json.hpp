// The one JSON writer of the engine and its hosts (the WebAssembly module, the command-line tool):
// objects built field by field, numbers in their shortest round-trip form, strings escaped and
// kept valid UTF-8 whatever bytes they were given.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tovanel::json {

// The shortest text that reads back to the same double; null when it is not finite.
std::string number(double value);

// A string literal, quotes included: control characters escaped, and bytes that are not valid
// UTF-8 replaced by U+FFFD so the output stays valid JSON.
std::string quote(std::string_view bytes);

std::string array(std::span<const double> values);

class Object {
 public:
  Object& number(std::string_view key, double value);
  Object& integer(std::string_view key, long long value);
  Object& text(std::string_view key, std::string_view value);
  Object& boolean(std::string_view key, bool value);
  Object& null(std::string_view key);
  // A value that is already JSON (a nested object or an array).
  Object& raw(std::string_view key, std::string_view json);

  std::string str() const { return out_ + '}'; }

 private:
  void key(std::string_view name);
  std::string out_ = "{";
};

}  // namespace tovanel::json
