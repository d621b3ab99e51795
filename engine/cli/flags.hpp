// The options of tovanel-bpm, one table: the parser reads it, and --help, the OPTIONS section of
// the manual page and the bash, zsh and fish completions are written from it.
//
// Adding an option: a FlagId, a row in kFlags (flags.cpp) in the place --help and the manual
// should show it, and its case in parseArguments (options.cpp) when it does more than set a
// switch. Its help lines, manual paragraph and completions then follow by themselves, and the
// test that holds the three against each other covers it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tovanel::cli {

enum class FlagId {
  Recursive,
  Jobs,
  Format,
  Json,
  Range,
  MetricLevel,
  KeyNotation,
  WriteTags,
  DryRun,
  Beats,
  Export,
  Out,
  Force,
  Timing,
  Help,
  Version,
  EndOfOptions,
};

// What a completion offers for an option's value.
enum class ValueKind { None, Number, Choice, Text };

struct Flag {
  FlagId id;
  const char* shortName;  // "-r", or empty
  const char* longName;   // "--recursive"
  const char* value;      // the value's name in --help and the manual ("N"), or empty
  ValueKind kind;
  std::span<const char* const> choices;  // the values a Choice takes
  // A few words for the completions' menus.
  const char* brief;
  // --help's text, its lines joined by '\n', each under the column of the first.
  const char* help;
  // The manual's paragraph, in roff.
  const char* manual;
};

std::span<const Flag> flags();
// The flag named exactly `name` ("-j", "--jobs"), if any.
const Flag* findFlag(std::string_view name);

// The OPTIONS lines of --help.
std::string helpOptions();
// The body of the manual's OPTIONS section, in roff.
std::string manualOptions();
// Completion scripts for bash, zsh and fish.
std::string bashCompletion();
std::string zshCompletion();
std::string fishCompletion();

}  // namespace tovanel::cli
