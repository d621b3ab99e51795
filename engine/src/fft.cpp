// Iterative radix-2 decimation-in-time FFT (Cooley-Tukey). The inverse reuses the forward
// butterflies by swapping the real and imaginary arrays, so one twiddle table serves both.
#include "fft.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "simd.hpp"

namespace tovanel {

namespace {

using simd::f64x2;
using simd::f64x4;

// The butterflies of every stage, on input already in bit-reversed order. Stage `half` reads its
// twiddles from tc/ts[half .. 2 half). Every butterfly of a stage is independent, so running four
// of them side by side changes no bit of the result.
TOVANEL_VECTOR_CLONES
void butterflies(double* r, double* m, const double* tc, const double* ts, int n) {
  // half 1: one butterfly per block of two.
  {
    const double c = tc[1], s = ts[1];
    for (int j = 0; j < n; j += 2) {
      const int l = j + 1;
      const double tRe = r[l] * c + m[l] * s;
      const double tIm = m[l] * c - r[l] * s;
      r[l] = r[j] - tRe;
      m[l] = m[j] - tIm;
      r[j] = r[j] + tRe;
      m[j] = m[j] + tIm;
    }
  }
  if (n >= 4) {
    // half 2: both butterflies of a block of four at once.
    const f64x2 c = TOVANEL_LOAD(f64x2, tc + 2);
    const f64x2 s = TOVANEL_LOAD(f64x2, ts + 2);
    for (int j = 0; j < n; j += 4) {
      const f64x2 rj = TOVANEL_LOAD(f64x2, r + j), mj = TOVANEL_LOAD(f64x2, m + j);
      const f64x2 rl = TOVANEL_LOAD(f64x2, r + j + 2), ml = TOVANEL_LOAD(f64x2, m + j + 2);
      const f64x2 tRe = rl * c + ml * s;
      const f64x2 tIm = ml * c - rl * s;
      TOVANEL_STORE(r + j + 2, rj - tRe);
      TOVANEL_STORE(m + j + 2, mj - tIm);
      TOVANEL_STORE(r + j, rj + tRe);
      TOVANEL_STORE(m + j, mj + tIm);
    }
  }
  // From half 4 on, two stages in one pass where two remain: a block of 4 half holds the four
  // quarters a, b, c, d; stage half pairs (a, b) and (c, d), stage 2 half then pairs (a, c) and
  // (b, d), each element going through exactly the operations of the two separate stages while
  // it stays in registers.
  int half = 4;
  for (; 2 * half < n; half *= 4) {
    const double* c1 = tc + half;
    const double* s1 = ts + half;
    const double* c2 = tc + 2 * half;
    const double* s2 = ts + 2 * half;
    for (int base = 0; base < n; base += 4 * half) {
      for (int k = 0; k < half; k += 4) {
        double* const ra = r + base + k;
        double* const ma = m + base + k;
        double* const rb = ra + half;
        double* const mb = ma + half;
        double* const rc = rb + half;
        double* const mc = mb + half;
        double* const rd = rc + half;
        double* const md = mc + half;
        f64x4 xa = TOVANEL_LOAD(f64x4, ra), ya = TOVANEL_LOAD(f64x4, ma);
        f64x4 xb = TOVANEL_LOAD(f64x4, rb), yb = TOVANEL_LOAD(f64x4, mb);
        f64x4 xc = TOVANEL_LOAD(f64x4, rc), yc = TOVANEL_LOAD(f64x4, mc);
        f64x4 xd = TOVANEL_LOAD(f64x4, rd), yd = TOVANEL_LOAD(f64x4, md);
        {
          const f64x4 wc = TOVANEL_LOAD(f64x4, c1 + k), ws = TOVANEL_LOAD(f64x4, s1 + k);
          const f64x4 tRe = xb * wc + yb * ws;
          const f64x4 tIm = yb * wc - xb * ws;
          const f64x4 uRe = xd * wc + yd * ws;
          const f64x4 uIm = yd * wc - xd * ws;
          xb = xa - tRe;
          yb = ya - tIm;
          xa = xa + tRe;
          ya = ya + tIm;
          xd = xc - uRe;
          yd = yc - uIm;
          xc = xc + uRe;
          yc = yc + uIm;
        }
        {
          const f64x4 wc = TOVANEL_LOAD(f64x4, c2 + k), ws = TOVANEL_LOAD(f64x4, s2 + k);
          const f64x4 tRe = xc * wc + yc * ws;
          const f64x4 tIm = yc * wc - xc * ws;
          TOVANEL_STORE(rc, xa - tRe);
          TOVANEL_STORE(mc, ya - tIm);
          TOVANEL_STORE(ra, xa + tRe);
          TOVANEL_STORE(ma, ya + tIm);
        }
        {
          const f64x4 wc = TOVANEL_LOAD(f64x4, c2 + half + k);
          const f64x4 ws = TOVANEL_LOAD(f64x4, s2 + half + k);
          const f64x4 tRe = xd * wc + yd * ws;
          const f64x4 tIm = yd * wc - xd * ws;
          TOVANEL_STORE(rd, xb - tRe);
          TOVANEL_STORE(md, yb - tIm);
          TOVANEL_STORE(rb, xb + tRe);
          TOVANEL_STORE(mb, yb + tIm);
        }
      }
    }
  }
  // A last single stage where an odd number remained.
  for (; half < n; half *= 2) {
    const double* c = tc + half;
    const double* s = ts + half;
    for (int b = 0; b < n; b += 2 * half) {
      for (int k = 0; k < half; k += 4) {
        double* const rj = r + b + k;
        double* const mj = m + b + k;
        double* const rl = rj + half;
        double* const ml = mj + half;
        const f64x4 wc = TOVANEL_LOAD(f64x4, c + k), ws = TOVANEL_LOAD(f64x4, s + k);
        const f64x4 x = TOVANEL_LOAD(f64x4, rj), y = TOVANEL_LOAD(f64x4, mj);
        const f64x4 u = TOVANEL_LOAD(f64x4, rl), v = TOVANEL_LOAD(f64x4, ml);
        const f64x4 tRe = u * wc + v * ws;
        const f64x4 tIm = v * wc - u * ws;
        TOVANEL_STORE(rl, x - tRe);
        TOVANEL_STORE(ml, y - tIm);
        TOVANEL_STORE(rj, x + tRe);
        TOVANEL_STORE(mj, y + tIm);
      }
    }
  }
}

}  // namespace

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
      stageCos_(n > 1 ? n : 2),
      stageSin_(n > 1 ? n : 2),
      swapWith_(n) {
  for (int i = 0; i < n; ++i) swapWith_[i] = revBits(static_cast<std::uint32_t>(i), levels_);
  // The twiddle cos(2 pi i / n), sin(2 pi i / n) of table index i = k n / (2 half), laid out
  // stage by stage so that each stage reads its own in order.
  for (int half = 1; half < n; half *= 2) {
    const int stride = n / (2 * half);
    for (int k = 0; k < half; ++k) {
      const int i = k * stride;
      const double a = 2 * std::numbers::pi * i / n;
      stageCos_[half + k] = std::cos(a);
      stageSin_[half + k] = std::sin(a);
    }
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
  if (n > 1) butterflies(re.data(), im.data(), stageCos_.data(), stageSin_.data(), n);
}

void FFT::forwardWindowed(std::span<const float> x, std::span<const double> window,
                          std::span<double> re, std::span<double> im) const {
  // Each product goes straight to its bit-reversed place, so no reordering pass is needed.
  const std::uint32_t* to = swapWith_.data();
  for (int i = 0; i < n_; ++i) {
    re[to[i]] = x[i] * window[i];
    im[i] = 0.0;
  }
  if (n_ > 1) butterflies(re.data(), im.data(), stageCos_.data(), stageSin_.data(), n_);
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
