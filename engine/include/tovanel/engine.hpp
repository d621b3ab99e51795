// Public entry point of the tempo analysis engine: decoded mono samples in, tempo and beat grid
// out.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tovanel/failures.hpp"  // Failure, its code and text
#include "tovanel/limits.hpp"    // MIN_INPUT_SECONDS, MAX_INPUT_SECONDS, MAX_INPUT_SAMPLES

namespace tovanel {

// What a request may hold; outside these limits (and those of tovanel/limits.hpp) it is refused
// before its samples are read.
inline constexpr double MIN_SAMPLE_RATE = 1000;  // Hz
inline constexpr double MAX_SAMPLE_RATE = 1000000;

// The rate every signal is brought to before it is analysed.
inline constexpr double ANALYSIS_RATE = 22050;  // Hz
// A longer signal is analysed on its loudest stretch of this many seconds.
inline constexpr double STRETCH_SECONDS = 300;
// The key stage also reads this many seconds from the start of the signal.
inline constexpr double OPENING_SECONDS = 12;

// The tempos a caller will accept, both ends included, in BPM.
struct TempoRange {
  double low = 0;
  double high = 0;
};

// Empty when `range` keeps the rule of tovanel/limits.hpp (RANGE_LOWEST, RANGE_HIGHEST,
// RANGE_MIN_RATIO); otherwise that rule, as the message a caller shows.
std::string rangeError(const TempoRange& range);

// How the tempo's metrical level is chosen. Perceived: the level a listener taps (kick and snare,
// the grid's strength and alternation, the tempo's plausibility), with levelConfidence. Grid:
// the strongest grid, the decision of version 1.2 and earlier, kept for comparisons with its
// results and tags.
enum class MetricLevel { Perceived, Grid };

// A whole decoded file in memory.
struct Request {
  std::span<const float> samples;                  // mono, at sampleRate; never written
  double sampleRate = 0;                           // Hz
  double duration = 0;                             // seconds; only the loop snap uses it
  std::optional<TempoRange> range = std::nullopt;  // none: any tempo the engine can find
  // Threads the analysis may run on at once, the caller's included; the result is the same bit
  // for bit with any count. 1: the caller's thread only (a caller that already analyses files
  // side by side should keep it so). Without threads (WebAssembly) always 1.
  int threads = 1;
  MetricLevel metricLevel = MetricLevel::Perceived;
};

// All the analysis reads of a signal, at ANALYSIS_RATE: what a host keeps of a file of any
// length (ExcerptReader builds it block by block). analyze(Request) goes through it too.
struct Excerpt {
  // The loudest STRETCH_SECONDS of the signal (the earliest of equally loud ones, each starting
  // on a whole second), or the whole signal when it is not longer.
  std::span<const float> stretch;
  std::size_t start = 0;  // index of the stretch's first sample in the whole signal
  // The signal's first samples: OPENING_SECONDS of them, or all when it is shorter.
  std::span<const float> opening;
  std::size_t length = 0;  // samples of the whole signal
  double duration = 0;     // seconds of the decoded file; only the loop snap uses it
  std::optional<TempoRange> range = std::nullopt;  // none: any tempo the engine can find
  int threads = 1;                                 // as Request::threads
  MetricLevel metricLevel = MetricLevel::Perceived;
  // A coarse pitch-class profile of the whole signal, one per 8192 samples at a quarter of
  // ANALYSIS_RATE (1.49 s), end to end: where the key changes. Empty: no key changes are sought.
  std::span<const std::array<float, 12>> keyTrack = {};
  // The whole signal's coarse onset envelope, one value per 256 samples at ANALYSIS_RATE, for
  // the beat tracker; empty, the tracker follows the stretch alone.
  std::span<const float> onsets = {};
};

struct Snap {
  int beats = 0;  // a whole multiple of 4
  int bars = 0;   // beats / 4
};

// A key and how likely it is to be the right one.
struct KeyChoice {
  int tonic = 0;  // pitch class, C = 0
  bool minor = false;
  double confidence = 0;  // 0..1: the share of such answers that were right
};

// Where the music moves to another key for a long stretch.
struct KeyChange {
  double start = 0;  // seconds from the start of the file
  int tonic = 0;     // pitch class, C = 0
  bool minor = false;
};

struct Key {
  int tonic = 0;  // pitch class, C = 0
  bool minor = false;
  double confidence = 0;  // 0..1: the share of such answers that were right
  // The second most likely key, when the first is not sure (below 0.8) or the second is not
  // unlikely (above 0.2).
  std::optional<KeyChoice> alternative = std::nullopt;
  // Empty while the music stays in one key; else every key in order from the start of the file,
  // the first at 0 s.
  std::vector<KeyChange> changes = {};
};

// A beat grid at another tempo than the answer's, placed as the answer's own is.
struct Grid {
  double bpm = 0;  // not rounded
  double beatOffset = 0;
  int downbeat = 0;
};

// One metrical level the perceived-level choice weighed: for evaluation and refitting.
struct LevelWeighed {
  double bpm = 0;
  double probability = 0;        // of being the level a listener taps
  std::vector<double> evidence;  // the model's inputs
};

// One bar of the tracked beats: its first beat and its own tempo.
struct Bar {
  double time = 0;  // seconds from the start of the file
  double bpm = 0;   // four beats over the time to the next bar's start
};

// The beats of the whole file as they were tracked, and whether its tempo holds.
struct BeatMap {
  bool varies = false;  // the tempo moves: the single grid drifts off the beats
  // The slowest and fastest bars (the 5th and 95th percentiles of the bar tempos, each the
  // median of it and its neighbours), and their distance in per cent of the median bar.
  double low = 0, high = 0, spreadPercent = 0;
  // The farthest the single grid (bpm, beatOffset) lies from a tracked beat, in milliseconds.
  double driftMs = 0;
  // Beat times in seconds from the start of the file, from the first beat heard to the last.
  // Steady music keeps the single grid's own beats; music that varies, the tracked ones.
  std::vector<double> beats;
  int firstDownbeat = 0;  // index in beats of the first beat that starts a bar (of four)
  std::vector<Bar> bars;  // from beats[firstDownbeat], one per four beats
};

struct Result {
  double bpm = 0;         // 40..250 (within the range asked for), not rounded for display
  double beatOffset = 0;  // seconds from the start of the file to one beat of the grid
  int downbeat = 0;       // 0..3: which beat after beatOffset starts a bar
  // 0..1. Perceived level: the chance that bpm is right at its level (within 4 %). Grid level:
  // how clearly the grid stands out and beats its strongest rival (version 1.2's figure).
  double confidence = 0;
  // Perceived level only: the chance that the level is the one a listener taps (0..1).
  std::optional<double> levelConfidence;
  // What chose the tempo's level: "grid" (the strongest grid), "level" (the perceived-level
  // choice), "range" (the range asked for), "loop" (the file's length in whole bars).
  std::string levelRule = "grid";
  std::optional<Snap> snapped;
  std::vector<double> alternatives;    // up to 3, strongest first, rounded to 0.01
  std::vector<Grid> alternativeGrids;  // one per alternative, in the same order
  std::optional<TempoRange> range;     // the range asked for, if any
  bool outsideRange = false;           // nothing in the range held a grid: the answer ignores it
  std::optional<Key> key;              // none when the file has no clear tonal centre
  // What the perceived-level choice and the confidence weighed, for evaluation and refitting;
  // not part of the reply: the levels, and the level's certainty, the grid's strength and its
  // separation from the rival.
  std::vector<LevelWeighed> levelsWeighed;
  std::vector<double> confidenceEvidence;
  BeatMap beatMap;  // from the answer's grid, over the whole file
};

// The text a caller shows for a failure: the table's, or the detail where the table has none.
std::string failureText(Failure reason, const std::string& detail = {});

// Either a result or why there is none.
struct Outcome {
  std::optional<Result> result;
  std::string error;  // failureText(reason, ...): for showing, never for telling failures apart
  Failure reason = Failure::None;
  // CPU time of the threads the analysis ran beside the caller's, in seconds: add it to the
  // caller's own to know what the analysis cost.
  double helperCpuSeconds = 0;
  bool ok() const { return result.has_value(); }

