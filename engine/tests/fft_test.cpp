#include "fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tovanel {
namespace {

TEST(Fft, ImpulseAtZeroIsFlat) {
  const FFT fft(16);
  std::vector<double> re(16, 0.0), im(16, 0.0);
  re[0] = 1;
  fft.forward(re, im);
  for (int k = 0; k < 16; ++k) {
    EXPECT_DOUBLE_EQ(re[k], 1.0) << "bin " << k;
    EXPECT_DOUBLE_EQ(im[k], 0.0) << "bin " << k;
  }
}

TEST(Fft, MatchesDirectTransformAndInverts) {
  for (const int n : {2, 8, 1024}) {
    std::mt19937 rng(n);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<double> re(n), im(n);
    for (int i = 0; i < n; ++i) re[i] = d(rng), im[i] = d(rng);
    const auto re0 = re, im0 = im;
    const FFT fft(n);
    fft.forward(re, im);
    for (const int k : {0, 1, n / 2, n - 1}) {  // X[k] = sum x[j] e^(-2 pi i j k / n)
      double sr = 0, si = 0;
      for (int j = 0; j < n; ++j) {
        const double a = -2 * M_PI * j * k / n;
        sr += re0[j] * std::cos(a) - im0[j] * std::sin(a);
        si += re0[j] * std::sin(a) + im0[j] * std::cos(a);
      }
      EXPECT_NEAR(re[k], sr, 1e-9) << "n " << n << " bin " << k;
      EXPECT_NEAR(im[k], si, 1e-9) << "n " << n << " bin " << k;
    }
    fft.inverse(re, im);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(re[i], re0[i], 1e-12) << "n " << n << " at " << i;
      EXPECT_NEAR(im[i], im0[i], 1e-12) << "n " << n << " at " << i;
    }
  }
}

TEST(Fft, RevBits) {
  struct Case {
    std::uint32_t x;
    int bits;
    std::uint32_t want;
  };
  for (const Case c : {Case{1, 10, 512}, Case{6, 3, 3}, Case{0, 8, 0}, Case{1, 1, 1},
                       Case{0b1011, 4, 0b1101}, Case{0xFF, 4, 0xF}}) {
    EXPECT_EQ(revBits(c.x, c.bits), c.want) << "revBits(" << c.x << ", " << c.bits << ")";
  }
}

}  // namespace
}  // namespace tovanel
