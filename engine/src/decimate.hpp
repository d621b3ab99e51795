// Rate reduction for the key analysis: two half-band low-pass stages, each halving the rate, so
// 22050 Hz becomes 5512.5 Hz with the band below 2 kHz kept and little folded into it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "onset.hpp"  // SampleSource

namespace tovanel {

// Taps of a half-band low-pass of `length` taps (length = 4m + 3): a sinc cut at a quarter of the
// rate under a Blackman window, scaled to unit gain at 0 Hz. Every other tap but the middle is 0.
std::vector<double> halfBandTaps(int length);

// One halving stage fed block by block: output i is the filtered input at sample 2i, the
// signal taken as zero before its start and after its end.
class HalfBandDecimator {
 public:
  explicit HalfBandDecimator(int length);
  // Appends to out every output whose taps the samples pushed so far cover.
  void push(std::span<const float> in, std::vector<float>& out);
  // Appends the outputs that reach past the last sample (zeros there).
  void finish(std::vector<float>& out);

 private:
  void drain(std::vector<float>& out, std::size_t limit);  // centres below limit only
  int half_;                                               // taps on each side of the middle
  std::vector<double> oddTaps_;  // taps at offsets 1, 3, 5, ... from the middle
  double middle_ = 0;
  std::vector<float> evenIn_, oddIn_;  // the two phases of the samples one drain reads
  // The signal preceded by half_ zeros ("padded"): buf_ holds padded positions from bufStart_ on.
  std::vector<float> buf_;
  std::size_t bufStart_ = 0;
  std::size_t next_ = 0;    // signal position of the next output's centre
  std::size_t pushed_ = 0;  // samples pushed so far
};

// The whole signal at a quarter of its rate: ceil(n / 4) samples. The source form reads the
// signal block by block, in order.
std::vector<float> decimateBy4(std::size_t length, const SampleSource& source);
std::vector<float> decimateBy4(std::span<const float> x);

}  // namespace tovanel
