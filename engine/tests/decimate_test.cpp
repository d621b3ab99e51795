#include "decimate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tovanel {
namespace {

std::vector<float> sine(double hz, double rate, std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
  return x;
}

double rms(std::span<const float> x) {
  double s = 0;
  for (const float v : x) s += static_cast<double>(v) * v;
  return std::sqrt(s / static_cast<double>(x.size()));
}

TEST(HalfBandTaps, UnitGainSymmetricEveryOtherTapZero) {
  for (const int length : {23, 39}) {
    const std::vector<double> h = halfBandTaps(length);
    ASSERT_EQ(h.size(), static_cast<std::size_t>(length));
    const int half = (length - 1) / 2;
    double sum = 0;
    for (int k = -half; k <= half; ++k) {
      sum += h[k + half];
      EXPECT_NEAR(h[k + half], h[half - k], 1e-15) << "offset " << k;
      if (k != 0 && k % 2 == 0) {
        EXPECT_EQ(h[k + half], 0.0) << "offset " << k;
      }
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_NEAR(h[half], 0.5, 1e-3) << "a half-band filter's middle tap is about one half";
  }
}

TEST(DecimateBy4, LengthIsAQuarterRoundedUp) {
  for (const std::size_t n : {0u, 1u, 3u, 4u, 5u, 8191u, 16384u, 16385u, 100003u})
    EXPECT_EQ(decimateBy4(std::vector<float>(n, 0.25f)).size(), (n + 3) / 4) << n;
}

TEST(DecimateBy4, KeepsTheKeyBandAndRejectsWhatWouldFoldIntoIt) {
  // At 22050 Hz in: tones below 2 kHz pass at unit gain; tones that would land below 2 kHz
  // after the rate falls to 5512.5 Hz are at least 50 dB down.
  struct Case {
    double hz, minGain, maxGain;
  };
  const Case cases[] = {
      {60, 0.99, 1.01}, {440, 0.99, 1.01}, {1500, 0.98, 1.01}, {2000, 0.9, 1.01}, {3600, 0, 3e-3},
      {4500, 0, 3e-3},  {7000, 0, 3e-3},   {9000, 0, 3e-3},    {10500, 0, 3e-3},
  };
  for (const Case& c : cases) {
    const std::vector<float> x = sine(c.hz, 22050, 88200);
    const std::vector<float> y = decimateBy4(x);
    // Away from the edges, where the zeros outside the signal are in reach of the taps.
    const double gain = rms(std::span(y).subspan(200, y.size() - 400)) / rms(x);
    EXPECT_GE(gain, c.minGain) << c.hz << " Hz";
    EXPECT_LE(gain, c.maxGain) << c.hz << " Hz";
  }
}

TEST(DecimateBy4, BlockBoundariesLeaveNoTrace) {
  // The source is read in blocks; every output must equal the filter applied to the whole
  // signal at once, computed here directly from the taps.
  std::vector<float> x(40000);
  std::uint32_t seed = 99;
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>((seed >> 8) / double(1 << 24) - 0.5);
  }
  const std::vector<double> h1 = halfBandTaps(23), h2 = halfBandTaps(39);
  const auto filterHalf = [](const std::vector<float>& in, const std::vector<double>& h) {
    const long half = static_cast<long>(h.size() / 2), n = static_cast<long>(in.size());
    std::vector<float> out;
    for (long c = 0; c < n; c += 2) {
      double acc = 0;
      for (long k = -half; k <= half; ++k)
        if (c + k >= 0 && c + k < n) acc += h[k + half] * in[c + k];
      out.push_back(static_cast<float>(acc));
    }
    return out;
  };
  const std::vector<float> want = filterHalf(filterHalf(x, h1), h2);
  const std::vector<float> got = decimateBy4(x);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6) << "output " << i;
}

}  // namespace
}  // namespace tovanel
