// Rate conversion to the working rate: box average when shrinking by 2 or more, linear
// interpolation otherwise.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tovanel {

// Whether resample(x, srIn, srOut) would hand back x itself.
bool resampleIsIdentity(double srIn, double srOut);

// Output length of resample for an input of n samples.
std::size_t resampledLength(std::size_t n, double srIn, double srOut);

// Output samples first .. first + out.size() - 1 of resample(x, srIn, srOut), written into out.
// Lets a long file be scanned piecewise without holding the whole resampled signal.
void resampleInto(std::span<const float> x, double srIn, double srOut, std::size_t first,
                  std::span<float> out);

// The same output as resampleInto, for a signal that arrives in blocks: each output sample is
// computed, with the same arithmetic, as soon as the input it reads has arrived, and only the few
// input samples later outputs still read are kept.
class BlockResampler {
 public:
  BlockResampler(double srIn, double srOut);
  // Appends to out every output sample that the input pushed so far settles.
  void push(std::span<const float> in, std::vector<float>& out);
  // Appends the outputs that read up to the last input sample: after it, out has received
  // resampledLength(pushed(), srIn, srOut) samples in all.
  void finish(std::vector<float>& out);
  std::size_t pushed() const { return pushed_; }

 private:
  // Index of the last input sample output o reads (before the end of the signal clips it).
  std::size_t lastRead(std::size_t o) const;
  std::size_t firstRead(std::size_t o) const;
  double srIn_, srOut_, ratio_;
  long half_;  // of the averaging box; 0: linear interpolation
  bool identity_;
  std::vector<float> buf_;  // input samples from bufStart_ on
  std::size_t bufStart_ = 0;
  std::size_t pushed_ = 0;
  std::size_t next_ = 0;  // next output sample
};

// The whole resampled signal. When the rates are within 1 Hz the input is returned as is
// (identity: callers check resampleIsIdentity and keep a view instead).
std::vector<float> resample(std::span<const float> x, double srIn, double srOut);

}  // namespace tovanel
