// Choice of the analysed stretch: the middle of a track tells more than its intro, so a long file
// is analysed on its 300 most energetic one-second blocks in a row.
#include "stretch.hpp"

#include <algorithm>

#include "constants.hpp"
#include "tovanel/engine.hpp"

namespace tovanel {

double blockEnergy(std::span<const float> block) {
  double e = 0;
  for (const float v : block) e += static_cast<double>(v) * v;
  return e;
}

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
  std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(first), out.size(), out.begin());
}

Stretch analysedStretch(std::span<const float> x, double) {
  const auto block = static_cast<std::size_t>(SR);
  const auto maxLen = static_cast<std::size_t>(MAX_ANALYSIS * SR);
  const auto opening = std::min(x.size(), static_cast<std::size_t>(OPENING_SECONDS * SR));
  Stretch s{x, 0, x.size(), x.first(opening)};
  if (x.size() <= maxLen) return s;
  std::vector<double> energy(x.size() / block);
  for (std::size_t b = 0; b < energy.size(); ++b)
    energy[b] = blockEnergy(x.subspan(b * block, block));
  s.start = loudestWindow(energy, static_cast<std::size_t>(MAX_ANALYSIS)) * block;
  s.length = maxLen;
  s.samples = x.subspan(s.start, maxLen);
  return s;
}

}  // namespace tovanel
