// Resampling for onset analysis: averaging over about one output step when the rate goes down,
// linear interpolation when it goes up. Onsets need no clean anti-aliasing.
#include "resample.hpp"

#include <algorithm>
#include <cmath>

#include "constants.hpp"
#include "simd.hpp"

namespace tovanel {

bool resampleIsIdentity(double srIn, double srOut) { return std::abs(srIn - srOut) < 1; }

std::size_t resampledLength(std::size_t n, double srIn, double srOut) {
  if (resampleIsIdentity(srIn, srOut)) return n;
  // n * srOut / srIn rather than n / (srIn / srOut): the rounded ratio would lose the last sample
  // of whole lengths (1.2 s at 48 kHz would come out one sample short of 1.2 s).
  const double len = std::floor(static_cast<double>(n) * srOut / srIn);
  return len > 0 ? static_cast<std::size_t>(len) : 0;
}

namespace {

// Output sample o of the resampled signal of n input samples, reading input sample k as at(k).
// The one formula behind the whole-signal and the block-wise resampler, so both give the same
// bits.
template <class At>
float outputSample(std::size_t o, double ratio, long h, std::size_t n, const At& at) {
  const double pos = static_cast<double>(o) * ratio;
  if (h == 0) {
    // pos >= 0, so truncation is the floor.
    const auto i0 = std::min(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(pos)), n - 1);
    const double f = pos - static_cast<double>(i0);
    const float x0 = at(i0);
    const double a = std::isnan(x0) ? 0.0 : static_cast<double>(x0);
    const double b = i0 + 1 < n ? static_cast<double>(at(i0 + 1)) : a;
    return static_cast<float>(a + (b - a) * f);
  }
  const long c = static_cast<long>(pos + 0.5);  // pos >= 0: the nearest, halves upward
  const long lo = std::max(0L, c - h);
  const long hi = std::min(static_cast<long>(n) - 1, c + h);
  double sum = 0;
  for (long k = lo; k <= hi; ++k) sum += at(static_cast<std::size_t>(k));
  return hi >= lo ? static_cast<float>(sum / static_cast<double>(hi - lo + 1)) : 0.0f;
}

long boxHalf(double ratio) { return ratio > 1.5 ? static_cast<long>(std::floor(ratio / 2)) : 0; }

// Outputs o0 .. o0 + count - 1 of the box average, whose boxes lie wholly inside the signal, a
// lane an output: x holds input sample k at x[k - base]. Each lane does exactly what
// outputSample does for its output (the same sum in the same order, the same division).
template <class L>
inline void boxAveragesOf(const float* x, long b, std::size_t o, double ratio, long h, double width,
                          float* out) {
  // pos + 0.5 >= 0: its floor is the nearest sample, halves upward.
  const typename L::Index c = L::floorIndex(L::ramp(static_cast<double>(o)) * ratio + 0.5);
  const float* at[L::W];
  for (int l = 0; l < L::W; ++l) at[l] = x + (L::lane(c, l) - b);
  typename L::F64 sum = L::splat(0);
  for (long d = -h; d <= h; ++d) sum = sum + L::gather(at, d);
  L::storeFloats(out, sum / width);
}

template <class L>
inline void boxAveragesWith(const float* x, std::size_t base, std::size_t o0, std::size_t count,
                            double ratio, long h, float* out) {
  const double width = static_cast<double>(2 * h + 1);
  const auto b = static_cast<long>(base);
  std::size_t j = 0;
  for (; j + L::W <= count; j += L::W) boxAveragesOf<L>(x, b, o0 + j, ratio, h, width, out + j);
  for (; j < count; ++j) boxAveragesOf<simd::Scalar>(x, b, o0 + j, ratio, h, width, out + j);
}

void boxAverages(const float* x, std::size_t base, std::size_t o0, std::size_t count, double ratio,
                 long h, float* out) {
  simd::run([](auto lanes, auto... a) { boxAveragesWith<decltype(lanes)>(a...); }, x, base, o0,
            count, ratio, h, out);
}

}  // namespace

