// Choice of the analysed stretch: the middle of a track tells more than its intro, so a long file
// is analysed on its 300 most energetic one-second blocks in a row.
#include "stretch.hpp"

#include <algorithm>

#include "constants.hpp"
#include "resample.hpp"

namespace tovanel {

std::size_t loudestWindow(const std::vector<double>& blockEnergy, std::size_t window) {
  if (blockEnergy.size() < window) return 0;
  double sum = 0;
  for (std::size_t b = 0; b < window; ++b) sum += blockEnergy[b];
  double best = sum;
  std::size_t bestStart = 0;
  for (std::size_t w = 1; w + window <= blockEnergy.size(); ++w) {
    sum += blockEnergy[w + window - 1] - blockEnergy[w - 1];
    if (sum > best) {
      best = sum;
      bestStart = w;
    }
  }
  return bestStart;
}

void Stretch::read(std::size_t first, std::span<float> out) const {
  if (resampleIsIdentity(rate, SR))
    std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(start + first), out.size(),
                out.begin());
  else
    resampleInto(input, rate, SR, start + first, out);
}

Stretch analysedStretch(std::span<const float> x, double sr) {
  const std::size_t length = resampledLength(x.size(), sr, SR);
  const auto block = static_cast<std::size_t>(SR);
  const auto maxLen = static_cast<std::size_t>(MAX_ANALYSIS * SR);
  Stretch s{x, sr, 0, length};
  if (length <= maxLen) return s;

  std::vector<double> energy(length / block);
  std::vector<float> buf(block);
  for (std::size_t b = 0; b < energy.size(); ++b) {
    s.read(b * block, buf);
    double e = 0;
    for (const float v : buf) e += static_cast<double>(v) * v;
    energy[b] = e;
  }
  s.start = loudestWindow(energy, static_cast<std::size_t>(MAX_ANALYSIS)) * block;
  s.length = maxLen;
  return s;
}

}  // namespace tovanel
