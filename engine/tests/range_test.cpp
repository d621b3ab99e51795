// The tempo range: which tempo, beat offset and downbeat come out for a range, on click tracks
// whose every beat and bar start is known.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "signals.hpp"
#include "tovanel/engine.hpp"

namespace tovanel {
namespace {

using testing::ClickTrack;
using testing::clickTrack;

// How far a time lies from the nearest point of the grid t0 + k × step.
double offGrid(double t, double t0, double step) { return std::abs(std::remainder(t - t0, step)); }

constexpr double kHop = 256.0 / 22050;  // one envelope frame: the grid's resolution in time

TEST(Range, RuleForTheEnds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    TempoRange range;
    bool ok;
  };
  const Case cases[] = {
      {{40, 250}, true},    {{70, 140}, true},    {{100, 150}, true},
      {{39.9, 100}, false}, {{60, 250.1}, false}, {{100, 149.9}, false},
      {{140, 70}, false},   {{nan, 120}, false},  {{0, 0}, false},
  };
  for (const Case& c : cases) {
    const std::string rule = rangeError(c.range);
    EXPECT_EQ(rule.empty(), c.ok) << c.range.low << "-" << c.range.high << ": " << rule;
  }
  EXPECT_EQ(rangeError({30, 100}), "The tempo range must lie within 40 to 250 BPM");
  EXPECT_EQ(rangeError({100, 140}),
            "The tempo range's highest tempo must be at least 1.5 times its lowest");
  // The engine refuses such a request with the same words before analysing anything.
  const auto x = clickTrack({.bpm = 120, .seconds = 5, .rate = 22050});
  const Outcome o = analyze({x, 22050, 0, TempoRange{100, 140}});
  EXPECT_FALSE(o.ok());
  EXPECT_EQ(o.error, rangeError({100, 140}));
}

TEST(Range, TempoBeatOffsetAndDownbeatPerRange) {
  // A bar of the answer's tempo must start on a kick: bar starts and kicks are compared modulo
  // the shorter of the bar and the kick spacing.
  struct Case {
    const char* what;
    ClickTrack track;
    double triplets;  // level of soft clicks on every triplet eighth under the beats, 0 for none
    bool loop;        // give the file's length, so the loop snap may act
    std::optional<TempoRange> range;
    double bpm;           // expected answer
    double tolerance;     // on the tempo
    int snappedBars;      // 0: not snapped
    bool outside;         // nothing in the range held a grid
    bool onBeats = true;  // false where the answer's level is not the beat's
  };
  const ClickTrack clicks140{.bpm = 140,
                             .seconds = 30,
                             .rate = 22050,
                             .firstBeat = 0.1,
                             .accentEvery = 8,
                             .accentOffset = 3};
  // A 90 BPM beat over triplet eighths, which the open answer reads as 135, the 3:2 relative:
  // folding 135 by octaves gives 67.5, a grid on every fourth triplet.
  const ClickTrack beats90{.bpm = 90, .seconds = 30, .rate = 22050, .firstBeat = 0.1};
  // 16 beats at 140 BPM, exactly 6.857 s long.
  const ClickTrack loop140{.bpm = 140,
                           .seconds = 60.0 * 16 / 140,
                           .rate = 22050,
                           .firstBeat = 0.1,
                           .accentEvery = 8,
                           .accentOffset = 1};
  // At 50 BPM every relative (100, 75, 150, 25, 16.7, 33.3) misses 160-240.
  const ClickTrack slow50{.bpm = 50, .seconds = 40, .rate = 22050, .firstBeat = 0.1};
  const Case cases[] = {
      {"open answer", clicks140, 0, false, std::nullopt, 140, 0.01, 0, false},
      {"half inside", clicks140, 0, false, TempoRange{60, 100}, 70, 0.01, 0, false},
      {"answer already inside", clicks140, 0, false, TempoRange{90, 180}, 140, 0.01, 0, false},
      {"3:2, open", beats90, 0.5, false, std::nullopt, 135, 0.01, 0, false, false},
      {"3:2, steered", beats90, 0.5, false, TempoRange{60, 120}, 90, 0.01, 0, false},
      {"loop at half", loop140, 0, true, TempoRange{60, 100}, 70, 0, 2, false},
      {"nothing fits", slow50, 0, false, TempoRange{160, 240}, 50, 0.01, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto x = clickTrack(c.track);
    if (c.triplets > 0) {
      ClickTrack layer = c.track;
      layer.bpm *= 3;
      layer.accentEvery = 1 << 30;  // no kicks
      layer.accentOffset = 1;
      const auto soft = clickTrack(layer);
      for (std::size_t i = 0; i < x.size(); ++i) x[i] += static_cast<float>(c.triplets) * soft[i];
    }
    const double duration = c.loop ? c.track.seconds : 0;
    const Outcome o = analyze({x, c.track.rate, duration, c.range});
    ASSERT_TRUE(o.ok()) << o.error;
    const Result& r = *o.result;
    EXPECT_NEAR(r.bpm, c.bpm, c.tolerance);
    EXPECT_EQ(r.snapped ? r.snapped->bars : 0, c.snappedBars);
    EXPECT_EQ(r.outsideRange, c.outside);
    EXPECT_EQ(r.range.has_value(), c.range.has_value());

    ASSERT_EQ(r.alternativeGrids.size(), r.alternatives.size());
    for (std::size_t i = 0; i < r.alternatives.size(); ++i) {
      EXPECT_NEAR(r.alternativeGrids[i].bpm, r.alternatives[i], 0.005);
      if (c.range && !c.outside) {
        EXPECT_GE(r.alternatives[i], c.range->low);
        EXPECT_LE(r.alternatives[i], c.range->high);
      }
    }
    if (!c.onBeats) continue;
    const double click = 60 / c.track.bpm;
    const double period = 60 / r.bpm;
    EXPECT_LT(offGrid(r.beatOffset, c.track.firstBeat, click), 1.5 * kHop)
        << "the grid's beat " << r.beatOffset << " is not on a click";
    const double kick = c.track.firstBeat + c.track.accentOffset * click;
    const double barStart = r.beatOffset + r.downbeat * period;
    const double barCheck = std::min(4 * period, c.track.accentEvery * click);
    EXPECT_LT(offGrid(barStart, kick, barCheck), 1.5 * kHop)
        << "bar start " << barStart << " (downbeat " << r.downbeat << ") is not on a kick";
  }
}

TEST(Range, AnAlternativeCarriesTheGridTheRangeWouldGive) {
  // The open answer's alternative near 70 and the answer for 60-100 describe the same grid.
  const auto x = clickTrack({.bpm = 140,
                             .seconds = 30,
                             .rate = 22050,
                             .firstBeat = 0.1,
                             .accentEvery = 8,
                             .accentOffset = 3});
  const Outcome open = analyze({x, 22050, 0});
  const Outcome steered = analyze({x, 22050, 0, TempoRange{60, 100}});
  ASSERT_TRUE(open.ok() && steered.ok());
  const Result& r = *steered.result;
  bool found = false;
  for (const Grid& g : open.result->alternativeGrids) {
    if (std::abs(g.bpm - r.bpm) / r.bpm > 0.02) continue;
    found = true;
    EXPECT_LT(offGrid(g.beatOffset, r.beatOffset, 60 / r.bpm), 1.5 * kHop);
    const double altBar = g.beatOffset + g.downbeat * 60 / g.bpm;
    const double bar = r.beatOffset + r.downbeat * 60 / r.bpm;
    EXPECT_LT(offGrid(altBar, bar, 4 * 60 / r.bpm), 1.5 * kHop);
  }
  EXPECT_TRUE(found) << "no alternative near " << r.bpm;
}

TEST(Range, WithoutARangeNothingChanges) {
  // A range that holds the open answer changes neither the tempo nor its grid.
  const auto x = clickTrack({.bpm = 128, .seconds = 20, .rate = 44100, .accentOffset = 2});
  const Outcome open = analyze({x, 44100, 20});
  const Outcome wide = analyze({x, 44100, 20, TempoRange{40, 250}});
  ASSERT_TRUE(open.ok() && wide.ok());
  EXPECT_EQ(open.result->bpm, wide.result->bpm);
  EXPECT_EQ(open.result->beatOffset, wide.result->beatOffset);
  EXPECT_EQ(open.result->downbeat, wide.result->downbeat);
  EXPECT_EQ(open.result->confidence, wide.result->confidence);
  EXPECT_EQ(open.result->alternatives, wide.result->alternatives);
  EXPECT_FALSE(open.result->range.has_value());
  EXPECT_TRUE(wide.result->range.has_value());
}

}  // namespace
}  // namespace tovanel
