// Iterative radix-2 decimation-in-time FFT (Cooley-Tukey). The inverse reuses the forward
// butterflies by swapping the real and imaginary arrays, so one twiddle table serves both.
#include "fft.hpp"

#include <cmath>
#include <numbers>
#include <utility>

namespace tovanel {

std::uint32_t revBits(std::uint32_t x, int bits) {
  std::uint32_t y = 0;
  for (int i = 0; i < bits; ++i) {
    y = (y << 1) | (x & 1u);
    x >>= 1;
  }
  return y;
}

FFT::FFT(int n)
    : n_(n),
      levels_(static_cast<int>(std::lround(std::log2(static_cast<double>(n))))),
      cosT_(n / 2),
      sinT_(n / 2),
      swapWith_(n) {
  for (int i = 0; i < n; ++i) swapWith_[i] = revBits(static_cast<std::uint32_t>(i), levels_);
  for (int i = 0; i < n / 2; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    cosT_[i] = std::cos(a);
    sinT_[i] = std::sin(a);
  }
}

void FFT::forward(std::span<double> re, std::span<double> im) const {
  const int n = n_;
  for (int i = 0; i < n; ++i) {
    const int j = static_cast<int>(swapWith_[i]);
    if (j > i) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (int s = 2; s <= n; s *= 2) {
    const int half = s / 2;
    const int stride = n / s;
    for (int b = 0; b < n; b += s) {
      for (int j = b, k = 0; j < b + half; ++j, k += stride) {
        const int l = j + half;
        const double tRe = re[l] * cosT_[k] + im[l] * sinT_[k];
        const double tIm = im[l] * cosT_[k] - re[l] * sinT_[k];
        re[l] = re[j] - tRe;
        im[l] = im[j] - tIm;
        re[j] = re[j] + tRe;
        im[j] = im[j] + tIm;
      }
    }
  }
}

void FFT::inverse(std::span<double> re, std::span<double> im) const {
  forward(im, re);
  const double scale = 1.0 / n_;
  for (int i = 0; i < n_; ++i) {
    re[i] *= scale;
    im[i] *= scale;
  }
}

}  // namespace tovanel
