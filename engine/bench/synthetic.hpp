// Deterministic test signals for the benchmarks: a drum-like pattern over quiet noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tovanel::bench {

// Kick on every beat, a noise burst (hi-hat) on every off-beat, quiet noise underneath.
inline std::vector<float> drumPattern(double seconds, double sampleRate, double bpm) {
  const auto n = static_cast<std::size_t>(seconds * sampleRate);
  std::vector<float> x(n);
  std::uint32_t seed = 12345;
  const auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / (1u << 24) * 2 - 1;
  };
  const double halfBeat = 30.0 / bpm;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    const double k = std::floor(t / halfBeat);
    const double since = t - k * halfBeat;
    const bool onBeat = static_cast<long>(k) % 2 == 0;
    double v = 0.02 * noise();
    if (onBeat) {
      v += 0.8 * std::exp(-since * 18) * std::sin(2 * std::numbers::pi * 55 * since);
    } else {
      v += 0.4 * std::exp(-since * 60) * noise();
    }
    x[i] = static_cast<float>(v);
  }
  return x;
}

}  // namespace tovanel::bench
