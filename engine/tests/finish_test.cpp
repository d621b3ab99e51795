#include "finish.hpp"

#include <gtest/gtest.h>

namespace tovanel {
namespace {

constexpr double kFps = 86.1328125;

TempoEstimate est(double bpm, double raw) { return {bpm, raw, raw, 0, 1, 0}; }

TEST(Confidence, Arithmetic) {
  struct Case {
    double raw, mean, rival, want;
    const char* what;
  };
  const Case cases[] = {
      {3, 1, 0, 1, "sharpness 3 and no rival"},
      {6, 1, 0, 1, "clamped at 1"},
      {1.25, 1, 1.25, 0, "sharpness 1.25, rival as strong"},
      {1, 1, 5, 0, "rival stronger than the winner"},
      {2.125, 1, 2.125 / 1.4, 0.5, "sharpness 2.125 and ratio 1.4"},
      {1.2, 1, 0, 0.5, "no rival outside 3%: the separation half alone"},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(confidence(c.raw, c.mean, c.rival), c.want, 1e-12) << c.what;
}

TEST(Rival, FirstFinalistMoreThanThreePercentAway) {
  const std::vector<TempoEstimate> finals = {est(120, 5), est(122, 4), est(124, 3), est(60, 9)};
  EXPECT_EQ(rivalRaw(finals, 120), 3) << "122 lies within 3%, 124 does not";
  const std::vector<TempoEstimate> close = {est(120, 5), est(121, 4)};
  EXPECT_EQ(rivalRaw(close, 120), 0);
  // The order is by score, but the rival gives its raw grid score.
  const std::vector<TempoEstimate> weighted = {{120, 5, 4, 0, 1, 0}, {60, 3, 6, 0, 0.9, 0}};
  EXPECT_EQ(rivalRaw(weighted, 120), 6);
  EXPECT_GE(confidence(1, 1, rivalRaw(close, 120)), 0.5);
}

TEST(Alternatives, AtMostThreeOutsideTwoPercentRounded) {
  const std::vector<TempoEstimate> finals = {est(120.004, 5), est(122.456, 4),  est(60.005, 3),
                                             est(119, 2),     est(240.1234, 1), est(80, 0.5)};
  EXPECT_EQ(alternatives(finals, 120), (std::vector<double>{122.46, 60.01, 240.12}));
  const std::vector<TempoEstimate> close = {est(120, 5), est(121, 4)};
  EXPECT_TRUE(alternatives(close, 120).empty());
}

TEST(FindDownbeat, ClassWithTheMostLowEnd) {
  const double bpm = 120, period = kFps * 60 / bpm;
  for (const int accent : {0, 1, 2, 3}) {
    std::vector<float> low(3000, 0.0f);
    for (int b = 0; 7 + b * period + 1 < low.size(); ++b)
      low[static_cast<std::size_t>(7 + b * period)] = b % 4 == accent ? 2.0f : 0.5f;
    const double phase = 7;  // on the frame of beat 0
    EXPECT_EQ(findDownbeat(low, kFps, bpm, phase), accent);
  }
  EXPECT_EQ(findDownbeat(std::vector<float>(3000, 1.0f), kFps, bpm, 3), 0) << "ties: lowest class";
  EXPECT_EQ(findDownbeat(std::vector<float>(2, 1.0f), kFps, bpm, 3), 0) << "no beats at all";
}

TEST(BeatOffset, CountsFromTheFileStartWithLatency) {
  EXPECT_NEAR(beatOffset(0, 0, kFps), 768.0 / 22050, 1e-15);
  EXPECT_NEAR(beatOffset(50 * 22050, 43, kFps), 50 + 43 / kFps + 768.0 / 22050, 1e-12);
}

}  // namespace
}  // namespace tovanel
