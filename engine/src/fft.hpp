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
  // Inverse transform scaled by 1/n, in place: forward followed by inverse is the identity.
  void inverse(std::span<double> re, std::span<double> im) const;

 private:
  int n_;
  int levels_;
  std::vector<double> cosT_;
  std::vector<double> sinT_;
  std::vector<std::uint32_t> swapWith_;  // revBits(i, levels), computed once
};

}  // namespace tovanel
