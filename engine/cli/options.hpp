// The command line of tovanel-bpm, read into options or a usage error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "key_fields.hpp"
#include "tovanel/engine.hpp"

namespace tovanel::cli {

enum class Format { Text, Json, Csv };

inline constexpr unsigned kMaxJobs = 256;

// What --export writes beside the results.
struct Exports {
  bool midi = false;      // NAME.tempo.mid
  bool labels = false;    // NAME.labels.txt
  bool xml = false;       // collection.xml, one for the run
  bool beatsCsv = false;  // NAME.beats.csv
  bool any() const { return midi || labels || xml || beatsCsv; }
};

struct Options {
  Format format = Format::Text;
  bool timing = false;
  bool recursive = false;
  bool writeTags = false;
  bool dryRun = false;              // with writeTags: say what would be written, write nothing
  unsigned jobs = 0;                // files analysed at once; 0 until set: one per processor
  std::optional<TempoRange> range;  // --range LOW-HIGH
  MetricLevel metricLevel = MetricLevel::Perceived;  // --metric-level perceived|grid
  KeyNotation keyNotation = KeyNotation::Name;       // --key-notation, for text and CSV
  bool beats = false;                                // --beats: JSON gains the beat map
  Exports exports;                                   // --export
  std::string outDir;                                // --out
  bool force = false;                                // --force: exports may replace files
  std::vector<std::string> paths;
};

struct ParsedArguments {
  Options options;
  bool help = false;
  bool version = false;
  std::string error;  // set for wrong usage
};

// "70-140" or "87.5-175" read as a range (whatever its ends), or nothing when it is not two
// decimal numbers joined by '-'.
std::optional<TempoRange> parseRange(std::string_view value);

// "midi,labels" and the like added to `exports`; false for a name that is none of them.
bool parseExports(std::string_view value, Exports& exports);

// Reads the arguments after the program name.
ParsedArguments parseArguments(std::span<const std::string_view> args);

}  // namespace tovanel::cli
