#include "csv.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tovanel::cli {
namespace {

TEST(Csv, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain.wav", "plain.wav"},
      {"", ""},
      {"a, b.wav", "\"a, b.wav\""},
      {"say \"hi\".wav", "\"say \"\"hi\"\".wav\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"caf\xc3\xa9 & spaces.flac", "caf\xc3\xa9 & spaces.flac"},
  };
  for (const Case& c : cases) EXPECT_EQ(csvField(c.in), c.out) << "input: " << c.in;
}

TEST(Csv, OneRecordPerFileWithTheHeadersColumns) {
  Result r;
  r.bpm = 127.996;
  r.confidence = 0.8149;
  r.beatOffset = 0.0625;
  r.downbeat = 3;
  EXPECT_EQ(csvLine("/music/a.mp3", r), "/music/a.mp3,128.00,0.81,0.062,3,,,,,,,");
  r.snapped = Snap{32, 8};
  r.alternatives = {64, 85.333};
  EXPECT_EQ(csvLine("loop.wav", r), "loop.wav,128.00,0.81,0.062,3,8,,,,64.00 85.33,,");
  r.key = Key{3, true, 0.874};
  r.levelConfidence = 0.666;
  EXPECT_EQ(csvLine("loop.wav", r),
            "loop.wav,128.00,0.81,0.062,3,8,D# minor,0.87,,64.00 85.33,0.67,");
  // A track that changes key lists its keys in the last column, in the notation asked for.
  r.key->changes = {{0, 3, true}, {151.2, 6, true}};
  EXPECT_EQ(csvLine("loop.wav", r),
            "loop.wav,128.00,0.81,0.062,3,8,D# minor,0.87,,64.00 85.33,0.67,"
            "D# minor -> F# minor at 2:31");
  EXPECT_EQ(csvLine("loop.wav", r, KeyNotation::Wheel),
            "loop.wav,128.00,0.81,0.062,3,8,2A,0.87,,64.00 85.33,0.67,2A -> 11A at 2:31");
  r.key->changes.clear();
  EXPECT_EQ(csvErrorLine("x.wav", "File is too short, sorry"),
            "x.wav,,,,,,,,\"File is too short, sorry\",,,");

  // Every line, header included, has the same twelve columns; names that need it are quoted,
  // and line breaks and bytes that are not UTF-8 appear as escapes, so each file is one line.
  const std::string odd = csvErrorLine("a,\"b\"\nc\xff\\.wav", "bad");
  EXPECT_EQ(odd, "\"a,\"\"b\"\"\\nc\\xff\\\\.wav\",,,,,,,,bad,,,");
  const std::string header = std::string(kCsvHeader) + std::string(kCsvKeyChangesColumn);
  EXPECT_EQ(std::count(header.begin(), header.end(), ','), 11);
  const std::string line = csvLine("x", r);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 11);
}

}  // namespace
}  // namespace tovanel::cli
