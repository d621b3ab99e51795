// The analysed stretch: at most the 300 most energetic seconds of the signal at the working rate.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tovanel {

// Peak level (-80 dBFS) at or below which a stretch counts as silence: above the dither of
// 16-bit audio, far below anything audible.
inline constexpr float SILENCE_PEAK = 1e-4f;

// What the stages read, at the working rate.
struct Stretch {
  std::span<const float> samples;  // the stretch
  std::size_t start = 0;           // first sample of the stretch in the whole signal
  std::size_t length = 0;          // samples.size()
  std::span<const float> opening;  // the first seconds of the whole signal (OPENING_SECONDS)

  // Samples first, first + 1, ... of the stretch.
  void read(std::size_t first, std::span<float> out) const;
  std::span<const float> view() const { return samples; }
};

// Energy of one block: the sum of its squared samples.
double blockEnergy(std::span<const float> block);

// Index of the first block of the earliest window of `window` consecutive blocks whose energy
// sum is strictly the greatest.
std::size_t loudestWindow(const std::vector<double>& blockEnergy, std::size_t window);

// The analysed stretch of a signal already at the working rate (within 1 Hz of it), as views of x.
Stretch analysedStretch(std::span<const float> x, double sr);

}  // namespace tovanel
