// The checks the page's export request passes before the host writes anything: the format by
// its name, and beats that are a beat map of the file.
#include "page_requests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tovanel {
namespace {

TEST(PageRequests, ExportFormatsAreTheCommandLineNamesOnly) {
  EXPECT_EQ(pageRequestOf("exportBeats"), PageRequest::exportBeats);
  EXPECT_EQ(beatFormatOf("midi"), BeatFormat::midi);
  EXPECT_EQ(beatFormatOf("labels"), BeatFormat::labels);
  EXPECT_EQ(beatFormatOf("beats-csv"), BeatFormat::beatsCsv);
  EXPECT_EQ(beatFormatOf("xml"), BeatFormat::xml);
  for (const char* name : {"", "MIDI", "csv", "../midi", "midi\n", "json"})
    EXPECT_FALSE(beatFormatOf(name)) << name;
  EXPECT_EQ(beatFormatEnding(BeatFormat::midi), ".tempo.mid");
}

TEST(PageRequests, BeatsMustRiseWithinTheFileAndTheDownbeatBeOneOfThem) {
  const std::vector<double> beats{0.5, 1.0, 1.49, 2.0};
  const auto good = checkedBeatValues(beats, 1, true, 120, 3);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->beats, beats);
  EXPECT_EQ(good->firstDownbeat, 1);
  EXPECT_TRUE(good->varies);
  EXPECT_TRUE(checkedBeatValues({}, 0, false, 120, 3)) << "a file with no beats exports empty";

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* why;
    std::vector<double> beats;
    double downbeat, bpm, seconds;
  };
  const Case refused[] = {
      {"falling", {0.5, 1.0, 0.9}, 0, 120, 3},
      {"repeated", {0.5, 0.5}, 0, 120, 3},
      {"negative", {-0.1, 0.5}, 0, 120, 3},
      {"not a number", {0.5, nan}, 0, 120, 3},
      {"infinite", {0.5, inf}, 0, 120, 3},
      {"past the end", {0.5, 9}, 0, 120, 3},
      {"downbeat past the beats", beats, 4, 120, 3},
      {"downbeat negative", beats, -1, 120, 3},
      {"downbeat not whole", beats, 1.5, 120, 3},
      {"downbeat without beats", {}, 1, 120, 3},
      {"tempo out of range", beats, 0, 1e9, 3},
      {"tempo not a number", beats, 0, nan, 3},
      {"no length", beats, 0, 120, 0},
  };
  for (const Case& c : refused)
    EXPECT_FALSE(checkedBeatValues(c.beats, c.downbeat, false, c.bpm, c.seconds)) << c.why;
  EXPECT_FALSE(checkedBeatValues(std::vector<double>(kMaxBeats + 1, 0), 0, false, 120, 1e5))
      << "too many beats";
}

}  // namespace
}  // namespace tovanel
