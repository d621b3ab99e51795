#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "resample.hpp"
#include "signals.hpp"
#include "stretch.hpp"
#include "tovanel/engine.hpp"
#include "tovanel/result_json.hpp"

namespace tovanel {
namespace {

using testing::ClickTrack;
using testing::clickTrack;

TEST(Analyze, ClickTracksAtKnownTempos) {
  struct Case {
    ClickTrack track;
    double duration;  // given to the engine; 0 leaves the loop snap out
  };
  const Case cases[] = {
      {{.bpm = 120, .seconds = 30, .rate = 44100, .accentOffset = 0}, 30},
      {{.bpm = 95, .seconds = 20, .rate = 48000, .accentOffset = 1}, 0},
      {{.bpm = 140, .seconds = 25, .rate = 22050, .accentOffset = 2}, 0},
      {{.bpm = 174, .seconds = 15, .rate = 96000, .accentOffset = 3}, 0},
      {{.bpm = 128, .seconds = 20, .rate = 16000, .accentOffset = 0}, 0},
      {{.bpm = 87.5, .seconds = 40, .rate = 44100, .accentOffset = 1}, 0},
  };
  for (const Case& c : cases) {
    const auto x = clickTrack(c.track);
    const Outcome o = analyze({x, c.track.rate, c.duration});
    ASSERT_TRUE(o.ok()) << c.track.bpm << ": " << o.error;
    const Result& r = *o.result;
    EXPECT_NEAR(r.bpm, c.track.bpm, 0.01) << c.track.bpm;
    EXPECT_EQ(r.downbeat, c.track.accentOffset) << c.track.bpm;
    // Beat 0 sits at the first click, give or take the analysis hop.
    EXPECT_NEAR(r.beatOffset, c.track.firstBeat, 0.012) << c.track.bpm;
    // Clicks stand far out of the envelope (full sharpness half); the half-tempo grid hits as
    // many clicks, so the separation half may be anywhere.
    EXPECT_GE(r.confidence, 0.5) << c.track.bpm;
    EXPECT_LE(r.confidence, 1.0) << c.track.bpm;
    EXPECT_LE(r.alternatives.size(), 3u);
    for (const double a : r.alternatives) EXPECT_GT(std::abs(a - r.bpm) / r.bpm, 0.02);
  }
}

TEST(Analyze, LoopSnapOnlyUpToNinetySeconds) {
  // 90 s at 120 BPM hold 45 bars: snapped at a duration of 90, never at 90.01 or without one.
  const auto x = clickTrack({.bpm = 120, .seconds = 90, .rate = 22050});
  for (const double duration : {90.0, 90.01, 0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
    const Outcome o = analyze({x, 22050, duration});
    ASSERT_TRUE(o.ok()) << o.error;
    if (duration == 90) {
      ASSERT_TRUE(o.result->snapped.has_value());
      EXPECT_EQ(o.result->snapped->beats, 180);
      EXPECT_EQ(o.result->snapped->bars, 45);
      EXPECT_EQ(o.result->bpm, 120);
    } else {
      EXPECT_FALSE(o.result->snapped.has_value()) << duration;
      EXPECT_NEAR(o.result->bpm, 120, 0.01) << duration;
    }
  }
}

TEST(Analyze, LongFileIsAnalysedOnItsLoudestStretch) {
  // 400 s at the working rate, the first 100 s quieter: the stretch starts at 100 s, and the
  // beat offset still counts from the start of the file.
  auto x = clickTrack({.bpm = 120, .seconds = 400, .rate = 22050, .firstBeat = 0.25});
  for (std::size_t i = 0; i < 100 * 22050; ++i) x[i] *= 0.1f;
  const Outcome o = analyze({x, 22050, 400});
  ASSERT_TRUE(o.ok()) << o.error;
  EXPECT_NEAR(o.result->bpm, 120, 0.01);
  EXPECT_GE(o.result->beatOffset, 100 + 768.0 / 22050);
  EXPECT_LT(o.result->beatOffset, 100 + 768.0 / 22050 + 0.5);
  EXPECT_NEAR(std::remainder(o.result->beatOffset - 0.25, 0.5), 0, 0.012);
}

TEST(Stretch, WindowChoice) {
  EXPECT_EQ(loudestWindow({1, 1, 1, 1, 1}, 3), 0u) << "of equal windows the earliest";
  EXPECT_EQ(loudestWindow({1, 0, 0, 1, 1}, 3), 2u);
  EXPECT_EQ(loudestWindow({5, 0, 0, 1, 1}, 3), 0u);

  const std::size_t full = 300 * 22050;
  std::vector<float> x(full, 0.5f);
  Stretch s = analysedStretch(x, 22050);
  EXPECT_EQ(s.start, 0u) << "exactly 300 s is not cut";
  EXPECT_EQ(s.length, full);

  x.resize(full + 22050 + 100, 0.9f);  // one louder block, then a partial one that never counts
  s = analysedStretch(x, 22050);
  EXPECT_EQ(s.start, 22050u);
  EXPECT_EQ(s.length, full);
  EXPECT_EQ(s.view().data(), x.data() + 22050) << "a view, not a copy";
}

// Noise that swells towards the middle: the loudest stretch lies inside, the best window changes
// with every block until the middle, and its first samples leave the reader's ring before the end.
std::vector<float> swellingNoise(double seconds, double rate) {
  std::vector<float> x(static_cast<std::size_t>(seconds * rate));
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < x.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const double t = static_cast<double>(i) / rate / seconds;
    const double gain = 0.2 + 0.8 * std::exp(-40 * (t - 0.5) * (t - 0.5));
    x[i] = static_cast<float>(gain * (static_cast<double>(state >> 8) / (1u << 23) - 1.0));
  }
  return x;
}

TEST(ExcerptReader, BlocksGiveTheStretchOfTheWholeSignal) {
  // Against the stretch chosen on the whole resampled signal at once: the same start, the same
  // samples bit for bit, the same opening and length, whatever the blocks.
  struct Case {
    double rate, seconds;
    std::size_t block;
  };
  for (const Case c : {Case{16000, 420, 4096}, Case{44100, 330, 16384}, Case{48000, 333, 1001},
                       Case{22050, 310, 65536}, Case{44100, 200, 777}}) {
    const std::vector<float> x = swellingNoise(c.seconds, c.rate);
    const std::vector<float> y = resample(x, c.rate, 22050);
    const Stretch want = analysedStretch(y, 22050);
    ExcerptReader reader(c.rate);
    for (std::size_t at = 0; at < x.size(); at += c.block)
      reader.add(std::span(x).subspan(at, std::min(c.block, x.size() - at)));
    const Excerpt e = reader.finish(c.seconds);
    ASSERT_TRUE(reader.ok()) << reader.error();
    const std::string what = std::to_string(c.rate) + " Hz, " + std::to_string(c.seconds) + " s";
    EXPECT_EQ(reader.samplesAdded(), x.size()) << what;
    EXPECT_EQ(e.length, y.size()) << what;
    EXPECT_EQ(e.start, want.start) << what;
    if (c.seconds > 300) {
      EXPECT_GT(e.start, 0u) << what << ": the loudest stretch is inside";
      EXPECT_LT(e.start + e.stretch.size(), e.length) << what;
    }
    ASSERT_EQ(e.stretch.size(), want.samples.size()) << what;
    EXPECT_EQ(std::memcmp(e.stretch.data(), want.samples.data(), e.stretch.size() * 4), 0) << what;
    ASSERT_EQ(e.opening.size(), want.opening.size()) << what;
    EXPECT_EQ(std::memcmp(e.opening.data(), want.opening.data(), e.opening.size() * 4), 0) << what;
    if (c.block == 1001) {  // the whole analysis once: the reader's excerpt is all it reads
      EXPECT_EQ(toJson(*analyze(e).result), toJson(*analyze({x, c.rate, c.seconds}).result));
    }
  }
}

TEST(ExcerptReader, RefusesWhatARequestRefuses) {
  std::vector<float> x(30000, 0.1f);
  x[20000] = std::numeric_limits<float>::quiet_NaN();
  ExcerptReader bad(44100);
  bad.add(x);
  EXPECT_EQ(bad.error(), "The audio holds samples that are not finite numbers");
  EXPECT_EQ(ExcerptReader(500).error(),
            "Sample rate is outside the supported range of 1 kHz to 1 MHz");
  EXPECT_EQ(ExcerptReader(0).error(), "Sample rate is not a positive number");

  // An excerpt that does not match its totals is refused, not read past its end.
  std::vector<float> y(30 * 22050, 0.1f);
  Excerpt e{y, 0, std::span(y).first(12 * 22050), y.size() + 1, 30};
  EXPECT_EQ(analyze(e).error, "The excerpt does not match its signal's length");
}

TEST(Analyze, LengthLimitAtOnePointTwoSeconds) {
  // 1.2 s resample to exactly 26460 samples; one input sample fewer is too short.
  for (const double rate : {44100.0, 48000.0, 96000.0, 32000.0}) {
    auto x = clickTrack({.bpm = 150, .seconds = 1.2, .rate = rate});
    ASSERT_EQ(x.size(), static_cast<std::size_t>(rate * 1.2));
    EXPECT_TRUE(analyze({x, rate, 1.2}).ok()) << rate;
    x.pop_back();
    EXPECT_EQ(analyze({x, rate, 1.2}).error, "File is too short to detect a tempo") << rate;
  }
}

TEST(Analyze, BadInputFailsWithAMessage) {
  const auto good = clickTrack({.bpm = 120, .seconds = 5, .rate = 44100});
  auto withNan = good, withInf = good;
  withNan[1000] = std::numeric_limits<float>::quiet_NaN();
  withInf[2000] = -std::numeric_limits<float>::infinity();
  const std::vector<float> zeros(44100 * 3, 0.0f), empty;
  std::vector<float> hiss(44100 * 3);
  for (std::size_t i = 0; i < hiss.size(); ++i) hiss[i] = (i * 7 % 3 == 0) ? 3e-5f : -3e-5f;
  struct Case {
    const std::vector<float>* x;
    double rate;
    const char* want;
    Failure reason;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {&good, 0, "Sample rate is not a positive number", Failure::SampleRateNotPositive},
      {&good, -44100, "Sample rate is not a positive number", Failure::SampleRateNotPositive},
      {&good, nan, "Sample rate is not a positive number", Failure::SampleRateNotPositive},
      {&good, inf, "Sample rate is not a positive number", Failure::SampleRateNotPositive},
      {&good, 1, "Sample rate is outside the supported range of 1 kHz to 1 MHz",
       Failure::SampleRateOutOfRange},
      {&good, 1e7, "Sample rate is outside the supported range of 1 kHz to 1 MHz",
       Failure::SampleRateOutOfRange},
      {&withNan, 44100, "The audio holds samples that are not finite numbers", Failure::NotFinite},
      {&withInf, 44100, "The audio holds samples that are not finite numbers", Failure::NotFinite},
      {&empty, 44100, "File is too short to detect a tempo", Failure::TooShort},
      {&zeros, 44100, "No rhythmic content found in this file", Failure::NoRhythm},
      {&hiss, 44100, "No rhythmic content found in this file", Failure::NoRhythm},
  };
  for (const Case& c : cases) {
    const Outcome o = analyze({*c.x, c.rate, 5});
    EXPECT_FALSE(o.ok()) << c.want;
    EXPECT_EQ(o.error, c.want) << "rate " << c.rate;
    EXPECT_EQ(o.reason, c.reason) << c.want;
  }
}

// Pages that can be read but not written, or not touched at all.
class Mapping {
 public:
  Mapping(std::size_t bytes, int prot)
      : bytes_(bytes),
        p_(mmap(nullptr, bytes, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  ~Mapping() {
    if (p_ != MAP_FAILED) munmap(p_, bytes_);
  }
  float* data() const { return p_ == MAP_FAILED ? nullptr : static_cast<float*>(p_); }
  void protect(int prot) { mprotect(p_, bytes_, prot); }

 private:
  std::size_t bytes_;
  void* p_;
};

TEST(Analyze, NeverWritesIntoTheSamples) {
  for (const double rate : {22050.0, 44100.0}) {
    const auto x = clickTrack({.bpm = 110, .seconds = 10, .rate = rate});
    Mapping m(x.size() * sizeof(float), PROT_READ | PROT_WRITE);
    ASSERT_NE(m.data(), nullptr);
    std::memcpy(m.data(), x.data(), x.size() * sizeof(float));
    m.protect(PROT_READ);  // a write would fault
    const Outcome o = analyze({std::span<const float>(m.data(), x.size()), rate, 10});
    ASSERT_TRUE(o.ok()) << o.error;
    EXPECT_NEAR(o.result->bpm, 110, 0.01);
  }
}

TEST(Analyze, BillionSampleRequestIsRefusedUnread) {
  // Four gigabytes of address space that may not be touched: the request fails before reading.
  const std::size_t count = 1'000'000'000;
  Mapping m(count * sizeof(float), PROT_NONE);
  ASSERT_NE(m.data(), nullptr);
  for (const double rate : {44100.0, 1e6}) {
    const Outcome o = analyze({std::span<const float>(m.data(), count), rate, 0});
    EXPECT_EQ(o.error, "File is too long to analyse") << rate;
  }
}

}  // namespace
}  // namespace tovanel
