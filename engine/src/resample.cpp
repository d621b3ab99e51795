// Resampling for onset analysis: averaging over about one output step when the rate goes down,
// linear interpolation when it goes up. Onsets need no clean anti-aliasing.
#include "resample.hpp"

#include <algorithm>
#include <cmath>

#include "constants.hpp"

namespace tovanel {

bool resampleIsIdentity(double srIn, double srOut) { return std::abs(srIn - srOut) < 1; }

std::size_t resampledLength(std::size_t n, double srIn, double srOut) {
  if (resampleIsIdentity(srIn, srOut)) return n;
  // n * srOut / srIn rather than n / (srIn / srOut): the rounded ratio would lose the last sample
  // of whole lengths (1.2 s at 48 kHz would come out one sample short of 1.2 s).
  const double len = std::floor(static_cast<double>(n) * srOut / srIn);
  return len > 0 ? static_cast<std::size_t>(len) : 0;
}

void resampleInto(std::span<const float> x, double srIn, double srOut, std::size_t first,
                  std::span<float> out) {
  const std::size_t n = x.size();
  if (resampleIsIdentity(srIn, srOut)) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = x[first + i];
    return;
  }
  const double ratio = srIn / srOut;
  const long h = ratio > 1.5 ? static_cast<long>(std::floor(ratio / 2)) : 0;
  for (std::size_t o = 0; o < out.size(); ++o) {
    const double pos = static_cast<double>(first + o) * ratio;
    if (h == 0) {
      // pos >= 0, so truncation is the floor.
      const auto i0 = std::min(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(pos)), n - 1);
      const double f = pos - static_cast<double>(i0);
      const double a = std::isnan(x[i0]) ? 0.0 : static_cast<double>(x[i0]);
      const double b = i0 + 1 < n ? static_cast<double>(x[i0 + 1]) : a;
      out[o] = static_cast<float>(a + (b - a) * f);
    } else {
      const long c = static_cast<long>(pos + 0.5);  // pos >= 0: the nearest, halves upward
      const long lo = std::max(0L, c - h);
      const long hi = std::min(static_cast<long>(n) - 1, c + h);
      double sum = 0;
      for (long k = lo; k <= hi; ++k) sum += x[k];
      out[o] = hi >= lo ? static_cast<float>(sum / static_cast<double>(hi - lo + 1)) : 0.0f;
    }
  }
}

std::vector<float> resample(std::span<const float> x, double srIn, double srOut) {
  std::vector<float> out(resampledLength(x.size(), srIn, srOut));
  resampleInto(x, srIn, srOut, 0, out);
  return out;
}

}  // namespace tovanel
