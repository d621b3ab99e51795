// Logarithmic triangular filterbank, twelve bands to the octave: each triangle rises from the
// previous centre bin to its own and falls to the next, unnormalised.
#include "filterbank.hpp"

#include <cmath>

#include "constants.hpp"

namespace tovanel {

std::vector<int> filterbankCentres(int fftN, double sr, int perOctave, double fMin, double fMax) {
  const int bins = fftN / 2 + 1;
  const double binHz = sr / fftN;
  const double stepUp = std::pow(2.0, 1.0 / perOctave);
  std::vector<int> centres;
  for (double f = fMin; f <= fMax; f *= stepUp) {
    const double b = roundHalfUp(f / binHz);
    if (b >= 1 && b < bins && (centres.empty() || b > centres.back()))
      centres.push_back(static_cast<int>(b));
  }
  return centres;
}

std::vector<BandFilter> logFilterbank(int fftN, double sr, int perOctave, double fMin,
                                      double fMax) {
  const double binHz = sr / fftN;
  const std::vector<int> c = filterbankCentres(fftN, sr, perOctave, fMin, fMax);
  std::vector<BandFilter> bands;
  for (std::size_t i = 1; i + 1 < c.size(); ++i) {
    const int lo = c[i - 1], mid = c[i], hi = c[i + 1];
    BandFilter band;
    band.start = lo;
    band.hz = mid * binHz;
    band.w.reserve(hi - lo + 1);
    for (int k = lo; k <= hi; ++k) {
      double w;
      if (k <= mid)
        w = mid == lo ? 1.0 : static_cast<double>(k - lo) / (mid - lo);
      else
        w = hi == mid ? 1.0 : static_cast<double>(hi - k) / (hi - mid);
      band.w.push_back(static_cast<float>(w));
    }
    bands.push_back(std::move(band));
  }
  return bands;
}

}  // namespace tovanel
