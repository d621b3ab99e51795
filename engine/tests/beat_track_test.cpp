// The beat map end to end: signals with known beats through analyze(), as a host runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "beat_envelope.hpp"
#include "signals.hpp"
#include "tovanel/engine.hpp"

namespace tovanel {
namespace {

using testing::clicksAt;
using testing::rampBeats;

// Beat F-measure with a 70 ms window: each true beat matched to at most one found beat.
double fMeasure(const std::vector<double>& found, const std::vector<double>& truth) {
  std::size_t hits = 0, i = 0;
  for (const double t : truth) {
    while (i < found.size() && found[i] < t - 0.07) ++i;
    if (i < found.size() && std::fabs(found[i] - t) <= 0.07) {
      ++hits;
      ++i;
    }
  }
  if (hits == 0) return 0;
  const double p = static_cast<double>(hits) / found.size(), r = double(hits) / truth.size();
  return 2 * p * r / (p + r);
}

Result analysed(const std::vector<float>& x, double rate = 22050) {
  const Outcome o = analyze(Request{x, rate, 0});
  EXPECT_TRUE(o.ok()) << o.error;
  return o.ok() ? *o.result : Result{};
}

TEST(BeatMap, FollowsARampThatTheSingleGridLoses) {
  // Two seconds of silence, then 160 beats from 110 to 130 BPM: the single grid drifts off.
  const std::vector<double> truth = rampBeats(2.0, 110, 130, 160);
  const Result r = analysed(clicksAt(truth, truth.back() + 2));
  const BeatMap& m = r.beatMap;
  EXPECT_TRUE(m.varies) << m.spreadPercent << " % " << m.driftMs << " ms";
  EXPECT_GE(fMeasure(m.beats, truth), 0.97);
  EXPECT_NEAR(m.low, 111, 2.5);
  EXPECT_NEAR(m.high, 129, 2.5);
  EXPECT_GT(m.driftMs, 200) << "the single grid is far off somewhere";
  // Nothing in the silence before the first beat.
  EXPECT_GT(m.beats.front(), 2.0 - 0.07);
  // The bars start on the kicks (true beats 0, 4, 8, ...) and carry their own tempos.
  ASSERT_GE(m.bars.size(), 30u);
  for (std::size_t b = 0; b < m.bars.size(); ++b) {
    const auto k = std::min_element(truth.begin(), truth.end(), [&](double a, double c) {
      return std::fabs(a - m.bars[b].time) < std::fabs(c - m.bars[b].time);
    });
    EXPECT_EQ((k - truth.begin()) % 4, 0) << "bar " << b;
  }
  EXPECT_LT(m.bars[2].bpm, m.bars[m.bars.size() - 3].bpm);
}

TEST(BeatMap, SteadyMusicKeepsTheSingleGrid) {
  for (const double bpm : {72.0, 120.0, 174.0}) {
    std::vector<double> truth;
    for (double t = 0.5; t < 60; t += 60 / bpm) truth.push_back(t);
    const Result r = analysed(clicksAt(truth, 61));
    const BeatMap& m = r.beatMap;
    EXPECT_FALSE(m.varies) << bpm << ": " << m.spreadPercent << " % " << m.driftMs << " ms";
    EXPECT_LT(m.spreadPercent, 1) << bpm;
    EXPECT_LT(m.driftMs, 20) << bpm << ": the tracked beats lie on the grid";
    EXPECT_GE(fMeasure(m.beats, truth), 0.99) << bpm;
    // The map is the answer's own grid.
    for (const double t : m.beats)
      EXPECT_NEAR(std::remainder(t - r.beatOffset, 60 / r.bpm), 0, 1e-5) << bpm;
    ASSERT_FALSE(m.bars.empty());
    EXPECT_EQ(m.bars.front().bpm, r.bpm);
    EXPECT_EQ(m.bars.size(), (m.beats.size() - m.firstDownbeat + 3) / 4);
  }
}

TEST(BeatMap, CoversTheWholeFileBeyondTheAnalysedStretch) {
  // 300 loud steady seconds at 120 BPM, then 60 quieter ones that ramp on to 132: the tempo is
  // decided on the first part alone, the map follows the second.
  std::vector<double> truth;
  for (double t = 0.25; t < 300; t += 0.5) truth.push_back(t);
  const std::vector<double> ramp = rampBeats(truth.back() + 0.5, 120, 132, 126);
  truth.insert(truth.end(), ramp.begin() + 1, ramp.end());
  std::vector<float> x = clicksAt(truth, truth.back() + 1);
  for (std::size_t i = static_cast<std::size_t>(300.2 * 22050); i < x.size(); ++i) x[i] *= 0.5f;
  const Result r = analysed(x);
  EXPECT_NEAR(r.bpm, 120, 0.05);
  const BeatMap& m = r.beatMap;
  EXPECT_TRUE(m.varies);
  const std::vector<double> late(truth.begin() + 600, truth.end());
  std::vector<double> found;
  for (const double t : m.beats)
    if (t > late.front() - 0.1) found.push_back(t);
  EXPECT_GE(fMeasure(found, late), 0.95);
  EXPECT_LT(m.beats.front(), 0.3);
}

TEST(BeatMap, AnExcerptWithoutTheWholeEnvelopeFollowsItsStretch) {
  // A host that hands over an excerpt of its own: no envelope, the stretch's own is tracked; an
  // envelope longer than the signal could have is refused.
  const std::vector<double> truth = rampBeats(1.0, 100, 124, 120);
  const std::vector<float> x = clicksAt(truth, truth.back() + 1);
  ExcerptReader reader(22050);
  reader.add(x);
  Excerpt excerpt = reader.finish(0);
  const std::span<const float> whole = excerpt.onsets;
  excerpt.onsets = {};
  const Outcome own = analyze(excerpt);
  ASSERT_TRUE(own.ok()) << own.error;
  EXPECT_TRUE(own.result->beatMap.varies);
  EXPECT_GE(fMeasure(own.result->beatMap.beats, truth), 0.95);
  const std::vector<float> longer(whole.size() + 2, 0.0f);
  excerpt.onsets = longer;
  EXPECT_EQ(analyze(excerpt).error, "The excerpt does not match its signal's length");
}

TEST(BeatEnvelope, OneValuePerHopWhateverTheBlocks) {
  // The same samples in blocks of any size give the same envelope, a value per whole hop.
  const std::vector<double> beats = rampBeats(0.1, 100, 140, 20);
  const std::vector<float> x = clicksAt(beats, 10);
  BeatEnvelope whole, pieces;
  whole.add(x);
  for (std::size_t at = 0, n = 1; at < x.size(); at += n, n = n * 3 % 1000 + 1)
    pieces.add(std::span(x).subspan(at, std::min(n, x.size() - at)));
  EXPECT_EQ(whole.values().size(), x.size() / 256);
  EXPECT_EQ(whole.values(), pieces.values());
  // Its peaks are the clicks.
  const auto& v = whole.values();
  const auto top = std::max_element(v.begin(), v.end()) - v.begin();
  const double at = static_cast<double>(top) * 256 / 22050;
  double nearest = 1e9;
  for (const double b : beats) nearest = std::min(nearest, std::fabs(b - at));
  EXPECT_LT(nearest, 0.02);
}

}  // namespace
}  // namespace tovanel
