// The analysed stretch: at most the 300 most energetic seconds of the signal at the working rate.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tovanel {

// Peak level (-80 dBFS) at or below which a stretch counts as silence: above the dither of
// 16-bit audio, far below anything audible.
inline constexpr float SILENCE_PEAK = 1e-4f;

struct Stretch {
  std::span<const float> input;  // the caller's samples, never written
  double rate = 0;               // their rate
  std::size_t start = 0;         // first sample of the stretch in the resampled signal
  std::size_t length = 0;        // samples of the stretch at the working rate

  // Samples first, first + 1, ... of the stretch, resampled on the fly when needed.
  void read(std::size_t first, std::span<float> out) const;
  // The stretch as a view of the caller's samples; only when no resampling is needed.
  std::span<const float> view() const { return input.subspan(start, length); }
};

// Index of the first block of the earliest window of `window` consecutive blocks whose energy
// sum is strictly the greatest.
std::size_t loudestWindow(const std::vector<double>& blockEnergy, std::size_t window);

// The analysed stretch of x at the working rate. For a long file the resampled signal is
// produced block by block to find the loudest window; nothing of it is kept.
Stretch analysedStretch(std::span<const float> x, double sr);

}  // namespace tovanel
