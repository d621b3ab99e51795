#include "candidates.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gacf.hpp"

namespace tovanel {
namespace {

constexpr double kFps = 86.1328125;

void expectTempos(const std::vector<double>& got, const std::vector<double>& want,
                  const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-9) << what << " #" << i;
}

TEST(ExpandOctaves, LevelsInOrderWithoutNearDuplicates) {
  struct Case {
    std::vector<double> in, want;
    const char* what;
  };
  const Case cases[] = {
      {{120}, {120, 60, 240, 80, 180, 40}, "120 alone: 360 out of range, 40 kept"},
      {{120, 121}, {120, 60, 240, 80, 180, 40}, "every level of 121 within 1% of 120's"},
      {{120, 90}, {120, 60, 240, 80, 180, 40, 90, 45, 135}, "120 then 90"},
      {{300}, {150, 200, 100}, "a tempo out of range still gives its levels"},
      {{}, {}, "nothing in, nothing out"},
  };
  for (const Case& c : cases) expectTempos(expandOctaves(c.in), c.want, c.what);
}

TEST(LoopCandidates, WholeBarsWithinRange) {
  struct Case {
    double duration;
    std::vector<double> bpms;
    int firstBeats;
  };
  for (const Case& c :
       {Case{8, {60, 90, 120, 150, 180, 210, 240}, 8}, Case{1.5, {160}, 4}, Case{0.5, {}, 0}}) {
    const auto loops = loopCandidates(c.duration);
    std::vector<double> bpms;
    for (const auto& l : loops) bpms.push_back(l.bpm);
    expectTempos(bpms, c.bpms, "loopCandidates");
    if (!loops.empty()) {
      EXPECT_EQ(loops.front().beats, c.firstBeats);
    }
    for (const auto& l : loops) EXPECT_NEAR(l.bpm, 60.0 * l.beats / c.duration, 1e-12);
  }
}

TEST(Gacf, PeriodicImpulsesPeakAtThePeriod) {
  std::vector<float> sig(400, 0.0f);
  for (std::size_t i = 5; i < sig.size(); i += 40) sig[i] = 1;
  const auto acf = gacf(sig, 120);
  ASSERT_EQ(acf.size(), 121u);
  for (int lag = 21; lag < 60; ++lag)
    if (lag != 40) {
      EXPECT_GT(acf[40], acf[lag]) << "lag " << lag;
    }
}

TEST(Gacf, ImpulseKeepsTheSquareRootOfItsHeight) {
  // An impulse of height h has |X| = h in every bin: the compressed spectrum is sqrt(h)
  // everywhere, which transforms back to sqrt(h) at lag 0 (divided by the length) and 0 beyond.
  struct Case {
    float height;
    std::size_t length, at;
  };
  for (const Case c : {Case{4, 10, 0}, Case{9, 16, 3}, Case{0.25f, 100, 99}}) {
    std::vector<float> sig(c.length, 0.0f);
    sig[c.at] = c.height;
    const auto acf = gacf(sig, 5);
    EXPECT_NEAR(acf[0], std::sqrt(double{c.height}) / c.length, 1e-12) << c.height;
    for (int lag = 1; lag <= 5; ++lag) EXPECT_NEAR(acf[lag], 0, 1e-12) << c.height;
  }
}

std::vector<float> pulses(std::size_t frames, double period) {
  std::vector<float> e(frames, 0.0f);
  for (double t = 3; t < frames; t += period) e[static_cast<std::size_t>(t + 0.5)] = 1;
  return e;
}

TEST(AcfCandidates, StrongestPeakIsThePulse) {
  // 120 BPM is a period of 43.07 frames.
  const auto bpms = acfCandidates(pulses(2000, kFps * 60 / 120), kFps);
  ASSERT_FALSE(bpms.empty());
  EXPECT_LE(bpms.size(), 10u);
  EXPECT_NEAR(bpms.front(), 120, 1.5);
}

TEST(AcfCandidates, TooShortEnvelopesGiveNone) {
  EXPECT_TRUE(acfCandidates(pulses(23, 10), kFps).empty());
  EXPECT_TRUE(acfCandidates(std::vector<float>{}, kFps).empty());
  // The shortest stretch the engine accepts (100 frames) still yields candidates.
  EXPECT_FALSE(acfCandidates(pulses(100, 30), kFps).empty());
}

}  // namespace
}  // namespace tovanel
