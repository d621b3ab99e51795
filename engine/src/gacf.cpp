// Generalised autocorrelation (Tomic & Klapuri): the inverse transform of |X|^0.5 instead of
// |X|^2, which evens out loud and quiet attacks and sharpens the peaks over lag.
#include "gacf.hpp"

#include <cmath>

#include "fft.hpp"

namespace tovanel {

std::vector<double> gacf(std::span<const float> sig, int maxLag) {
  const std::size_t len = sig.size();
  int n = 1;
  while (static_cast<std::size_t>(n) < 2 * len) n *= 2;
  std::vector<double> re(n, 0.0), im(n, 0.0);
  for (std::size_t i = 0; i < len; ++i) re[i] = sig[i];
  const FFT fft(n);
  fft.forward(re, im);
  for (int k = 0; k < n; ++k) {
    re[k] = std::sqrt(std::sqrt(re[k] * re[k] + im[k] * im[k]));
    im[k] = 0.0;
  }
  fft.inverse(re, im);
  std::vector<double> acf(maxLag + 1, 0.0);
  for (int i = 0; i <= maxLag; ++i) {
    const double pairs = static_cast<double>(len) - i;
    acf[i] = pairs > 0 && i < n ? re[i] / pairs : 0.0;
  }
  return acf;
}

}  // namespace tovanel
