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

// One radix-2 butterfly on any lanes: (x, y) and (u, v) become x +- t and y +- t for the twiddled
// t = (u + i v)(c - i s). Lane by lane, the same operations in the same order as one alone.
template <class V>
inline void butterfly(V& xr, V& xm, V& ur, V& um, V c, V s) {
  const V tRe = ur * c + um * s;
  const V tIm = um * c - ur * s;
  ur = xr - tRe;
  um = xm - tIm;
  xr = xr + tRe;
  xm = xm + tIm;
}

// The butterflies of every stage, on input already in bit-reversed order. Stage `half` reads its
// twiddles from tc/ts[half .. 2 half). Every butterfly of a stage is independent, so running
// them side by side in lanes changes no bit of the result.
template <class L>
inline void butterfliesWith(double* r, double* m, const double* tc, const double* ts, int n) {
  using V = typename L::F64;
  constexpr int W = L::W;
  if (n == 2) {
    butterfly(r[0], m[0], r[1], m[1], tc[1], ts[1]);
    return;
  }
  // Halves 1 and 2 in one pass over each block of four, in pairs of lanes: its values are sorted
  // into the pairs of the first stage, then of the second, while they stay in registers.
  {
    const f64x2 c1 = {tc[1], tc[1]}, s1 = {ts[1], ts[1]};
    const f64x2 c2 = simd::load<f64x2>(tc + 2), s2 = simd::load<f64x2>(ts + 2);
    for (int j = 0; j < n; j += 4) {
      const f64x2 r01 = simd::load<f64x2>(r + j), r23 = simd::load<f64x2>(r + j + 2);
      const f64x2 m01 = simd::load<f64x2>(m + j), m23 = simd::load<f64x2>(m + j + 2);
      // Half 1 pairs (0, 1) and (2, 3).
      f64x2 xr = __builtin_shufflevector(r01, r23, 0, 2),
            yr = __builtin_shufflevector(r01, r23, 1, 3);
      f64x2 xm = __builtin_shufflevector(m01, m23, 0, 2),
            ym = __builtin_shufflevector(m01, m23, 1, 3);
      butterfly(xr, xm, yr, ym, c1, s1);
      // Half 2 pairs (0, 2) and (1, 3).
      f64x2 pr = __builtin_shufflevector(xr, yr, 0, 2), qr = __builtin_shufflevector(xr, yr, 1, 3);
      f64x2 pm = __builtin_shufflevector(xm, ym, 0, 2), qm = __builtin_shufflevector(xm, ym, 1, 3);
      butterfly(pr, pm, qr, qm, c2, s2);
      simd::store(r + j + 2, qr);
      simd::store(m + j + 2, qm);
      simd::store(r + j, pr);
      simd::store(m + j, pm);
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
      for (int k = 0; k < half; k += W) {
        double* const ra = r + base + k;
        double* const ma = m + base + k;
        double* const rb = ra + half;
        double* const mb = ma + half;
        double* const rc = rb + half;
        double* const mc = mb + half;
        double* const rd = rc + half;
        double* const md = mc + half;
        V xa = L::load(ra), ya = L::load(ma);
        V xb = L::load(rb), yb = L::load(mb);
        V xc = L::load(rc), yc = L::load(mc);
        V xd = L::load(rd), yd = L::load(md);
        const V wc1 = L::load(c1 + k), ws1 = L::load(s1 + k);
        butterfly(xa, ya, xb, yb, wc1, ws1);
        butterfly(xc, yc, xd, yd, wc1, ws1);
        // Each pair of the second stage is stored as soon as it is done, freeing its registers.
        butterfly(xa, ya, xc, yc, L::load(c2 + k), L::load(s2 + k));
        L::store(rc, xc);
        L::store(mc, yc);
        L::store(ra, xa);
        L::store(ma, ya);
        butterfly(xb, yb, xd, yd, L::load(c2 + half + k), L::load(s2 + half + k));
        L::store(rd, xd);
        L::store(md, yd);
        L::store(rb, xb);
        L::store(mb, yb);
      }
    }
  }
  // A last single stage where an odd number remained.
  for (; half < n; half *= 2) {
    const double* c = tc + half;
    const double* s = ts + half;
    for (int b = 0; b < n; b += 2 * half) {
      for (int k = 0; k < half; k += W) {
        double* const rj = r + b + k;
        double* const mj = m + b + k;
        double* const rl = rj + half;
        double* const ml = mj + half;
        V x = L::load(rj), y = L::load(mj);
        V u = L::load(rl), v = L::load(ml);
        butterfly(x, y, u, v, L::load(c + k), L::load(s + k));
        L::store(rl, u);
        L::store(ml, v);
        L::store(rj, x);
        L::store(mj, y);
      }
    }
  }
}

void butterflies(double* r, double* m, const double* tc, const double* ts, int n) {
  simd::run([](auto lanes, auto... a) { butterfliesWith<decltype(lanes)>(a...); }, r, m, tc, ts, n);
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
