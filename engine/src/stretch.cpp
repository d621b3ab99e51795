// Choice of the analysed stretch: the middle of a track tells more than its intro, so a long file
// is analysed on its 300 most energetic one-second blocks in a row.
#include "stretch.hpp"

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

Stretch analysedStretch(std::span<const float> x, double sr) {
  const bool identity = resampleIsIdentity(sr, SR);
  const std::size_t length = resampledLength(x.size(), sr, SR);
  const auto block = static_cast<std::size_t>(SR);
  const auto maxLen = static_cast<std::size_t>(MAX_ANALYSIS * SR);
  Stretch s;
  if (length <= maxLen) {
    if (identity)
      s.samples = x;
    else
      s.owned = resample(x, sr, SR);
    return s;
  }
  std::vector<double> energy(length / block);
  std::vector<float> buf(identity ? 0 : block);
  for (std::size_t b = 0; b < energy.size(); ++b) {
    std::span<const float> part;
    if (identity) {
      part = x.subspan(b * block, block);
    } else {
      resampleInto(x, sr, SR, b * block, buf);
      part = buf;
    }
    double e = 0;
    for (const float v : part) e += static_cast<double>(v) * v;
    energy[b] = e;
  }
  s.start = loudestWindow(energy, static_cast<std::size_t>(MAX_ANALYSIS)) * block;
  if (identity) {
    s.samples = x.subspan(s.start, maxLen);
  } else {
    s.owned.resize(maxLen);
    resampleInto(x, sr, SR, s.start, s.owned);
  }
  return s;
}

}  // namespace tovanel
