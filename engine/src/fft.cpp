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

// Lanes per butterfly group from the third stage on. WebAssembly has 16-byte vectors only: four
// lanes there are two vectors each, and the two-stage pass would hold more of them than the
// processor has registers.
#if defined(__wasm__)
using Group = f64x2;
#else
using Group = f64x4;
#endif
constexpr int kGroup = sizeof(Group) / sizeof(double);

// The butterflies of every stage, on input already in bit-reversed order. Stage `half` reads its
// twiddles from tc/ts[half .. 2 half). Every butterfly of a stage is independent, so running four
// of them side by side changes no bit of the result.
TOVANEL_VECTOR_CLONES
void butterflies(double* r, double* m, const double* tc, const double* ts, int n) {
  if (n == 2) {
    const double c = tc[1], s = ts[1];
    const double tRe = r[1] * c + m[1] * s;
    const double tIm = m[1] * c - r[1] * s;
    r[1] = r[0] - tRe;
    m[1] = m[0] - tIm;
    r[0] = r[0] + tRe;
    m[0] = m[0] + tIm;
    return;
  }
  // Halves 1 and 2 in one pass over each block of four: its values are sorted into the pairs of
  // the first stage, then of the second, while they stay in registers.
  {
    const f64x2 c1 = {tc[1], tc[1]}, s1 = {ts[1], ts[1]};
    const f64x2 c2 = TOVANEL_LOAD(f64x2, tc + 2), s2 = TOVANEL_LOAD(f64x2, ts + 2);
    for (int j = 0; j < n; j += 4) {
      const f64x2 r01 = TOVANEL_LOAD(f64x2, r + j), r23 = TOVANEL_LOAD(f64x2, r + j + 2);
      const f64x2 m01 = TOVANEL_LOAD(f64x2, m + j), m23 = TOVANEL_LOAD(f64x2, m + j + 2);
      // Half 1 pairs (0, 1) and (2, 3).
      f64x2 xr = __builtin_shufflevector(r01, r23, 0, 2),
            yr = __builtin_shufflevector(r01, r23, 1, 3);
      f64x2 xm = __builtin_shufflevector(m01, m23, 0, 2),
            ym = __builtin_shufflevector(m01, m23, 1, 3);
      {
        const f64x2 tRe = yr * c1 + ym * s1;
        const f64x2 tIm = ym * c1 - yr * s1;
        yr = xr - tRe;
        ym = xm - tIm;
        xr = xr + tRe;
        xm = xm + tIm;
      }
      // Half 2 pairs (0, 2) and (1, 3).
      const f64x2 pr = __builtin_shufflevector(xr, yr, 0, 2),
                  qr = __builtin_shufflevector(xr, yr, 1, 3);
      const f64x2 pm = __builtin_shufflevector(xm, ym, 0, 2),
                  qm = __builtin_shufflevector(xm, ym, 1, 3);
      const f64x2 tRe = qr * c2 + qm * s2;
      const f64x2 tIm = qm * c2 - qr * s2;
      TOVANEL_STORE(r + j + 2, pr - tRe);
      TOVANEL_STORE(m + j + 2, pm - tIm);
      TOVANEL_STORE(r + j, pr + tRe);
      TOVANEL_STORE(m + j, pm + tIm);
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
      for (int k = 0; k < half; k += kGroup) {
        double* const ra = r + base + k;
        double* const ma = m + base + k;
        double* const rb = ra + half;
        double* const mb = ma + half;
        double* const rc = rb + half;
        double* const mc = mb + half;
        double* const rd = rc + half;
        double* const md = mc + half;
        Group xa = TOVANEL_LOAD(Group, ra), ya = TOVANEL_LOAD(Group, ma);
        Group xb = TOVANEL_LOAD(Group, rb), yb = TOVANEL_LOAD(Group, mb);
        Group xc = TOVANEL_LOAD(Group, rc), yc = TOVANEL_LOAD(Group, mc);
        Group xd = TOVANEL_LOAD(Group, rd), yd = TOVANEL_LOAD(Group, md);
        {
          const Group wc = TOVANEL_LOAD(Group, c1 + k), ws = TOVANEL_LOAD(Group, s1 + k);
          const Group tRe = xb * wc + yb * ws;
          const Group tIm = yb * wc - xb * ws;
          const Group uRe = xd * wc + yd * ws;
          const Group uIm = yd * wc - xd * ws;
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
          const Group wc = TOVANEL_LOAD(Group, c2 + k), ws = TOVANEL_LOAD(Group, s2 + k);
          const Group tRe = xc * wc + yc * ws;
          const Group tIm = yc * wc - xc * ws;
          TOVANEL_STORE(rc, xa - tRe);
          TOVANEL_STORE(mc, ya - tIm);
          TOVANEL_STORE(ra, xa + tRe);
          TOVANEL_STORE(ma, ya + tIm);
        }
        {
          const Group wc = TOVANEL_LOAD(Group, c2 + half + k);
          const Group ws = TOVANEL_LOAD(Group, s2 + half + k);
          const Group tRe = xd * wc + yd * ws;
          const Group tIm = yd * wc - xd * ws;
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
      for (int k = 0; k < half; k += kGroup) {
        double* const rj = r + b + k;
        double* const mj = m + b + k;
        double* const rl = rj + half;
        double* const ml = mj + half;
        const Group wc = TOVANEL_LOAD(Group, c + k), ws = TOVANEL_LOAD(Group, s + k);
        const Group x = TOVANEL_LOAD(Group, rj), y = TOVANEL_LOAD(Group, mj);
        const Group u = TOVANEL_LOAD(Group, rl), v = TOVANEL_LOAD(Group, ml);
        const Group tRe = u * wc + v * ws;
        const Group tIm = v * wc - u * ws;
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