  static Outcome failed(Failure reason, std::string detail = {}) {
    Outcome o;
    o.error = failureText(reason, detail);
    o.reason = reason;
    return o;
  }
};

Outcome analyze(const Request& request);
Outcome analyze(const Excerpt& excerpt);

// Builds the Excerpt of a signal handed over in blocks, in one pass and in memory that does not
// grow with the signal's length (at most about 55 MB: the last STRETCH_SECONDS in a ring, the
// loudest stretch so far and the opening).
//
//   ExcerptReader reader(rate);
//   while (more) reader.add(nextBlock);  // mono, at `rate`
//   const Outcome outcome = reader.ok() ? analyze(reader.finish(duration)) : ...;
class ExcerptReader {
 public:
  explicit ExcerptReader(double sampleRate);
  ~ExcerptReader();
  ExcerptReader(const ExcerptReader&) = delete;
  ExcerptReader& operator=(const ExcerptReader&) = delete;

  // The next samples of the signal. After a failure (see error) the rest is ignored.
  void add(std::span<const float> samples);
  // Ends the signal. The excerpt's spans point into the reader: keep it while they are used.
  Excerpt finish(double duration);
  // Empty, or why the signal cannot be analysed (a sample rate out of range, samples that are
  // not finite numbers); analyze's own text for each.
  const std::string& error() const;
  Failure failure() const;
  bool ok() const { return error().empty(); }
  std::size_t samplesAdded() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tovanel
