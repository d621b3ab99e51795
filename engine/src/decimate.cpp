// Half-band decimation (windowed-sinc FIR whose cut sits at a quarter of the rate, so every other
// tap vanishes), applied twice. Each output costs the middle tap and one multiply per pair of
// symmetric odd taps.
#include "decimate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tovanel {

std::vector<double> halfBandTaps(int length) {
  const int half = (length - 1) / 2;
  std::vector<double> h(length, 0.0);
  double sum = 0;
  for (int k = -half; k <= half; ++k) {
    if (k != 0 && k % 2 == 0) continue;
    const double sinc =
        k == 0 ? 1.0 : std::sin(std::numbers::pi * k / 2) / (std::numbers::pi * k / 2);
    const double t = static_cast<double>(k + half) / (length - 1);
    const double w =
        0.42 - 0.5 * std::cos(2 * std::numbers::pi * t) + 0.08 * std::cos(4 * std::numbers::pi * t);
    h[k + half] = 0.5 * sinc * w;
    sum += h[k + half];
  }
  for (double& v : h) v /= sum;
  return h;
}

HalfBandDecimator::HalfBandDecimator(int length) : half_((length - 1) / 2) {
  const std::vector<double> h = halfBandTaps(length);
  middle_ = h[half_];
  for (int k = 1; k <= half_; k += 2) oddTaps_.push_back(h[half_ + k]);
  buf_.assign(half_, 0.0f);
}

void HalfBandDecimator::drain(std::vector<float>& out, std::size_t limit) {
  // Output centred on signal sample c reads padded positions c .. c + 2 half_ of buf_.
  const std::size_t have = bufStart_ + buf_.size();
  std::size_t count = 0;
  if (next_ + 2 * half_ < have && next_ < limit)
    count = std::min((have - 2 * half_ - next_ - 1) / 2, (limit - next_ - 1) / 2) + 1;
  if (count > 0) {
    // The middle tap reads every other sample and the odd taps the ones between: split the two
    // phases so each tap runs over consecutive samples, which the compiler vectorises.
    const std::size_t first = next_ - bufStart_;  // padded position of the first tap
    const float* x = buf_.data() + first;
    evenIn_.resize(count);
    oddIn_.resize(count + half_);
    for (std::size_t j = 0; j < count; ++j) evenIn_[j] = x[half_ + 2 * j];
    for (std::size_t t = 0; t < count + half_; ++t) oddIn_[t] = x[2 * t];
    const std::size_t at = out.size();
    out.resize(at + count);
    float* y = out.data() + at;
    const auto mid = static_cast<float>(middle_);
    for (std::size_t j = 0; j < count; ++j) y[j] = mid * evenIn_[j];
    for (int i = 0; i < static_cast<int>(oddTaps_.size()); ++i) {
      const int d = 2 * i + 1;
      const float* lo = oddIn_.data() + (half_ - d) / 2;
      const float* hi = oddIn_.data() + (half_ + d) / 2;
      const auto h = static_cast<float>(oddTaps_[i]);
      for (std::size_t j = 0; j < count; ++j) y[j] += h * (lo[j] + hi[j]);
    }
    next_ += 2 * count;
  }
  // Keep what later outputs still read.
  const std::size_t drop = std::min(next_ - bufStart_, buf_.size());
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(drop));
  bufStart_ += drop;
}

void HalfBandDecimator::push(std::span<const float> in, std::vector<float>& out) {
  buf_.insert(buf_.end(), in.begin(), in.end());
  pushed_ += in.size();
  drain(out, SIZE_MAX);
}

void HalfBandDecimator::finish(std::vector<float>& out) {
  // Outputs exist for every even sample of the signal; zeros stand in past its end.
  buf_.insert(buf_.end(), 2 * half_ + 2, 0.0f);
  drain(out, pushed_);
}

std::vector<float> decimateBy4(std::size_t length, const SampleSource& source) {
  HalfBandDecimator first(23), second(39);
  constexpr std::size_t kBlock = 16384;
  std::vector<float> in(kBlock), mid, out;
  mid.reserve(kBlock / 2 + 64);
  out.reserve(length / 4 + 1);
  for (std::size_t at = 0; at < length; at += kBlock) {
    const std::span<float> block(in.data(), std::min(kBlock, length - at));
    source(at, block);
    first.push(block, mid);
    second.push(mid, out);
    mid.clear();
  }
  first.finish(mid);
  second.push(mid, out);
  second.finish(out);
  return out;
}

std::vector<float> decimateBy4(std::span<const float> x) {
  return decimateBy4(x.size(), [x](std::size_t first, std::span<float> out) {
    std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(first), out.size(), out.begin());
  });
}

}  // namespace tovanel
