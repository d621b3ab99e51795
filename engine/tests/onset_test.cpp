#include "onset.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "filterbank.hpp"

namespace tovanel {
namespace {

std::vector<float> tone(double hz, std::size_t n, std::size_t from = 0) {
  std::vector<float> x(n, 0.0f);
  for (std::size_t i = from; i < n; ++i)
    x[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / 22050));
  return x;
}

TEST(Onset, SilenceGivesZeroEnvelopes) {
  const std::vector<float> x(30000, 0.0f);
  const OnsetEnvelope env = onsetEnvelope(x, 22050);
  EXPECT_EQ(env.odf.size(), (30000u - 1024) / 256 + 1);
  EXPECT_DOUBLE_EQ(env.fps, 86.1328125);
  for (const auto* e : {&env.odf, &env.low}) {
    for (const float v : *e) ASSERT_EQ(v, 0.0f);
    for (const float v : normalize(*e, env.fps)) ASSERT_EQ(v, 0.0f);
  }
}

TEST(Onset, ShortSignalStillGetsOneFrame) {
  const OnsetEnvelope env = onsetEnvelope(tone(440, 500), 22050);
  EXPECT_EQ(env.odf.size(), 1u);
  EXPECT_EQ(env.odf[0], 0.0f) << "frame 0 has no predecessor";
}

TEST(Onset, SteadyToneFluxesOnlyWhereItStarts) {
  // Tone starts at sample 10000: frames overlapping the start see flux, later ones none. Twelve
  // cycles per hop, so every later frame holds exactly the same samples.
  std::vector<float> x(40000, 0.0f);
  for (std::size_t i = 10000; i < x.size(); ++i)
    x[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 12 * (i % 256) / 256));
  const OnsetEnvelope env = onsetEnvelope(x, 22050);
  double early = 0, late = 0;
  for (std::size_t f = 0; f < env.odf.size(); ++f) (f * 256 < 12000 ? early : late) += env.odf[f];
  EXPECT_GT(early, 1.0);
  EXPECT_EQ(late, 0.0) << "an unchanging spectrum adds no flux";
}

TEST(Onset, FirstSoundingFrameIsTheSumOfItsCompressedBands) {
  // Silence up to sample 1024, then a noise burst: frame 0 is silent, so frame 1's flux is every
  // band's value ln(1 + 15 s), s the weighted sum of the magnitudes of the windowed frame.
  const auto bands = logFilterbank(1024, 22050, 12, 30, 11000);
  for (const double level : {0.01, 0.5}) {
    std::vector<float> x(1280, 0.0f);
    std::uint32_t noise = 777;
    for (std::size_t i = 1024; i < x.size(); ++i) {
      noise = noise * 1664525u + 1013904223u;
      x[i] = static_cast<float>(level * ((noise >> 8) / double(1 << 24) * 2 - 1));
    }
    std::vector<double> mag(513);
    for (int k = 0; k < 513; ++k) {
      double re = 0, im = 0;
      for (int i = 0; i < 1024; ++i) {
        const double v = x[256 + i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / 1024));
        re += v * std::cos(2 * std::numbers::pi * i * k / 1024);
        im -= v * std::sin(2 * std::numbers::pi * i * k / 1024);
      }
      mag[k] = std::sqrt(re * re + im * im);
    }
    double odf = 0, low = 0;
    for (std::size_t b = 0; b < bands.size(); ++b) {
      double sum = 0;
      for (std::size_t k = 0; k < bands[b].w.size(); ++k)
        sum += bands[b].w[k] * mag[bands[b].start + k];
      odf += std::log(1 + 15 * sum);
      if (bands[b].hz < 220) low += std::log(1 + 15 * sum);
    }
    const OnsetEnvelope env = onsetEnvelope(x, 22050);
    ASSERT_EQ(env.odf.size(), 2u);
    EXPECT_EQ(env.odf[0], 0.0f);
    EXPECT_NEAR(env.odf[1], odf, 1e-5 * odf) << level;
    EXPECT_NEAR(env.low[1], low, 1e-5 * low) << level;
  }
}

