// The metrical level a listener taps: drum patterns whose strongest grid is not the beat (a
// backbeat reads at half its tempo on the grid alone), loops counted at that level, and the
// confidences' meaning.
#include "level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "tovanel/engine.hpp"

namespace tovanel {
namespace {

constexpr double kRate = 22050;

// A bar of sixteen steps per voice, 'x' a hit: kick (a falling sine), snare or clap (a noise
// burst with a tone), hat (a short bright noise).
struct Pattern {
  const char* kick;
  const char* snare;
  const char* hat;
  double snareLevel = 0.6;
};

std::vector<float> drums(const Pattern& p, double bpm, double seconds, double lead = 0.05) {
  std::vector<float> x(static_cast<std::size_t>(seconds * kRate), 0.0f);
  std::uint32_t noise = 99;
  const auto white = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return static_cast<double>(noise >> 8) / (1 << 23) - 1;
  };
  const double step = 60 / bpm / 4;
  for (long s = 0;; ++s) {
    const double at = lead + static_cast<double>(s) * step;
    if (at >= seconds) break;
    const auto start = static_cast<std::size_t>(at * kRate);
    const int k = static_cast<int>(s % 16);
    const bool kick = p.kick[k] == 'x', snare = p.snare[k] == 'x', hat = p.hat[k] == 'x';
    double phase = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.3 * kRate) && start + i < x.size();
         ++i) {
      const double t = static_cast<double>(i) / kRate;
      double v = 0;
      if (kick) {
        phase += 2 * std::numbers::pi * (50 + 80 * std::exp(-t * 30)) / kRate;
        v += 0.9 * std::sin(phase) * std::exp(-t * 10);
      }
      if (snare)
        v += (p.snareLevel * white() + 0.3 * std::sin(2 * std::numbers::pi * 190 * t)) *
             std::exp(-t * 20);
      if (hat) v += 0.15 * white() * std::exp(-t * 90);
      x[start + i] += static_cast<float>(v);
    }
  }
  return x;
}

const Pattern kBackbeat{"x.......x.......", "....x.......x...", "x.x.x.x.x.x.x.x."};
const Pattern kFourFloorClap{"x...x...x...x...", "....x.......x...", "..x...x...x...x."};
const Pattern kHalfTime{"x.........x.....", "........x.......", "x.x.x.x.x.x.x.x."};
const Pattern kLoudClap{"x...x...x...x...", "....x.......x...", "..x...x...x...x.", 2.0};
const Pattern kSoftSnare{"x.......x.......", "....x.......x...", "x.x.x.x.x.x.x.x.", 0.15};

