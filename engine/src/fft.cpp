// Iterative radix-2 decimation-in-time FFT (Cooley-Tukey). The inverse reuses the forward
// butterflies by swapping the real and imaginary arrays, so one twiddle table serves both.
#include "fft.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  double* const r = re.data();
  double* const m = im.data();
  const double* const c = cosT_.data();
  const double* const sn = sinT_.data();
  for (int s = 2; s <= n; s *= 2) {
    const int half = s / 2;
    const int stride = n / s;
    // Every butterfly of a stage is independent, so the order in which they run does not change
    // a bit of the result: short blocks run twiddle by twiddle, long ones block by block.
    const auto butterfly = [r, m, c, sn, half](int j, int k) {
      const int l = j + half;
      const double tRe = r[l] * c[k] + m[l] * sn[k];
      const double tIm = m[l] * c[k] - r[l] * sn[k];
      r[l] = r[j] - tRe;
      m[l] = m[j] - tIm;
      r[j] = r[j] + tRe;
      m[j] = m[j] + tIm;
    };
    if (half < 16) {
      for (int off = 0; off < half; ++off)
        for (int b = 0; b < n; b += s) butterfly(b + off, off * stride);
    } else {
      for (int b = 0; b < n; b += s) {
        int j = b, k = 0;
#if defined(__SSE2__)
        // Two butterflies at a time; each lane does exactly the scalar operations.
        for (; j + 1 < b + half; j += 2, k += 2 * stride) {
          const int l = j + half;
          const __m128d wc = _mm_set_pd(c[k + stride], c[k]);
          const __m128d ws = _mm_set_pd(sn[k + stride], sn[k]);
          const __m128d rl = _mm_loadu_pd(r + l), ml = _mm_loadu_pd(m + l);
          const __m128d rj = _mm_loadu_pd(r + j), mj = _mm_loadu_pd(m + j);
          const __m128d tRe = _mm_add_pd(_mm_mul_pd(rl, wc), _mm_mul_pd(ml, ws));
          const __m128d tIm = _mm_sub_pd(_mm_mul_pd(ml, wc), _mm_mul_pd(rl, ws));
          _mm_storeu_pd(r + l, _mm_sub_pd(rj, tRe));
          _mm_storeu_pd(m + l, _mm_sub_pd(mj, tIm));
          _mm_storeu_pd(r + j, _mm_add_pd(rj, tRe));
          _mm_storeu_pd(m + j, _mm_add_pd(mj, tIm));
        }
#endif
        for (; j < b + half; ++j, k += stride) butterfly(j, k);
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
