// Pitch-class profile from spectral peaks. A long transform (1.49 s at 5512.5 Hz) resolves the
// semitones of the bass, where the notes that anchor a key lie; the peaks of each frame are
// picked and refined by a parabola through their log magnitudes, the tuning of the whole piece
// is the circular mean of where those peaks fall within a semitone, and each peak adds its
// amplitude to the nearest pitch class of the retuned scale. Noise and drums leave few peaks that
// stand out of their neighbourhood, and those land evenly on every pitch class.
#include "chroma.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fft.hpp"

namespace tovanel {

namespace {

constexpr double kBinHz = KEY_SR / KEY_FFT_N;
constexpr int kFloorHalf = 24;        // bins on each side of the neighbourhood mean (16 Hz)
constexpr double kStandOut = 2.5;     // peak over neighbourhood mean
constexpr double kFrameFloor = 1e-3;  // peak over the frame's largest peak (-60 dB)

int binOf(double hz) { return static_cast<int>(std::lround(hz / kBinHz)); }

}  // namespace

void spectralPeaks(std::span<const double> mag, std::vector<SpectralPeak>& out) {
  const int n = static_cast<int>(mag.size());
  const int lo = std::max(2, binOf(KEY_F_MIN));
  const int hi = std::min(n - 3, binOf(KEY_F_MAX));
  if (hi <= lo) return;
  const int from = std::max(0, lo - kFloorHalf), to = std::min(n - 1, hi + kFloorHalf);
  std::vector<double> prefix(to - from + 2, 0.0);
  double top = 0;
  for (int k = from; k <= to; ++k) {
    prefix[k - from + 1] = prefix[k - from] + mag[k];
    if (k >= lo && k <= hi) top = std::max(top, mag[k]);
  }
  if (!(top > 0)) return;
  for (int k = lo; k <= hi; ++k) {
    const double m = mag[k];
    if (!(m > mag[k - 1] && m >= mag[k + 1]) || m < kFrameFloor * top) continue;
    const int a = std::max(from, k - kFloorHalf), b = std::min(to, k + kFloorHalf);
    const double mean = (prefix[b - from + 1] - prefix[a - from]) / (b - a + 1);
    if (m < kStandOut * mean) continue;
    const double l = std::log(mag[k - 1] + 1e-30), c = std::log(m),
                 r = std::log(mag[k + 1] + 1e-30);
    const double den = l - 2 * c + r;
    const double p = den < 0 ? std::clamp(0.5 * (l - r) / den, -0.5, 0.5) : 0.0;
    out.push_back({static_cast<float>((k + p) * kBinHz),
                   static_cast<float>(std::exp(c - 0.25 * (l - r) * p))});
  }
}

double tuningOffset(std::span<const SpectralPeak> peaks) {
  double re = 0, im = 0;
  for (const SpectralPeak& pk : peaks) {
    const double semis = 12 * std::log2(pk.hz / 440.0);
    const double angle = 2 * std::numbers::pi * semis;
    re += pk.amp * std::cos(angle);
    im += pk.amp * std::sin(angle);
  }
  if (re == 0 && im == 0) return 0;
  return std::atan2(im, re) / (2 * std::numbers::pi);
}

void addPeaks(std::span<const SpectralPeak> peaks, double tuning, Chroma& c) {
  for (const SpectralPeak& pk : peaks) {
    const double midi = 69 + 12 * std::log2(pk.hz / 440.0) - tuning;
    // Samples near the float limit overflow the spectrum: such a peak names no note.
    if (!std::isfinite(midi) || !std::isfinite(pk.amp)) continue;
    const double note = std::round(midi);
    const double d = midi - note;
    const double w = (pk.hz < KEY_BASS_MAX ? KEY_BASS_WEIGHT : 1.0) * pk.amp *
                     std::cos(std::numbers::pi * d) * std::cos(std::numbers::pi * d);
    const int pc = static_cast<int>(((static_cast<long>(note) % 12) + 12) % 12);
    c.pc[pc] += w;
  }
}

ChromaFrames::ChromaFrames()
    : fft_(KEY_FFT_N),
      window_(KEY_FFT_N),
      re_(KEY_FFT_N),
      im_(KEY_FFT_N),
      magA_(KEY_FFT_N / 2 + 1),
      magB_(KEY_FFT_N / 2 + 1) {
  for (int i = 0; i < KEY_FFT_N; ++i)
    window_[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / KEY_FFT_N);
}

void ChromaFrames::collect(const std::vector<double>& mag) {
  const std::size_t before = peaks_.size();
  spectralPeaks(mag, peaks_);
  const int lo = binOf(KEY_F_MIN), hi = binOf(KEY_F_MAX);
  for (int k = lo; k <= hi; ++k) magSum_ += mag[k];
  for (std::size_t i = before; i < peaks_.size(); ++i) {
    const int k = binOf(peaks_[i].hz);
    peakSum_ += mag[k - 1] + mag[k] + mag[k + 1];
  }
  frameEnd_.push_back(peaks_.size());
}

void ChromaFrames::add(std::span<const float> x, std::size_t hop) {
  constexpr int N = KEY_FFT_N;
  const std::size_t frames = x.size() > static_cast<std::size_t>(N) ? (x.size() - N) / hop + 1 : 1;
  const auto load = [&](std::size_t f, std::vector<double>& dst) {
    const std::size_t at = f * hop;
    for (int i = 0; i < N; ++i) {
      const std::size_t j = at + i;
      dst[i] = j < x.size() ? x[j] * window_[i] : 0.0;
    }
  };
  // Two real frames per complex transform: one in the real part, the next in the imaginary.
  for (std::size_t f = 0; f < frames; f += 2) {
    load(f, re_);
    if (f + 1 < frames)
      load(f + 1, im_);
    else
      std::fill(im_.begin(), im_.end(), 0.0);
    fft_.forward(re_, im_);
    for (int k = 0; k <= N / 2; ++k) {
      const int j = (N - k) % N;
      const double ar = 0.5 * (re_[k] + re_[j]), ai = 0.5 * (im_[k] - im_[j]);
      const double br = 0.5 * (im_[k] + im_[j]), bi = 0.5 * (re_[j] - re_[k]);
      magA_[k] = std::sqrt(ar * ar + ai * ai);
      magB_[k] = std::sqrt(br * br + bi * bi);
    }
    collect(magA_);
    if (f + 1 < frames) collect(magB_);
  }
}

Chroma ChromaFrames::finish() const {
  Chroma c;
  c.tuning = tuningOffset(peaks_);
  c.tonal = magSum_ > 0 ? std::min(1.0, peakSum_ / magSum_) : 0;
  c.frames.reserve(frameEnd_.size());
  std::size_t begin = 0;
  for (const std::size_t end : frameEnd_) {
    Chroma one;
    addPeaks(std::span(peaks_).subspan(begin, end - begin), c.tuning, one);
    for (int i = 0; i < 12; ++i) c.pc[i] += one.pc[i];
    c.frames.push_back(one.pc);
    begin = end;
  }
  return c;
}

Chroma chromaOf(std::span<const float> x) {
  ChromaFrames frames;
  frames.add(x);
  return frames.finish();
}

}  // namespace tovanel
