// Synthetic test signals in a known key: a chord progression comped on every beat by a
// piano-like voice (six decaying harmonics) over a bass line on the chords' roots.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

namespace tovanel::testing {

struct Progression {
  int tonic = 0;  // pitch class, C = 0
  bool minor = false;
  std::vector<int> degrees = {1, 4, 5, 1};  // scale degree of each bar's chord
  double bpm = 100;
  double seconds = 20;
  double rate = 44100;
  double cents = 0;  // tuning away from A = 440 Hz
};

// Degrees 1..7 as semitones above the tonic: major, or natural minor.
inline int scaleStep(bool minor, int degree) {
  static constexpr int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
  static constexpr int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
  const int d = degree - 1;
  return (minor ? kMinor : kMajor)[d % 7] + 12 * (d / 7);
}

// The triad on a degree; in minor the dominant is major (the raised leading tone).
inline std::vector<int> triadOn(const Progression& p, int degree) {
  std::vector<int> notes = {scaleStep(p.minor, degree), scaleStep(p.minor, degree + 2),
                            scaleStep(p.minor, degree + 4)};
  if (p.minor && degree == 5) notes[1] += 1;
  return notes;
}

inline void addNote(std::vector<float>& x, double rate, double at, double length, double midi,
                    double cents, double level) {
  const double hz = 440 * std::pow(2.0, (midi - 69 + cents / 100) / 12);
  const auto start = static_cast<std::size_t>(at * rate);
  const auto n = static_cast<std::size_t>(length * rate);
  for (std::size_t i = 0; i < n && start + i < x.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double env =
        std::exp(-t * 2.5) * std::min(1.0, t * 200) * std::min(1.0, (length - t) * 50);
    double v = 0;
    for (int h = 1; h <= 6 && h * hz < rate / 2; ++h)
      v += std::sin(2 * std::numbers::pi * h * hz * t) / (h * h);
    x[start + i] += static_cast<float>(level * env * v);
  }
}

// Four beats per chord; chord tones around middle C, the root two octaves lower.
inline std::vector<float> chordProgression(const Progression& p) {
  std::vector<float> x(static_cast<std::size_t>(p.seconds * p.rate), 0.0f);
  const double beat = 60 / p.bpm;
  for (int b = 0; b * beat < p.seconds; ++b) {
    const int degree = p.degrees[(b / 4) % p.degrees.size()];
    const std::vector<int> triad = triadOn(p, degree);
    const double at = b * beat;
    const int base = 60 + p.tonic;  // the tonic at or above middle C
    for (const int step : triad) addNote(x, p.rate, at, beat, base + step, p.cents, 0.12);
    if (b % 2 == 0) addNote(x, p.rate, at, 2 * beat, base - 24 + triad[0], p.cents, 0.3);
  }
  return x;
}

}  // namespace tovanel::testing