TEST(Onset, GlissandoAddsLittleFluxAfterItsStart) {
  // A tone gliding up a quarter octave per second keeps moving its energy into the next band; the
  // maximum over neighbouring bands of the previous frame keeps that from reading as attacks.
  std::vector<float> x(22050 * 3, 0.0f);
  const std::size_t start = 11025;
  double phase = 0;
  for (std::size_t i = start; i < x.size(); ++i) {
    phase += 2 * M_PI * 300 * std::pow(2.0, 0.25 * (i - start) / 22050.0) / 22050;
    x[i] = static_cast<float>(0.5 * std::sin(phase));
  }
  const OnsetEnvelope env = onsetEnvelope(x, 22050);
  double early = 0, late = 0;
  for (std::size_t f = 0; f < env.odf.size(); ++f)
    (f * 256 < start + 1024 ? early : late) += env.odf[f];
  EXPECT_GT(early, 1.0);
  EXPECT_LT(late, 0.25 * early);
}

TEST(Onset, HighSoundLeavesLowBandsQuiet) {
  // Smooth 3 kHz tone bursts every 0.5 s: plenty of full-band flux, next to none below 220 Hz.
  std::vector<float> x(22050 * 3, 0.0f);
  for (int burst = 0; burst < 6; ++burst)
    for (int i = 0; i < 4000; ++i)
      x[burst * 11025 + 3000 + i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 3000 * i / 22050) *
                                                       (0.5 - 0.5 * std::cos(2 * M_PI * i / 4000)));
  const OnsetEnvelope env = onsetEnvelope(x, 22050);
  double odf = 0, low = 0;
  for (std::size_t f = 0; f < env.odf.size(); ++f) odf += env.odf[f], low += env.low[f];
  EXPECT_GT(odf, 5.0);
  EXPECT_LT(low, 1e-3 * odf);
}

TEST(Onset, KickFeedsTheLowEnvelope) {
  std::vector<float> x(22050 * 2, 0.0f);
  for (int i = 0; i < 4000; ++i)
    x[10000 + i] = static_cast<float>(std::sin(2 * M_PI * 60 * i / 22050) * std::exp(-i / 2000.0));
  const OnsetEnvelope env = onsetEnvelope(x, 22050);
  double low = 0;
  for (const float v : env.low) low += v;
  EXPECT_GT(low, 0.5);
}

TEST(Normalize, OneHotBecomesRootN) {
  for (const std::size_t n : {1u, 50u, 1000u}) {
    std::vector<float> e(n, 0.0f);
    e[n / 2] = 3.5f;
    const auto out = normalize(e, 86.1328125);
    ASSERT_EQ(out.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      const double want = i == n / 2 && n > 1 ? std::sqrt(double(n)) : 0.0;
      EXPECT_NEAR(out[i], want, 1e-4 * std::sqrt(double(n))) << "n " << n << " at " << i;
    }
  }
}

TEST(Normalize, ConstantAndEmptyEnvelopes) {
  for (const float v : normalize(std::vector<float>(500, 1.0f), 86.1328125)) ASSERT_EQ(v, 0.0f);
  EXPECT_TRUE(normalize(std::vector<float>{}, 86.1328125).empty());
}

TEST(Normalize, EdgesUseAOneSidedWindow) {
  // Frame 0 averages frames 0..86 only: a step at frame 86 raises its mean, one at 87 does not.
  for (const std::size_t stepAt : {86u, 87u}) {
    std::vector<float> e(400, 0.0f);
    e[0] = 1;
    e[stepAt] = 87;
    const auto out = normalize(e, 86.1328125);
    const double localMean = stepAt == 86 ? 88.0 / 87 : 1.0 / 87;
    double sumSq = 0;
    std::vector<double> raw(400);
    for (std::size_t i = 0; i < 400; ++i) {
      const std::size_t a = i > 86 ? i - 86 : 0, b = std::min<std::size_t>(400, i + 87);
      double m = 0;
      for (std::size_t k = a; k < b; ++k) m += e[k];
      raw[i] = std::max(0.0, e[i] - m / (b - a));
      sumSq += raw[i] * raw[i];
    }
    EXPECT_NEAR(raw[0], std::max(0.0, 1 - localMean), 1e-12);
    const double rms = std::sqrt(sumSq / 400);
    for (std::size_t i = 0; i < 400; ++i)
      ASSERT_NEAR(out[i], raw[i] / rms, 1e-5) << "step at " << stepAt << ", frame " << i;
  }
}

}  // namespace
}  // namespace tovanel
