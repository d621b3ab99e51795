// SuperFlux onset detection (Boeck & Widmer, 2013): log-compressed band magnitudes, and the
// positive difference against the previous frame after a maximum filter across three bands, so
// vibrato and glissando do not read as attacks.
#include "onset.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "constants.hpp"
#include "fft.hpp"
#include "filterbank.hpp"

namespace tovanel {

OnsetEnvelope onsetEnvelope(std::span<const float> x, double sr) {
  return onsetEnvelope(
      x.size(),
      [x](std::size_t first, std::span<float> out) {
        std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(first), out.size(), out.begin());
      },
      sr);
}

OnsetEnvelope onsetEnvelope(std::size_t len, const SampleSource& source, double sr) {
  std::vector<double> window(FFT_N);
  for (int i = 0; i < FFT_N; ++i)
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / FFT_N);

  const auto bands = logFilterbank(FFT_N, sr, 12, 30, std::min(11000.0, sr / 2 - 100));
  const int nb = static_cast<int>(bands.size());
  int lowCount = 0;
  while (lowCount < nb && bands[lowCount].hz < 220) ++lowCount;

  const std::size_t frames = len >= static_cast<std::size_t>(FFT_N) ? (len - FFT_N) / HOP + 1 : 1;
  OnsetEnvelope env;
  env.fps = sr / HOP;
  env.odf.assign(frames, 0.0f);
  env.low.assign(frames, 0.0f);

  const FFT fft(FFT_N);
  std::vector<double> re(FFT_N), im(FFT_N);
  std::vector<double> cur(nb), prev(nb, 0.0);
  int lastBin = 0;
  for (const BandFilter& band : bands)
    lastBin = std::max(lastBin, band.start + static_cast<int>(band.w.size()) - 1);
  std::vector<double> mag(lastBin + 1);
  // A window of the signal holding many frames, zero past its end; refilled when a frame runs
  // past it, keeping the part the next frames overlap.
  constexpr std::size_t kChunk = 64 * HOP + FFT_N;
  std::vector<float> buf(kChunk, 0.0f);
  std::size_t bufStart = 0, bufEnd = 0;  // signal positions held in buf
  float peak = 0;
  const auto fill = [&](std::size_t from) {
    const std::size_t keep = bufEnd > from ? bufEnd - from : 0;
    std::copy(buf.begin() + static_cast<std::ptrdiff_t>(kChunk - keep), buf.end(), buf.begin());
    const std::size_t first = from + keep;
    const std::size_t n = first < len ? std::min(kChunk - keep, len - first) : 0;
    const std::span<float> fresh(buf.data() + keep, kChunk - keep);
    source(first, fresh.first(n));
    std::fill(fresh.begin() + static_cast<std::ptrdiff_t>(n), fresh.end(), 0.0f);
    float top = peak;  // a local keeps the running maximum in a register
    for (const float v : fresh.first(n)) {
      const float a = std::fabs(v);
      top = a > top ? a : top;
    }
    peak = top;
    bufStart = from;
    bufEnd = from + kChunk;
  };
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t at = f * HOP;
    if (f == 0 || at + FFT_N > bufEnd) fill(at);
    const float* frame = buf.data() + (at - bufStart);
    fft.forwardWindowed(std::span<const float>(frame, FFT_N), window, re, im);
    // Each bin feeds two bands: take its magnitude once.
    for (int k = 0; k <= lastBin; ++k) mag[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
    for (int b = 0; b < nb; ++b) {
      const BandFilter& band = bands[b];
      double s = 0;
      for (std::size_t k = 0; k < band.w.size(); ++k) s += band.w[k] * mag[band.start + k];
      cur[b] = std::log(1 + 15 * s);
    }
    if (f > 0) {
      double sum = 0, lowSum = 0;
      for (int b = 0; b < nb; ++b) {
        const double m = std::max({prev[b > 0 ? b - 1 : b], prev[b], prev[b + 1 < nb ? b + 1 : b]});
        const double d = cur[b] - m;
        if (d > 0) {
          sum += d;
          if (b < lowCount) lowSum += d;
        }
      }
      env.odf[f] = static_cast<float>(sum);
      env.low[f] = static_cast<float>(lowSum);
    }
    std::swap(cur, prev);
  }
  // Samples the frames never reach still count for the level.
  while (bufEnd < len) fill(bufEnd - FFT_N);
  env.peak = peak;
  return env;
}

std::vector<float> normalize(std::span<const float> e, double fps) {
  const std::size_t n = e.size();
  const std::size_t wd = static_cast<std::size_t>(std::max(1.0, roundHalfUp(fps)));
  std::vector<double> prefix(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + e[i];
  std::vector<float> out(n, 0.0f);
  double sumSq = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t a = i > wd ? i - wd : 0;
    const std::size_t b = std::min(n, i + wd + 1);
    const double mean = (prefix[b] - prefix[a]) / static_cast<double>(b - a);
    const double v = e[i] - mean;
    out[i] = v > 0 ? static_cast<float>(v) : 0.0f;
    sumSq += static_cast<double>(out[i]) * out[i];
  }
  const double rms = std::sqrt(sumSq / static_cast<double>(n > 0 ? n : 1));
  if (rms > 0)
    for (float& v : out) v = static_cast<float>(v / rms);
  return out;
}

}  // namespace tovanel
