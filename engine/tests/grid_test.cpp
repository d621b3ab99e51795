#include "grid.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace tovanel {
namespace {

constexpr double kFps = 86.1328125;

// Pulses of height `strong` at every period, and `weak` halfway between them.
std::vector<float> pulses(std::size_t frames, double period, float strong = 1, float weak = 0) {
  std::vector<float> e(frames, 0.0f);
  for (long k = 0;; ++k) {
    const double t = 10 + k * period / 2;
    if (t >= static_cast<double>(frames)) break;
    e[static_cast<std::size_t>(t + 0.5)] = k % 2 == 0 ? strong : weak;
  }
  return e;
}

TEST(GridScore, LimitsGiveZero) {
  const auto e = pulses(200, 40);
  struct Case {
    double bpm;
    const char* what;
  };
  for (const Case c :
       {Case{kFps * 60, "period of exactly one frame"}, Case{1e6, "period below one"},
        Case{kFps * 60 / 100, "two periods equal the length"},
        Case{10, "two periods exceed the length"}, Case{NAN, "not a number"}}) {
    const GridMeasure g = gridScore(e, kFps, c.bpm, 0);
    EXPECT_EQ(g.score, 0) << c.what;
    EXPECT_EQ(g.phase, 0) << c.what;
    EXPECT_FALSE(g.alt.has_value()) << c.what;
    EXPECT_EQ(altPenalty(g.alt), 1.0) << c.what;
  }
}

TEST(GridScore, AlternatingGridIsPenalisedAndItsHalfIsNot) {
  // Positive points at every other beat: at the fast tempo the best phase alternates with zeros.
  const double period = 40;
  const auto e = pulses(4000, 2 * period, 1, 0);
  const double fast = kFps * 60 / period, slow = fast / 2;
  const GridMeasure gf = gridScore(e, kFps, fast, 0);
  EXPECT_GT(gf.score, 0.4);
  EXPECT_EQ(gf.alt.value(), 0.0);
  EXPECT_EQ(scoreAt(e, kFps, fast, 0, altPenalty(gf.alt)).score, 0.0);
  const GridMeasure gs = gridScore(e, kFps, slow, 0);
  EXPECT_NEAR(gs.score, 1.0, 1e-9);
  EXPECT_EQ(gs.alt.value(), 1.0);
  EXPECT_NEAR(std::fmod(gs.phase, 2 * period), 10, 0.5);
}

TEST(GridScore, AlternationRatioComparesTheMeansOfEvenAndOddPoints) {
  // Strong pulses every 80 frames and weaker ones halfway: at the fast tempo the ratio is weak /
  // strong, also when the two sides hold different numbers of points (7: 4 strong, 3 weak).
  const double period = 40, fast = kFps * 60 / period;
  for (const float weak : {0.6f, 0.25f}) {
    const auto e = pulses(252, 2 * period, 1, weak);
    const GridMeasure g = gridScore(e, kFps, fast, 0);
    EXPECT_NEAR(g.score, (4 + 3 * weak) / 7, 1e-6) << weak;
    EXPECT_NEAR(g.alt.value(), weak, 1e-6) << weak;
  }
}

TEST(GridScore, SegmentLongerThanTheEnvelopeIsTheFullMeasurement) {
  const auto e = pulses(300, 43);  // about 3.5 s, shorter than a 4 s segment
  for (const double bpm : {118.0, 120.0, 121.3}) {
    const GridMeasure seg = gridScore(e, kFps, bpm, 4), full = gridScore(e, kFps, bpm, 0);
    EXPECT_EQ(seg.score, full.score) << bpm;
    EXPECT_EQ(seg.phase, full.phase) << bpm;
  }
}

TEST(GridScore, SegmentsToleratedDetuningThatTheFullLengthDoesNot) {
  const double bpm = 120, period = kFps * 60 / bpm;
  const auto e = pulses(8000, 2 * period, 1, 1);  // a pulse on every beat
  const double off = bpm * 1.006;
  EXPECT_GT(gridScore(e, kFps, off, 4).score, 2 * gridScore(e, kFps, off, 0).score);
}

TEST(TempoPrior, KnownValues) {
  const std::array<std::array<double, 2>, 9> cases = {{{125, 1},
                                                       {120, 0.9979},
                                                       {100, 0.9380},
                                                       {87, 0.8447},
                                                       {174, 0.8689},
                                                       {62.5, 0.5394},
                                                       {250, 0.5394},
                                                       {60, 0.5005},
                                                       {40, 0.1886}}};
  for (const auto& [bpm, want] : cases) EXPECT_NEAR(tempoPrior(bpm), want, 5e-5) << bpm;
}

TEST(AltPenalty, KnownValues) {
  EXPECT_EQ(altPenalty(std::nullopt), 1.0);
  EXPECT_EQ(altPenalty(1.0), 1.0);
  EXPECT_EQ(altPenalty(0.0), 0.0);
  EXPECT_NEAR(altPenalty(0.5), 0.4353, 5e-5);
  EXPECT_NEAR(altPenalty(0.75), 0.7081, 5e-5);
  EXPECT_NEAR(altPenalty(0.9), 0.8812, 5e-5);
}

TEST(SearchLadder, RefineFindsAnEvenTempoExactly) {
  // Beats at exact fractional frame positions: the polish must land on the tempo, not a node.
  for (const double bpm : {190.0, 120.0, 87.0}) {
    const double period = kFps * 60 / bpm;
    std::vector<float> e(6000, 0.0f);
    for (double t = 5; t + 1 < e.size(); t += period) {
      const auto i = static_cast<std::size_t>(t);
      e[i] += static_cast<float>(1 - (t - i));
      e[i + 1] += static_cast<float>(t - i);
    }
    const TempoEstimate r = refine(e, kFps, bpm * 1.012);
    EXPECT_NEAR(r.bpm, bpm, 0.002) << bpm;
    EXPECT_NEAR(r.score, r.raw * tempoPrior(r.bpm) * r.alt, 1e-12) << bpm;
  }
}

TEST(SearchLadder, NodesOutsideTheRangeAreNeverScored) {
  const auto e = pulses(6000, kFps * 60 / 250, 1, 1);
  const TempoEstimate p = prescore(e, kFps, 249);
  EXPECT_LE(p.bpm, 250);
  EXPECT_GE(p.bpm, 249 * 0.975);
  EXPECT_LE(refine(e, kFps, 249).bpm, 250);
  // A start whose whole window lies outside the range returns the start with nothing measured.
  const TempoEstimate none = prescore(e, kFps, 300);
  EXPECT_EQ(none.bpm, 300);
  EXPECT_EQ(none.score, 0);
  EXPECT_EQ(none.raw, 0);
  EXPECT_EQ(none.alt, 1);
}

TEST(SearchLadder, EmptyEnvelopeKeepsTheSlowestNode) {
  // All scores are 0: of equal scores the first (slowest) node wins.
  const std::vector<float> e(3000, 0.0f);
  EXPECT_DOUBLE_EQ(prescore(e, kFps, 120).bpm, 120 * 0.975);
}

TEST(FullScore, UsesTheGivenFactorOrItsOwn) {
  const double period = 40, fast = kFps * 60 / period;
  const auto e = pulses(4000, 2 * period, 1, 0.5f);
  const TempoEstimate own = fullScore(e, kFps, fast);
  EXPECT_NEAR(own.alt, altPenalty(gridScore(e, kFps, fast, 4).alt), 1e-12);
  EXPECT_LT(own.alt, 0.5);
  const TempoEstimate given = fullScore(e, kFps, fast, 0.9);
  EXPECT_EQ(given.alt, 0.9);
  EXPECT_EQ(given.raw, own.raw);
  EXPECT_NEAR(given.score, given.raw * tempoPrior(fast) * 0.9, 1e-12);
}

}  // namespace
}  // namespace tovanel
