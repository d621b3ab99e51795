// The musical key of a result as the outputs show it: CSV columns and key tags read it from here.
#pragma once

#include <optional>
#include <string>

#include "tovanel/engine.hpp"
#include "tovanel/key_names.hpp"

namespace tovanel::cli {

// How text lines and CSV write a key (--key-notation): its name ("D# minor"), its code on the
// DJ key wheel ("2A") or in the open notation ("7m"). Tags always take the name's short form.
enum class KeyNotation { Name, Wheel, Open };

struct KeyFields {
  std::string name;       // in the notation asked for; by default ASCII, tonic then mode
  double confidence = 0;  // 0..1
};

// The result's key, or nothing when the file has no clear key (the columns then stay empty and
// no key tag is written).
inline std::optional<KeyFields> keyOf(const Result& result,
                                      KeyNotation notation = KeyNotation::Name) {
  if (!result.key) return std::nullopt;
  const Key& key = *result.key;
  switch (notation) {
    case KeyNotation::Wheel:
      return KeyFields{keyWheelCode(key), key.confidence};
    case KeyNotation::Open:
      return KeyFields{keyOpenCode(key), key.confidence};
    case KeyNotation::Name:
      break;
  }
  return KeyFields{keyName(key), key.confidence};
}

// "2:31": minutes and whole seconds.
inline std::string minutesSeconds(double seconds) {
  const auto whole = static_cast<long>(seconds);
  const long s = whole % 60;
  return std::to_string(whole / 60) + (s < 10 ? ":0" : ":") + std::to_string(s);
}

// The keys of a track that changes key, in the notation asked for: "C major -> D major at 2:31";
// empty when it stays in one key.
inline std::string keyChangesText(const Result& result, KeyNotation notation = KeyNotation::Name) {
  if (!result.key || result.key->changes.empty()) return {};
  std::string out;
  for (const KeyChange& change : result.key->changes) {
    Result one;
    one.key = Key{change.tonic, change.minor, 0};
    if (!out.empty()) out += " -> ";
    out += keyOf(one, notation)->name;
    if (change.start > 0) out += " at " + minutesSeconds(change.start);
  }
  return out;
}

}  // namespace tovanel::cli
