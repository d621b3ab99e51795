// Iterative radix-2 decimation-in-time FFT with precomputed twiddle tables.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tovanel {

std::uint32_t revBits(std::uint32_t x, int bits);

class FFT {
 public:
  explicit FFT(int n);  // n: a power of two
  int size() const { return n_; }
  // Unscaled forward transform, in place.
  void forward(std::span<double> re, std::span<double> im) const;
  // The forward transform of x[i] * window[i] (imaginary parts zero), into re and im; x and
  // window hold size() values.
  void forwardWindowed(std::span<const float> x, std::span<const double> window,
                       std::span<double> re, std::span<double> im) const;
  // Inverse transform scaled by 1/n, in place: forward followed by inverse is the identity.
  void inverse(std::span<double> re, std::span<double> im) const;

 private:
  int n_;
  int levels_;
  // cos and sin of 2 pi i / n for the twiddles of each stage: those of the stage whose
  // butterflies span `half` start at index half.
  std::vector<double> stageCos_;
  std::vector<double> stageSin_;
  std::vector<std::uint32_t> swapWith_;  // revBits(i, levels), computed once
};

}  // namespace tovanel
