// Synthetic test signals: click tracks at known tempos.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tovanel::testing {

struct ClickTrack {
  double bpm = 120;
  double seconds = 30;
  double rate = 44100;
  double firstBeat = 0.1;  // seconds
  int accentEvery = 4;     // beats; the accented beat gets a low kick
  int accentOffset = 0;    // which beat of the bar is accented
};

// A short high click on every beat and a low 60 Hz kick on the accented ones.
inline std::vector<float> clickTrack(const ClickTrack& c) {
  std::vector<float> x(static_cast<std::size_t>(c.seconds * c.rate), 0.0f);
  const double period = 60.0 / c.bpm;
  std::uint32_t noise = 12345;
  for (long beat = 0;; ++beat) {
    const double at = c.firstBeat + beat * period;
    if (at >= c.seconds) break;
    const auto start = static_cast<std::size_t>(at * c.rate);
    const bool accent = (beat - c.accentOffset) % c.accentEvery == 0;
    const auto len = static_cast<std::size_t>(0.08 * c.rate);
    for (std::size_t i = 0; i < len && start + i < x.size(); ++i) {
      const double t = i / c.rate;
      noise = noise * 1664525u + 1013904223u;
      const double white = (static_cast<double>(noise >> 8) / (1 << 24)) * 2 - 1;
      double v = 0.3 * white * std::exp(-t * 200);
      if (accent) v += 0.8 * std::sin(2 * std::numbers::pi * 60 * t) * std::exp(-t * 30);
      x[start + i] += static_cast<float>(v);
    }
  }
  return x;
}

// The same clicks and kicks at the given beat times (seconds), beat 0, 4, 8, ... accented.
inline std::vector<float> clicksAt(const std::vector<double>& beats, double seconds,
                                   double rate = 22050) {
  std::vector<float> x(static_cast<std::size_t>(seconds * rate), 0.0f);
  std::uint32_t noise = 12345;
  for (std::size_t beat = 0; beat < beats.size(); ++beat) {
    const auto start = static_cast<std::size_t>(beats[beat] * rate);
    const auto len = static_cast<std::size_t>(0.08 * rate);
    for (std::size_t i = 0; i < len && start + i < x.size(); ++i) {
      const double t = i / rate;
      noise = noise * 1664525u + 1013904223u;
      const double white = (static_cast<double>(noise >> 8) / (1 << 24)) * 2 - 1;
      double v = 0.3 * white * std::exp(-t * 200);
      if (beat % 4 == 0) v += 0.8 * std::sin(2 * std::numbers::pi * 60 * t) * std::exp(-t * 30);
      x[start + i] += static_cast<float>(v);
    }
  }
  return x;
}

// Beat times from `first` on whose tempo goes from `fromBpm` to `toBpm` evenly over the
// beats: `count` beats.
inline std::vector<double> rampBeats(double first, double fromBpm, double toBpm, int count) {
  std::vector<double> t{first};
  for (int i = 1; i < count; ++i) {
    const double bpm = fromBpm + (toBpm - fromBpm) * (i - 1) / (count - 2);
    t.push_back(t.back() + 60 / bpm);
  }
  return t;
}

}  // namespace tovanel::testing
