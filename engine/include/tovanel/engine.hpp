// Public entry point of the tempo analysis engine: decoded mono samples in, tempo and beat grid
// out.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tovanel/json.hpp"
#include "tovanel/limits.hpp"  // MIN_INPUT_SECONDS, MAX_INPUT_SECONDS, MAX_INPUT_SAMPLES

namespace tovanel {

// What a request may hold; outside these limits (and those of tovanel/limits.hpp) it is refused
// before its samples are read.
inline constexpr double MIN_SAMPLE_RATE = 1000;  // Hz
inline constexpr double MAX_SAMPLE_RATE = 1000000;

// The tempos a caller will accept, both ends included, in BPM.
struct TempoRange {
  double low = 0;
  double high = 0;
};

// Empty when `range` keeps the rule of tovanel/limits.hpp (RANGE_LOWEST, RANGE_HIGHEST,
// RANGE_MIN_RATIO); otherwise that rule, as the message a caller shows.
std::string rangeError(const TempoRange& range);

struct Request {
  std::span<const float> samples;                  // mono, at sampleRate; never written
  double sampleRate = 0;                           // Hz
  double duration = 0;                             // seconds; only the loop snap uses it
  std::optional<TempoRange> range = std::nullopt;  // none: any tempo the engine can find
};

struct Snap {
  int beats = 0;  // a whole multiple of 4
  int bars = 0;   // beats / 4
};

struct Key {
  int tonic = 0;  // pitch class, C = 0
  bool minor = false;
  double confidence = 0;  // 0..1
};

// A beat grid at another tempo than the answer's, placed as the answer's own is.
struct Grid {
  double bpm = 0;  // not rounded
  double beatOffset = 0;
  int downbeat = 0;
};

struct Result {
  double bpm = 0;         // 40..250 (within the range asked for), not rounded for display
  double beatOffset = 0;  // seconds from the start of the file to one beat of the grid
  int downbeat = 0;       // 0..3: which beat after beatOffset starts a bar
  double confidence = 0;  // 0..1
  std::optional<Snap> snapped;
  std::vector<double> alternatives;    // up to 3, strongest first, rounded to 0.01
  std::vector<Grid> alternativeGrids;  // one per alternative, in the same order
  std::optional<TempoRange> range;     // the range asked for, if any
  bool outsideRange = false;           // nothing in the range held a grid: the answer ignores it
  std::optional<Key> key;              // none when the file has no clear tonal centre
};

// Either a result or the failure text.
struct Outcome {
  std::optional<Result> result;
  std::string error;
  bool ok() const { return result.has_value(); }
};

Outcome analyze(const Request& request);

// The key's long name as the Harmony tool spells it, in ASCII: "D# minor", "Db major", "F# major".
std::string keyName(const Key& key);
// The key's code on the DJ key wheel: twelve hours round the circle of fifths, A minor "8A",
// C major "8B", one hour per fifth ("2A" for D# minor).
std::string keyWheelCode(const Key& key);
// The same wheel in the open notation: C major "1d", A minor "1m", one step per fifth.
std::string keyOpenCode(const Key& key);

// The result record as one JSON object:
// {"bpm":…,"beatOffset":…,"downbeat":…,"confidence":…,"snapped":null|{"beats":…,"bars":…},"alternatives":[…],
//  "alternativeGrids":[{"bpm":…,"beatOffset":…,"downbeat":…},…],
//  "range":null|{"low":…,"high":…,"outside":false|true},
//  "key":null|{"name":"D# minor","tonic":3,"mode":"minor","confidence":…,"wheel":"2A","open":"7m"}}
// Numbers are written in the shortest form that reads back to the same double.
std::string toJson(const Result& result);
// The same fields added to an object a host has begun (the command-line tool puts the file first).
void writeResult(json::Object& out, const Result& result);
// The reply of the worker's module: {"ok":true,"result":{…}} or {"ok":false,"error":"…"}.
std::string toReply(const Outcome& outcome);

}  // namespace tovanel
