// Pitch-class profile of a signal at the key analysis rate: spectral peaks, tuning, pitch classes.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "fft.hpp"

namespace tovanel {

inline constexpr double KEY_SR = 22050.0 / 4;  // the working rate after decimateBy4
inline constexpr int KEY_FFT_N = 8192;         // 1.49 s: 0.67 Hz bins, a quarter semitone at 50 Hz
inline constexpr int KEY_HOP = KEY_FFT_N / 2;
inline constexpr double KEY_F_MIN = 50;    // Hz: G1, the lowest bass note counted
inline constexpr double KEY_F_MAX = 2000;  // Hz: below where decimation folds anything back
// The bass register counts half: a bass line plays the chords' roots, louder than any other
// part, and at full weight the roots alone outvote the thirds and fifths that tell a key from
// the one whose scale holds the same roots (C# minor's i-VI-III-VII read as A major).
inline constexpr double KEY_BASS_MAX = 130;  // Hz: up to C3
inline constexpr double KEY_BASS_WEIGHT = 0.5;

struct SpectralPeak {
  float hz = 0;
  float amp = 0;  // magnitude of the windowed transform at the peak
};

// Local maxima of one magnitude spectrum (bins of KEY_SR / KEY_FFT_N Hz) between KEY_F_MIN and
// KEY_F_MAX that stand out from their neighbourhood, at frequencies refined by a parabola through
// the log magnitudes of three bins.
void spectralPeaks(std::span<const double> mag, std::vector<SpectralPeak>& out);

// Deviation of the peaks from equal temperament at A = 440 Hz, in semitones (-0.5 .. 0.5): the
// amplitude-weighted circular mean of their positions within a semitone.
double tuningOffset(std::span<const SpectralPeak> peaks);

struct Chroma {
  std::array<double, 12> pc{};  // every peak, weighted by amplitude; index 0 = C
  double tuning = 0;            // semitones, as tuningOffset
  double tonal = 0;  // share (0..1) of the spectrum's magnitude that lies in the accepted peaks
  std::vector<std::array<double, 12>> frames;  // pc of each frame, KEY_HOP samples apart
};

// Adds each peak to the pitch class nearest to it (after the tuning), weighted by its amplitude
// times cos^2 of its distance in semitones, so mistuned and inharmonic peaks count little, and
// by KEY_BASS_WEIGHT below KEY_BASS_MAX.
void addPeaks(std::span<const SpectralPeak> peaks, double tuning, Chroma& c);

// The pitch-class profile of signals at KEY_SR, from Hann-windowed frames of KEY_FFT_N samples
// KEY_HOP apart. Pieces added one after another count as one signal, with no frame across the
// joins; the tuning is found from all their peaks at the end.
class ChromaFrames {
 public:
  ChromaFrames();
  // A piece shorter than a frame still makes one frame; frames start `hop` samples apart.
  void add(std::span<const float> x, std::size_t hop = KEY_HOP);
  Chroma finish() const;

 private:
  void collect(const std::vector<double>& mag);
  FFT fft_;
  std::vector<double> window_, re_, im_, magA_, magB_;
  std::vector<SpectralPeak> peaks_;
  std::vector<std::size_t> frameEnd_;  // peaks of frame f end at frameEnd_[f]
  double peakSum_ = 0, magSum_ = 0;
};

// The pitch-class profile of one signal.
Chroma chromaOf(std::span<const float> x);

}  // namespace tovanel