TEST(Level, TheBeatAListenerTaps) {
  struct Case {
    const char* what;
    Pattern pattern;
    double bpm;
  };
  const Case cases[] = {
      {"backbeat", kBackbeat, 126},
      {"fast backbeat", kBackbeat, 150},
      {"four on the floor with claps", kFourFloorClap, 124},
      {"half-time feel", kHalfTime, 140},
      {"loud clap", kLoudClap, 138},
      {"soft snare", kSoftSnare, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto x = drums(c.pattern, c.bpm, 30);
    const Outcome o = analyze(Request{x, kRate, 0});
    ASSERT_TRUE(o.ok()) << o.error;
    const Result& r = *o.result;
    EXPECT_NEAR(r.bpm, c.bpm, 0.02 * c.bpm);
    EXPECT_EQ(r.levelRule, "level");
    ASSERT_TRUE(r.levelConfidence);
    EXPECT_GT(*r.levelConfidence, 0.5);
    EXPECT_GT(r.confidence, 0.5);
    // The former decision stays reachable, without the level's own figures.
    Request grid{x, kRate, 0};
    grid.metricLevel = MetricLevel::Grid;
    const Outcome g = analyze(grid);
    ASSERT_TRUE(g.ok()) << g.error;
    EXPECT_EQ(g.result->levelRule, "grid");
    EXPECT_FALSE(g.result->levelConfidence);
  }
}

TEST(Level, ALoopIsCountedAtTheLevelChosen) {
  // Eight bars at 120: the file's length holds 16 beats at 60 and 32 at 120 alike.
  const auto x = drums(kBackbeat, 120, 16, 0);
  const Outcome o = analyze(Request{x, kRate, 16});
  ASSERT_TRUE(o.ok()) << o.error;
  EXPECT_EQ(o.result->bpm, 120);
  ASSERT_TRUE(o.result->snapped);
  EXPECT_EQ(o.result->snapped->beats, 32);
  EXPECT_EQ(o.result->snapped->bars, 8);
}

// Envelopes of a backbeat at 120 BPM built point by point: the kick (strong, low band) on even
// beats, the snare (weaker, mid band) on odd ones. The strongest, evenest grid is the kicks'
// alone, at 60: the grid decision's answer.
struct Backbeat {
  static constexpr double fps = 86.1328125;
  std::vector<float> odf, low, mid;
  Backbeat() : odf(30 * 86, 0.1f), low(odf.size(), 0.1f), mid(odf.size(), 0.1f) {
    const double period = fps * 60 / 120;
    long k = 0;
    for (double t = 10; t + 1 < static_cast<double>(odf.size()); t += period, ++k) {
      const auto i = static_cast<std::size_t>(std::lround(t));
      const bool kick = k % 2 == 0;
      odf[i] = kick ? 3.0f : 1.6f;
      low[i] = kick ? 3.0f : 0.3f;
      mid[i] = kick ? 0.2f : 2.0f;
    }
  }
  double mean() const {
    double sum = 0;
    for (const float v : odf) sum += v;
    return sum / static_cast<double>(odf.size());
  }
};

TEST(Level, ABackbeatIsTheBeatNotTheHalfOfIt) {
  const Backbeat b;
  const TempoEstimate half = fullScore(b.odf, b.fps, 60), beat = fullScore(b.odf, b.fps, 120);
  ASSERT_GT(half.score, beat.score) << "the grid alone prefers the kicks at 60";
  struct Case {
    const char* what;
    std::vector<TempoEstimate> finals;
  };
  const Case cases[] = {{"the grid led at 60", {half, beat}},
                        {"the grid led at 120", {beat, half}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decision open{c.finals, c.finals.front()};
    const LevelChoice choice = chooseLevel(b.odf, b.low, b.mid, b.fps, b.mean(), open);
    EXPECT_NEAR(choice.decision.winner.bpm, 120, 0.5);
    EXPECT_EQ(choice.moved, c.finals.front().bpm == half.bpm);
    EXPECT_GT(choice.confidence(), 0.5);
    // The chosen level leads the finalists; the former leader, or else the likeliest other
    // level, comes next and so is the first alternative.
    ASSERT_GE(choice.decision.finals.size(), 2u);
    EXPECT_EQ(choice.decision.finals[0].bpm, choice.decision.winner.bpm);
    if (choice.moved) {
      EXPECT_EQ(choice.decision.finals[1].bpm, half.bpm);
    }
    double total = 0;
    for (const LevelCandidate& l : choice.candidates) total += l.probability;
    EXPECT_NEAR(total, 1, 1e-12);
  }
}

TEST(Level, TheChanceOfBeingRightGrowsWithItsEvidence) {
  // In 0..1, and higher for a surer level, a stronger grid and a clearer lead over the rival.
  const double base = tempoProbability(tempoEvidence(0.6, 3, 1, 2));
  EXPECT_GT(base, 0);
  EXPECT_LT(base, 1);
  EXPECT_GT(tempoProbability(tempoEvidence(0.95, 3, 1, 2)), base);
  EXPECT_GT(tempoProbability(tempoEvidence(0.6, 6, 1, 4)), base);
  EXPECT_LT(tempoProbability(tempoEvidence(0.1, 3, 1, 2)), base);
  for (const double level : {0.0, 1.0}) {
    const double p = tempoProbability(tempoEvidence(level, 1e-12, 1, 0));
    EXPECT_TRUE(p >= 0 && p <= 1) << p;
  }
}

}  // namespace
}  // namespace tovanel