void resampleInto(std::span<const float> x, double srIn, double srOut, std::size_t first,
                  std::span<float> out) {
  const std::size_t n = x.size();
  if (resampleIsIdentity(srIn, srOut)) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = x[first + i];
    return;
  }
  const double ratio = srIn / srOut;
  const long h = boxHalf(ratio);
  const auto at = [x](std::size_t k) { return x[k]; };
  for (std::size_t o = 0; o < out.size(); ++o) out[o] = outputSample(first + o, ratio, h, n, at);
}

BlockResampler::BlockResampler(double srIn, double srOut)
    : srIn_(srIn),
      srOut_(srOut),
      ratio_(srIn / srOut),
      half_(boxHalf(srIn / srOut)),
      identity_(resampleIsIdentity(srIn, srOut)) {}

std::size_t BlockResampler::lastRead(std::size_t o) const {
  const double pos = static_cast<double>(o) * ratio_;
  if (half_ == 0) return static_cast<std::size_t>(pos) + 1;
  return static_cast<std::size_t>(static_cast<long>(pos + 0.5) + half_);
}

std::size_t BlockResampler::firstRead(std::size_t o) const {
  const double pos = static_cast<double>(o) * ratio_;
  if (half_ == 0) return static_cast<std::size_t>(pos);
  return static_cast<std::size_t>(std::max(0L, static_cast<long>(pos + 0.5) - half_));
}

void BlockResampler::push(std::span<const float> in, std::vector<float>& out) {
  if (identity_) {
    out.insert(out.end(), in.begin(), in.end());
    pushed_ += in.size();
    return;
  }
  buf_.insert(buf_.end(), in.begin(), in.end());
  pushed_ += in.size();
  const std::size_t limit = resampledLength(pushed_, srIn_, srOut_);
  const auto at = [this](std::size_t k) { return buf_[k - bufStart_]; };
  // Every sample these outputs read has arrived, and the end of the signal, which only clips
  // reads at its last sample, cannot change them. Boxes that start before the signal are
  // clipped: those few go one by one.
  for (; next_ < limit && lastRead(next_) < pushed_ && (half_ == 0 || firstRead(next_) == 0);
       ++next_)
    out.push_back(outputSample(next_, ratio_, half_, pushed_, at));
  if (half_ > 0 && next_ < limit && lastRead(next_) < pushed_) {
    // The rest of the settled outputs: lastRead grows with the output, so step from an estimate.
    std::size_t end =
        std::clamp(static_cast<std::size_t>(
                       static_cast<double>(pushed_ - static_cast<std::size_t>(half_)) / ratio_),
                   next_ + 1, limit);
    while (end > next_ + 1 && lastRead(end - 1) >= pushed_) --end;
    while (end < limit && lastRead(end) < pushed_) ++end;
    // Four lanes hold box centres as 32-bit numbers: beyond that, one by one.
    if (static_cast<double>(end) * ratio_ + 1 < 2147483647.0) {
      const std::size_t at0 = out.size();
      out.resize(at0 + (end - next_));
      boxAverages(buf_.data(), bufStart_, next_, end - next_, ratio_, half_, out.data() + at0);
      next_ = end;
    }
    for (; next_ < end; ++next_) out.push_back(outputSample(next_, ratio_, half_, pushed_, at));
  }
  // Drop the input no later output reads.
  const std::size_t keepFrom = std::min(firstRead(next_), pushed_);
  if (keepFrom > bufStart_ && keepFrom - bufStart_ >= buf_.size() / 2) {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(keepFrom - bufStart_));
    bufStart_ = keepFrom;
  }
}

void BlockResampler::finish(std::vector<float>& out) {
  if (identity_) return;
  const std::size_t limit = resampledLength(pushed_, srIn_, srOut_);
  const auto at = [this](std::size_t k) { return buf_[k - bufStart_]; };
  for (; next_ < limit; ++next_) out.push_back(outputSample(next_, ratio_, half_, pushed_, at));
}

std::vector<float> resample(std::span<const float> x, double srIn, double srOut) {
  std::vector<float> out(resampledLength(x.size(), srIn, srOut));
  resampleInto(x, srIn, srOut, 0, out);
  return out;
}

}  // namespace tovanel
