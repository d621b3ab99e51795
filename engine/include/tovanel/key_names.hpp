// How a key is written, in one place: every output of the engine and its hosts (the result's
// JSON, the text lines, the CSV columns, the key tags) asks here.
#pragma once

#include <string>

#include "tovanel/engine.hpp"

namespace tovanel {

// A runner-up key as a key of its own, for the functions below.
inline Key asKey(const KeyChoice& choice) {
  return {choice.tonic, choice.minor, choice.confidence};
}

// The long name as the Harmony tool spells it, in ASCII: "D# minor", "Db major", "F# major".
std::string keyName(const Key& key);

// The short form key tags use: the same tonic, then "m" for a minor key: "D#m", "Db", "F#".
std::string shortKeyName(const Key& key);

// "major" or "minor".
const char* modeName(const Key& key);

// The key's code on the DJ key wheel: twelve hours round the circle of fifths, A minor "8A",
// C major "8B", one hour per fifth ("2A" for D# minor).
std::string keyWheelCode(const Key& key);

// The same wheel in the open notation: C major "1d", A minor "1m", one step per fifth ("7m" for
// D# minor).
std::string keyOpenCode(const Key& key);

}  // namespace tovanel
