#include "decision.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tovanel {
namespace {

constexpr double kFps = 86.1328125;

// A pulse on every beat at `bpm`, with fractional positions shared between two frames.
std::vector<float> beats(double bpm, double seconds) {
  std::vector<float> e(static_cast<std::size_t>(seconds * kFps), 0.0f);
  const double period = kFps * 60 / bpm;
  for (double t = 3; t + 1 < e.size(); t += period) {
    const auto i = static_cast<std::size_t>(t);
    e[i] += static_cast<float>(1 - (t - i));
    e[i + 1] += static_cast<float>(t - i);
  }
  return e;
}

TEST(ChooseWinner, OneCandidateGivesItselfItsHalfAndItsDouble) {
  const auto e = beats(100, 30);
  const std::vector<double> one = {100};
  const Decision d = chooseWinner(e, kFps, one);
  ASSERT_EQ(d.finals.size(), 3u);
  EXPECT_NEAR(d.winner.bpm, 100, 0.05);
  for (std::size_t i = 1; i < d.finals.size(); ++i)
    EXPECT_GE(d.finals[i - 1].score, d.finals[i].score) << "finalists sorted by score";
}

TEST(ChooseWinner, DoubleAbove250IsSkipped) {
  const auto e = beats(130, 30);
  const std::vector<double> one = {130};
  const Decision d = chooseWinner(e, kFps, one);
  ASSERT_EQ(d.finals.size(), 2u);
  EXPECT_NEAR(d.finals[0].bpm, 130, 0.01);
  EXPECT_NEAR(d.finals[1].bpm, 65, 2);
}

TEST(ChooseWinner, NearCandidatesAreRefinedOnce) {
  const auto e = beats(120, 30);
  const std::vector<double> near = {120, 121, 120.5, 60};
  const Decision d = chooseWinner(e, kFps, near);
  EXPECT_EQ(d.finals.size(), 3u) << "120, its half and its double";
}

TEST(LoopSnap, ShortLoopsAreFreeBelowEightSeconds) {
  // The file holds pulses at 120 BPM, the winner says 100: only a free loop finds 16 beats.
  TempoEstimate w{100, 0.01, 0.01, 0, 1, 0};
  for (const double duration : {7.99, 8.0}) {
    const auto e = beats(60 * 16 / duration, duration);
    const TempoEstimate s = loopSnap(e, kFps, w, duration);
    if (duration < 8) {
      EXPECT_EQ(s.beats, 16) << duration;
      EXPECT_DOUBLE_EQ(s.bpm, 60 * 16 / duration) << duration;
    } else {
      EXPECT_NE(s.beats, 16) << "at 8 s only the winner's levels are tried";
    }
  }
}

TEST(LoopSnap, SameLevelWithinToleranceIsTakenWhateverItsScore) {
  const auto e = beats(120, 60);
  // The winner claims a score no loop can reach; 120 BPM (120 beats in 60 s) lies within 0.2%
  // of 120.1 but not of 121.
  for (const double bpm : {120.1, 121.0}) {
    const TempoEstimate w{bpm, 1000, 1000, 0, 1, 0};
    const TempoEstimate s = loopSnap(e, kFps, w, 60);
    if (bpm < 121) {
      EXPECT_EQ(s.beats, 120);
      EXPECT_DOUBLE_EQ(s.bpm, 120);
    } else {
      EXPECT_EQ(s.beats, 0) << "outside the tolerance the score must reach 97%";
      EXPECT_EQ(s.bpm, 121);
    }
  }
}

TEST(LoopSnap, SameLevelTakesTheWinnersFactorAnotherLevelItsOwn) {
  // Pulses at 120 BPM for 60 s. A winner at 120.1 with factor 0.8 passes it on to the 120 BPM
  // loop; a winner at 60.05 loses to that loop as its double, which is measured with its own
  // factor.
  const auto e = beats(120, 60);
  const double own = fullScore(e, kFps, 120).alt;
  ASSERT_GT(own, 0.9);
  struct Case {
    double winner, alt;
  };
  for (const Case c : {Case{120.1, 0.8}, Case{60.05, own}}) {
    const TempoEstimate w{c.winner, 1e-6, 1e-6, 0, 0.8, 0};
    const TempoEstimate s = loopSnap(e, kFps, w, 60);
    EXPECT_EQ(s.beats, 120) << c.winner;
    EXPECT_DOUBLE_EQ(s.alt, c.alt) << c.winner;
  }
}

TEST(LoopSnap, SameLevelNeedsNinetySevenPercentAnotherLevelSeventy) {
  // Pulses at 120 BPM for 60 s. The 120 BPM loop lies 0.8% from a winner at 121 (its level,
  // outside the tolerance) and from the double of a winner at 60.5.
  const auto e = beats(120, 60);
  const double sameScore = fullScore(e, kFps, 120, 1.0).score;
  const double ownScore = fullScore(e, kFps, 120).score;
  struct Case {
    double winner, loopScore, fraction;
    int beats;
  };
  for (const Case c : {Case{121, sameScore, 0.98, 120}, Case{121, sameScore, 0.96, 0},
                       Case{60.5, ownScore, 0.72, 120}, Case{60.5, ownScore, 0.68, 0}}) {
    const double score = c.loopScore / c.fraction;
    const TempoEstimate w{c.winner, score, score, 0, 1, 0};
    EXPECT_EQ(loopSnap(e, kFps, w, 60).beats, c.beats) << c.winner << " at " << c.fraction;
  }
}

TEST(LoopSnap, AnotherMetricLevelMustHoldUpOnItsOwn) {
  // 16 bars of 190 BPM are 8 bars at 95: a winner at 95 moves to the exact whole-bar tempo.
  const double duration = 64 * 60 / 190.0;
  const auto e = beats(190, duration);
  const TempoEstimate w = fullScore(e, kFps, 95.3);
  const TempoEstimate s = loopSnap(e, kFps, w, duration);
  EXPECT_TRUE(s.beats == 32 || s.beats == 64) << s.beats;
  EXPECT_DOUBLE_EQ(s.bpm, 60 * s.beats / duration);
}

TEST(RoundValue, WithinTheResolutionMovesToTheRoundTempo) {
  const auto e = beats(128, 120);  // resolution at 128 BPM: 128 / N = 0.0124
  struct Case {
    double measured, want;
  };
  for (const Case c : {Case{127.995, 128}, Case{127.96, 127.96}, Case{128.004, 128}}) {
    const TempoEstimate w = fullScore(e, kFps, c.measured);
    EXPECT_DOUBLE_EQ(roundValue(e, kFps, w).bpm, c.want) << c.measured;
  }
}

TEST(RoundValue, TheFirstStepInRangeDecidesAlone) {
  // 241 frames: resolution 120.3 / 241 = 0.4992. 120 is tried first; when its raw score falls
  // short, 120.3 stays and 120.5 is never tried.
  const auto e = beats(120.3, 241 / kFps);
  ASSERT_EQ(e.size(), 241u);
  const TempoEstimate w{120.3, 1e9, 1e9, 0, 1, 0};
  EXPECT_EQ(roundValue(e, kFps, w).bpm, 120.3);
  const TempoEstimate weak{120.3, 1e-9, 1e-9, 0, 1, 0};
  EXPECT_EQ(roundValue(e, kFps, weak).bpm, 120);
}

TEST(ChooseInRange, TheEndsHoldWhatReadsAsThem) {
  // A leader measured a hair above 140 reads 140.00: it lies inside 70-140 and stands (it is
  // not traded for its half), and a finalist that reads as the low end stays its rival.
  const auto e = beats(140, 30);
  Decision open;
  open.finals = {{140.004, 3, 3, 0, 1, 0}, {69.996, 2, 2, 0, 1, 0}, {210, 1, 1, 0, 1, 0}};
  open.winner = open.finals.front();
  const std::optional<Decision> kept = chooseInRange(e, kFps, 1, open, {70, 140});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->winner.bpm, 140.004);
  ASSERT_EQ(kept->finals.size(), 2u);
  EXPECT_EQ(kept->finals[1].bpm, 69.996);
  // What reads as 140.01 is outside.
  EXPECT_FALSE(TempoBounds({70, 140}).holdsShown(140.005));
  EXPECT_TRUE(TempoBounds({70, 140}).holdsShown(140.0049));
}

}  // namespace
}  // namespace tovanel
