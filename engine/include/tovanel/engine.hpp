// Public entry point of the tempo analysis engine: decoded mono samples in, tempo and beat grid
// out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovanel {

struct Request {
  std::span<const float> samples;  // mono, at sampleRate; never written
  double sampleRate = 0;           // Hz
  double duration = 0;             // seconds; only the loop snap uses it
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

struct Result {
  double bpm = 0;         // 40..250, not rounded for display
  double beatOffset = 0;  // seconds from the start of the file to one beat of the grid
  int downbeat = 0;       // 0..3: which beat after beatOffset starts a bar
  double confidence = 0;  // 0..1
  std::optional<Snap> snapped;
  std::vector<double> alternatives;  // up to 3, strongest first, rounded to 0.01
  std::optional<Key> key;            // none when the file has no clear tonal centre
};

// Either a result or the failure text.
struct Outcome {
  std::optional<Result> result;
  std::string error;
  bool ok() const { return result.has_value(); }
};

Outcome analyze(const Request& request);

// The result record as one JSON object:
// {"bpm":…,"beatOffset":…,"downbeat":…,"confidence":…,"snapped":null|{"beats":…,"bars":…},"alternatives":[…]}
// Numbers are written in the shortest form that reads back to the same double.
std::string toJson(const Result& result);

}  // namespace tovanel
