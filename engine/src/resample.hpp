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

// The whole resampled signal. When the rates are within 1 Hz the input is returned as is
// (identity: callers check resampleIsIdentity and keep a view instead).
std::vector<float> resample(std::span<const float> x, double srIn, double srOut);

}  // namespace tovanel
