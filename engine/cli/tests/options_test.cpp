#include "options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovanel::cli {
namespace {

ParsedArguments parse(std::vector<std::string_view> args) { return parseArguments(args); }

TEST(ParseArguments, ReadsEveryOptionInItsForms) {
  struct Case {
    std::vector<std::string_view> args;
    Format format;
    unsigned jobs;
    bool recursive, writeTags, dryRun;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {{"a.wav"}, Format::Text, 0, false, false, false, {"a.wav"}},
      {{"--json", "a.wav", "b.mp3"}, Format::Json, 0, false, false, false, {"a.wav", "b.mp3"}},
      {{"--format", "csv", "-r", "Music"}, Format::Csv, 0, true, false, false, {"Music"}},
      {{"--format=json", "--recursive", "Music"}, Format::Json, 0, true, false, false, {"Music"}},
      {{"-j", "4", "a.wav"}, Format::Text, 4, false, false, false, {"a.wav"}},
      {{"-j1", "--jobs=256", "a.wav"}, Format::Text, 256, false, false, false, {"a.wav"}},
      {{"--jobs", "2", "a.wav"}, Format::Text, 2, false, false, false, {"a.wav"}},
      {{"--write-tags", "--dry-run", "a.mp3"}, Format::Text, 0, false, true, true, {"a.mp3"}},
      // The last format given wins; "-" alone and anything after "--" are files.
      {{"--format", "csv", "--json", "-", "--", "-r", "--json"},
       Format::Json,
       0,
       false,
       false,
       false,
       {"-", "-r", "--json"}},
  };
  for (const Case& c : cases) {
    const ParsedArguments p = parse(c.args);
    const std::string label = "args starting " + std::string(c.args[0]);
    ASSERT_EQ(p.error, "") << label;
    EXPECT_EQ(p.options.format, c.format) << label;
    EXPECT_EQ(p.options.jobs, c.jobs) << label;
    EXPECT_EQ(p.options.recursive, c.recursive) << label;
    EXPECT_EQ(p.options.writeTags, c.writeTags) << label;
    EXPECT_EQ(p.options.dryRun, c.dryRun) << label;
    EXPECT_EQ(p.options.paths, c.paths) << label;
  }
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_EQ(parse({"-h"}).error, "");
}

TEST(ParseArguments, ReadsATempoRange) {
  struct Case {
    std::vector<std::string_view> args;
    double low, high;
  };
  const Case cases[] = {
      {{"--range", "70-140", "a.wav"}, 70, 140},
      {{"--range=87.5-175", "a.wav"}, 87.5, 175},
      {{"--range", "40-250", "a.wav"}, 40, 250},
      {{"--range", "100-150", "a.wav"}, 100, 150},  // exactly 1.5 times
  };
  for (const Case& c : cases) {
    const ParsedArguments p = parse(c.args);
    ASSERT_EQ(p.error, "") << c.args[1];
    ASSERT_TRUE(p.options.range.has_value()) << c.args[1];
    EXPECT_EQ(p.options.range->low, c.low);
    EXPECT_EQ(p.options.range->high, c.high);
  }
  EXPECT_FALSE(parse({"a.wav"}).options.range.has_value());
}

TEST(ParseArguments, ReadsAKeyNotation) {
  EXPECT_EQ(parse({"a.wav"}).options.keyNotation, KeyNotation::Name);
  EXPECT_EQ(parse({"--key-notation", "wheel", "a.wav"}).options.keyNotation, KeyNotation::Wheel);
  EXPECT_EQ(parse({"--key-notation=open", "a.wav"}).options.keyNotation, KeyNotation::Open);
  EXPECT_EQ(parse({"--key-notation", "name", "a.wav"}).options.keyNotation, KeyNotation::Name);
}

TEST(ParseArguments, ReadsAMetricLevel) {
  EXPECT_EQ(parse({"a.wav"}).options.metricLevel, MetricLevel::Perceived);
  EXPECT_EQ(parse({"--metric-level", "grid", "a.wav"}).options.metricLevel, MetricLevel::Grid);
  EXPECT_EQ(parse({"--metric-level=perceived", "a.wav"}).options.metricLevel,
            MetricLevel::Perceived);
}

TEST(ParseArguments, ReadsTheBeatMapsOutputs) {
  EXPECT_FALSE(parse({"a.wav"}).options.beats);
  EXPECT_TRUE(parse({"--beats", "--json", "a.wav"}).options.beats);
  const Options o =
      parse({"--export", "midi,xml", "--export=labels", "--out", "d", "--force", "a.wav"}).options;
  EXPECT_TRUE(o.exports.midi && o.exports.xml && o.exports.labels && !o.exports.beatsCsv);
  EXPECT_EQ(o.outDir, "d");
  EXPECT_TRUE(o.force);
  EXPECT_TRUE(parse({"--export", "beats-csv", "--out", "d", "a.wav"}).options.exports.beatsCsv);
}

TEST(ParseArguments, RefusesWrongUsageWithAMessageThatNamesTheProblem) {
  struct Case {
    std::vector<std::string_view> args;
    std::string_view message;
  };
  const Case cases[] = {
      {{}, "no audio file given"},
      {{"--json"}, "no audio file given"},
      {{"-j", "0", "a.wav"}, "from 1 to 256, not '0'"},
      {{"-j", "257", "a.wav"}, "not '257'"},
      {{"--jobs=-1", "a.wav"}, "not '-1'"},
      {{"-j", "two", "a.wav"}, "not 'two'"},
      {{"-j4x", "a.wav"}, "not '4x'"},
      {{"-j", "99999999999999999999", "a.wav"}, "from 1 to 256"},
      {{"a.wav", "-j"}, "'-j' needs a value"},
      {{"--format", "xml", "a.wav"}, "text, json or csv, not 'xml'"},
      {{"--format"}, "needs a value"},
      {{"--json=yes", "a.wav"}, "'--json' takes no value"},
      {{"--dry-run", "a.wav"}, "--dry-run goes with --write-tags"},
      {{"--frobnicate", "a.wav"}, "unknown option '--frobnicate'"},
      {{"-x", "a.wav"}, "unknown option '-x'"},
      {{"-\x1b[2J", "a.wav"}, "unknown option '-\\x1b[2J'"},
      {{"--range", "70", "a.wav"}, "joined by '-', for example 70-140, not '70'"},
      {{"--range", "70-", "a.wav"}, "not '70-'"},
      {{"--range", "-70-140", "a.wav"}, "not '-70-140'"},
      {{"--range", "70 - 140", "a.wav"}, "not '70 - 140'"},
      {{"--range", "seventy-140", "a.wav"}, "not 'seventy-140'"},
      {{"--range", "1e2-200", "a.wav"}, "not '1e2-200'"},
      {{"--range", "30-100", "a.wav"}, "--range 30-100: The tempo range must lie within 40 to 250"},
      {{"--range", "100-260", "a.wav"}, "must lie within 40 to 250 BPM"},
      {{"--range", "100-140", "a.wav"}, "highest tempo must be at least 1.5 times its lowest"},
      {{"--range", "140-70", "a.wav"}, "at least 1.5 times its lowest"},
      {{"a.wav", "--range"}, "'--range' needs a value"},
      {{"--key-notation", "Wheel", "a.wav"},
       "name (\"D# minor\"), wheel (\"2A\") or open (\"7m\"), not 'Wheel'"},
      {{"--key-notation", "", "a.wav"}, "not ''"},
      {{"a.wav", "--key-notation"}, "'--key-notation' needs a value"},
      {{"--metric-level", "half", "a.wav"}, "--metric-level is perceived or grid, not 'half'"},
      {{"--export", "midi", "a.wav"}, "--export needs --out FOLDER"},
      {{"--out", "dir", "a.wav"}, "--out goes with --export"},
      {{"--export", "midi,mp3", "--out", "d", "a.wav"}, "not 'midi,mp3'"},
      {{"--export", "midi,", "--out", "d", "a.wav"}, "not 'midi,'"},
      {{"--export", "midi", "--out=", "a.wav"}, "--out needs a folder"},
      {{"--force", "a.wav"}, "--force goes with --export"},
  };
  for (const Case& c : cases) {
    const ParsedArguments p = parse(c.args);
    EXPECT_NE(p.error.find(c.message), std::string::npos)
        << "wanted '" << c.message << "' in '" << p.error << "'";
  }
}

}  // namespace
}  // namespace tovanel::cli
