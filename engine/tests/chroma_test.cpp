#include "chroma.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "chords.hpp"
#include "decimate.hpp"
#include "fft.hpp"

namespace tovanel {
namespace {

// Magnitude spectrum of one Hann-windowed frame of KEY_FFT_N samples at KEY_SR.
std::vector<double> spectrumOf(const std::vector<float>& x) {
  const int n = KEY_FFT_N;
  std::vector<double> re(n), im(n, 0.0), mag(n / 2 + 1);
  for (int i = 0; i < n; ++i) re[i] = x[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
  FFT(n).forward(re, im);
  for (int k = 0; k <= n / 2; ++k) mag[k] = std::hypot(re[k], im[k]);
  return mag;
}

std::vector<float> tones(std::initializer_list<double> hz, std::size_t n) {
  std::vector<float> x(n, 0.0f);
  for (const double f : hz)
    for (std::size_t i = 0; i < n; ++i)
      x[i] += static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * f * i / KEY_SR));
  return x;
}

int strongest(const std::array<double, 12>& pc) {
  return static_cast<int>(std::max_element(pc.begin(), pc.end()) - pc.begin());
}

TEST(SpectralPeaks, SinesFoundAtTheirFrequencies) {
  // Bins are 0.67 Hz apart; the parabola puts each peak within a few hundredths of a hertz.
  const std::vector<double> mag = spectrumOf(tones({55.3, 440, 1234.5}, KEY_FFT_N));
  std::vector<SpectralPeak> peaks;
  spectralPeaks(mag, peaks);
  ASSERT_EQ(peaks.size(), 3u);
  EXPECT_NEAR(peaks[0].hz, 55.3, 0.05);
  EXPECT_NEAR(peaks[1].hz, 440, 0.05);
  EXPECT_NEAR(peaks[2].hz, 1234.5, 0.05);
  for (const SpectralPeak& p : peaks) EXPECT_NEAR(p.amp, 0.2 * KEY_FFT_N / 4, 0.2 * KEY_FFT_N / 40);
}

TEST(SpectralPeaks, NothingOutsideTheBandOrInSilence) {
  std::vector<SpectralPeak> peaks;
  spectralPeaks(spectrumOf(tones({30, 2400}, KEY_FFT_N)), peaks);
  EXPECT_TRUE(peaks.empty()) << "30 Hz and 2.4 kHz lie outside " << KEY_F_MIN << ".." << KEY_F_MAX;
  spectralPeaks(std::vector<double>(KEY_FFT_N / 2 + 1, 0.0), peaks);
  EXPECT_TRUE(peaks.empty());
}

TEST(TuningOffset, CircularMeanOfDeviations) {
  struct Case {
    std::vector<SpectralPeak> peaks;
    double want;
    const char* what;
  };
  const double quarterSharp = std::pow(2.0, 0.25 / 12);
  const Case cases[] = {
      {{{440, 1}, {261.6256f, 1}}, 0, "A 440 and middle C"},
      {{{static_cast<float>(440 * quarterSharp), 1}, {static_cast<float>(110 * quarterSharp), 2}},
       0.25,
       "a quarter-tone sharp"},
      {{{static_cast<float>(440 / quarterSharp), 1}}, -0.25, "a quarter-tone flat"},
      // 0.45 and -0.45 are 0.1 apart across the boundary: their mean is the boundary itself.
      {{{static_cast<float>(440 * std::pow(2.0, 0.45 / 12)), 1},
        {static_cast<float>(440 * std::pow(2.0, -0.45 / 12)), 1}},
       0.5,
       "either side of the half-semitone"},
      {{}, 0, "no peaks"},
  };
  for (const Case& c : cases) {
    const double got = tuningOffset(c.peaks);
    const double d = std::remainder(got - c.want, 1.0);  // +0.5 and -0.5 are the same offset
    EXPECT_NEAR(d, 0, 1e-3) << c.what << ": " << got;
  }
}

TEST(AddPeaks, NearestPitchClassAfterTuningWeightedByDistance) {
  const float sharp = static_cast<float>(440 * std::pow(2.0, 0.3 / 12));  // A, 30 cents sharp
  Chroma c;
  addPeaks(std::vector<SpectralPeak>{{sharp, 1}}, 0, c);
  EXPECT_EQ(strongest(c.pc), 9);
  EXPECT_NEAR(c.pc[9], std::pow(std::cos(std::numbers::pi * 0.3), 2), 1e-5);
  Chroma tuned;
  addPeaks(std::vector<SpectralPeak>{{sharp, 1}, {100, 1}}, 0.3, tuned);
  EXPECT_NEAR(tuned.pc[9], 1, 1e-5) << "the tuning brings the peak onto A";
  // 100 Hz is 0.35 above G2 without the tuning and 0.05 above it with: weight cos^2(0.05 pi),
  // halved as it lies in the bass register.
  EXPECT_NEAR(tuned.pc[7], KEY_BASS_WEIGHT * std::pow(std::cos(std::numbers::pi * 0.05), 2), 1e-4);
  EXPECT_EQ(tuned.pc[8], 0);
}

TEST(ChromaOf, ChordProgressionsLightTheirScale) {
  // C major comped as I-IV-V-I, tuned 35 cents sharp: the tuning is found and the seven
  // notes of the scale hold nearly all the weight.
  testing::Progression p{
      .tonic = 0, .degrees = {1, 4, 5, 1}, .seconds = 12, .rate = 22050, .cents = 35};
  const std::vector<float> x = decimateBy4(testing::chordProgression(p));
  const Chroma c = chromaOf(x);
  EXPECT_NEAR(c.tuning, 0.35, 0.02);
  double inScale = 0, total = 0;
  for (const int pc : {0, 2, 4, 5, 7, 9, 11}) inScale += c.pc[pc];
  for (const double v : c.pc) total += v;
  EXPECT_GT(inScale / total, 0.95);
  EXPECT_GT(c.tonal, 0.3);
  EXPECT_EQ(c.frames.size(), (x.size() - KEY_FFT_N) / KEY_HOP + 1);
}

TEST(ChromaOf, NoiseHasLittleTonalShare) {
  std::vector<float> x(static_cast<std::size_t>(10 * KEY_SR));
  std::uint32_t seed = 5;
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>((seed >> 8) / double(1 << 24) - 0.5);
  }
  EXPECT_LT(chromaOf(x).tonal, 0.1);
  const Chroma silent = chromaOf(std::vector<float>(1000, 0.0f));
  EXPECT_EQ(silent.frames.size(), 1u) << "a short signal still makes one zero-padded frame";
  EXPECT_EQ(silent.tonal, 0);
}

}  // namespace
}  // namespace tovanel
