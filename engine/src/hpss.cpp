// Harmonic and percussive separation by median filtering. Drums in produced music are loud and
// struck on every beat; in a transform long enough to resolve the bass they blur into peaks of
// their own (the kick's body, the snare's ring) and their broadband energy hides the notes.
// With 46 ms frames a hit lasts a few frames and a held note many, so the median across time
// keeps the notes and the median across frequency keeps the hits, and the ratio of the two
// decides how much of each bin is kept.
#include "hpss.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "chroma.hpp"
#include "fft.hpp"

namespace tovanel {

void movingMedian(std::span<const float> in, int width, std::span<float> out) {
  const int n = static_cast<int>(in.size());
  const int half = width / 2;
  // The window kept sorted by hand: at a few dozen values, shifting beats any tree.
  std::vector<float> window(static_cast<std::size_t>(width) + 1);
  int size = 0;
  const auto add = [&](float v) {
    int i = size++;
    for (; i > 0 && window[i - 1] > v; --i) window[i] = window[i - 1];
    window[i] = v;
  };
  const auto remove = [&](float v) {
    int i = 0;
    while (i < size - 1 && window[i] != v) ++i;
    for (--size; i < size; ++i) window[i] = window[i + 1];
  };
  for (int i = 0; i < std::min(n, half); ++i) add(in[i]);
  for (int i = 0; i < n; ++i) {
    if (i + half < n) add(in[i + half]);
    if (i - half - 1 >= 0) remove(in[i - half - 1]);
    out[i] = window[size / 2];
  }
}

std::vector<float> harmonicPart(std::span<const float> x) {
  constexpr int N = HPSS_N, HOP = HPSS_HOP, BINS = N / 2 + 1;
  // Only the band the key reads is separated; the bins above it are left out of the result.
  constexpr int TOP = std::min(BINS, static_cast<int>(KEY_F_MAX * N / KEY_SR) + HPSS_FREQ / 2 + 1);
  std::vector<float> out(x.size(), 0.0f);
  if (x.empty()) return out;
  // Frame f covers samples f * HOP - HOP .. + N: every sample lies in exactly two frames, and
  // sine windows on analysis and synthesis add up to one.
  const std::size_t frames = (x.size() + HOP - 1) / HOP + 1;
  std::vector<double> window(N);
  for (int i = 0; i < N; ++i) window[i] = std::sin(std::numbers::pi * (i + 0.5) / N);
  const FFT fft(N);
  std::vector<float> coef(frames * BINS * 2);  // re, im of each frame's bins
  std::vector<float> mag(frames * BINS);
  std::vector<double> re(N), im(N);
  const auto load = [&](std::size_t f, std::vector<double>& dst) {
    const long at = static_cast<long>(f * HOP) - HOP;
    for (int i = 0; i < N; ++i) {
      const long j = at + i;
      dst[i] = j >= 0 && j < static_cast<long>(x.size()) ? x[j] * window[i] : 0.0;
    }
  };
  const auto keep = [&](std::size_t f, int k, double r, double i) {
    coef[(f * BINS + k) * 2] = static_cast<float>(r);
    coef[(f * BINS + k) * 2 + 1] = static_cast<float>(i);
    mag[f * BINS + k] = static_cast<float>(std::sqrt(r * r + i * i));
  };
  // Two real frames per complex transform.
  for (std::size_t f = 0; f < frames; f += 2) {
    load(f, re);
    if (f + 1 < frames)
      load(f + 1, im);
    else
      std::fill(im.begin(), im.end(), 0.0);
    fft.forward(re, im);
    for (int k = 0; k < BINS; ++k) {
      const int j = (N - k) % N;
      keep(f, k, 0.5 * (re[k] + re[j]), 0.5 * (im[k] - im[j]));
      if (f + 1 < frames) keep(f + 1, k, 0.5 * (im[k] + im[j]), 0.5 * (re[j] - re[k]));
    }
  }

  // Medians across time (each bin's row) and across frequency (each frame).
  std::vector<float> across(frames * BINS), row(frames), med(frames);
  for (int k = 0; k < TOP; ++k) {
    for (std::size_t f = 0; f < frames; ++f) row[f] = mag[f * BINS + k];
    movingMedian(row, HPSS_TIME, med);
    for (std::size_t f = 0; f < frames; ++f) across[f * BINS + k] = med[f];
  }
  std::vector<float> percussive(TOP);
  for (std::size_t f = 0; f < frames; ++f) {
    movingMedian(std::span(mag).subspan(f * BINS, TOP), HPSS_FREQ, percussive);
    for (int k = 0; k < BINS; ++k) {
      const double h = k < TOP ? across[f * BINS + k] : 0.0, p = k < TOP ? percussive[k] : 1.0;
      // Not finite only for samples near the float limit; such bins are dropped.
      double m = h * h / (h * h + p * p);
      if (!std::isfinite(m)) m = 0;
      coef[(f * BINS + k) * 2] *= static_cast<float>(m);
      coef[(f * BINS + k) * 2 + 1] *= static_cast<float>(m);
    }
  }

  // Back to samples, two frames per inverse transform: a + i b from the spectra A + i B.
  const auto put = [&](std::size_t f, const std::vector<double>& src) {
    const long at = static_cast<long>(f * HOP) - HOP;
    for (int i = 0; i < N; ++i) {
      const long j = at + i;
      if (j >= 0 && j < static_cast<long>(x.size()))
        out[j] += static_cast<float>(src[i] * window[i]);
    }
  };
  for (std::size_t f = 0; f < frames; f += 2) {
    const bool pair = f + 1 < frames;
    for (int k = 0; k < BINS; ++k) {
      const double ar = coef[(f * BINS + k) * 2], ai = coef[(f * BINS + k) * 2 + 1];
      const double br = pair ? coef[((f + 1) * BINS + k) * 2] : 0.0;
      const double bi = pair ? coef[((f + 1) * BINS + k) * 2 + 1] : 0.0;
      re[k] = ar - bi;
      im[k] = ai + br;
      if (k > 0 && k < N / 2) {  // the mirrored bin: conj(A) + i conj(B)
        re[N - k] = ar + bi;
        im[N - k] = br - ai;
      }
    }
    fft.inverse(re, im);
    put(f, re);
    if (pair) put(f + 1, im);
  }
  return out;
}

}  // namespace tovanel
