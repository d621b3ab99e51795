// SuperFlux onset detection (Boeck & Widmer, 2013): log-compressed band magnitudes, and the
// positive difference against the previous frame after a maximum filter across three bands, so
// vibrato and glissando do not read as attacks.
#include "onset.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "constants.hpp"
#include "fft.hpp"
#include "filterbank.hpp"
#include "simd.hpp"

namespace tovanel {

namespace {

// The filterbank laid out four bands at a time, so that four bands are summed side by side: lane
// q of group g is band 4 g + q, its weights stand at weights[4 k + q] for k = 0 .. length - 1 and
// are padded with zeros to the group's longest band. A zero weight adds an exact +0 to a sum of
// products of non-negative numbers, so every band's sum is the same, bit for bit, as summed
// alone and in the same order.
struct BandGroups {
  struct Group {
    std::array<int, 4> start{};
    int length = 0;
    std::vector<double> weights;
  };
  std::vector<Group> groups;
  int bins = 0;     // bins the bands read: 0 .. bins - 1
  int padding = 0;  // zero bins the longest group may read past them

  explicit BandGroups(const std::vector<BandFilter>& bands) {
    for (std::size_t g = 0; g < bands.size(); g += 4) {
      Group group;
      for (std::size_t q = 0; q < 4 && g + q < bands.size(); ++q)
        group.length = std::max(group.length, static_cast<int>(bands[g + q].w.size()));
      group.weights.assign(4 * static_cast<std::size_t>(group.length), 0.0);
      for (std::size_t q = 0; q < 4 && g + q < bands.size(); ++q) {
        const BandFilter& band = bands[g + q];
        group.start[q] = band.start;
        for (std::size_t k = 0; k < band.w.size(); ++k) group.weights[4 * k + q] = band.w[k];
        bins = std::max(bins, band.start + static_cast<int>(band.w.size()));
      }
      padding = std::max(padding, group.length);
      groups.push_back(std::move(group));
    }
  }
};

// Magnitudes of bins 0 .. bins - 1 (mag holds bins + padding values, zero past bins) and the
// weighted sum of every band into sums (a multiple of four values).
template <class L>
inline void bandSumsWith(const double* re, const double* im, double* mag, const BandGroups* groups,
                         double* sums) {
  const BandGroups& bg = *groups;
  // Each bin feeds two bands: take its magnitude once.
  for (int k = 0; k < bg.bins; ++k) mag[k] = std::sqrt(re[k] * re[k] + im[k] * im[k]);
  // The four bands of a group in 4 / W packs of lanes, each with its own sum.
  constexpr int kPacks = 4 / L::W;
  static_assert(kPacks * L::W == 4);
  for (std::size_t g = 0; g < bg.groups.size(); ++g) {
    const BandGroups::Group& group = bg.groups[g];
    const double* m[4];
    for (int q = 0; q < 4; ++q) m[q] = mag + group.start[q];
    const double* w = group.weights.data();
    typename L::F64 s[kPacks];
    for (auto& v : s) v = L::splat(0);
    for (int k = 0; k < group.length; ++k)
      for (int c = 0; c < kPacks; ++c)
        s[c] = s[c] + L::load(w + 4 * k + c * L::W) * L::gather(m + c * L::W, k);
    for (int c = 0; c < kPacks; ++c) L::store(sums + 4 * g + c * L::W, s[c]);
  }
}

void bandSums(const double* re, const double* im, double* mag, const BandGroups& bg, double* sums) {
  simd::run([](auto lanes, auto... a) { bandSumsWith<decltype(lanes)>(a...); }, re, im, mag, &bg,
            sums);
}

}  // namespace

OnsetEnvelope onsetEnvelope(std::span<const float> x, double sr) {
  return onsetEnvelope(
      x.size(),
      [x](std::size_t first, std::span<float> out) {
        std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(first), out.size(), out.begin());
      },
      sr);
}

namespace {

// What every run of frames reads and none writes.
struct FrameSetup {
  std::size_t len = 0;  // samples of the signal
  std::size_t frames = 0;
  const SampleSource* source = nullptr;
  std::vector<double> window;
  std::vector<BandFilter> bands;
  int lowCount = 0;            // bands centred below 220 Hz
  int midFrom = 0, midTo = 0;  // bands centred from 500 Hz to 4 kHz: midFrom .. midTo - 1
  BandGroups groups;
  FFT fft;

  FrameSetup(std::size_t length, const SampleSource& src, double sr)
      : len(length),
        frames(length >= static_cast<std::size_t>(FFT_N) ? (length - FFT_N) / HOP + 1 : 1),
        source(&src),
        window(FFT_N),
        bands(logFilterbank(FFT_N, sr, 12, 30, std::min(11000.0, sr / 2 - 100))),
        groups(bands),
        fft(FFT_N) {
    for (int i = 0; i < FFT_N; ++i)
      window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / FFT_N);
    const int nb = static_cast<int>(bands.size());
    while (lowCount < nb && bands[lowCount].hz < 220) ++lowCount;
    while (midFrom < nb && bands[midFrom].hz < 500) ++midFrom;
    midTo = midFrom;
    while (midTo < nb && bands[midTo].hz < 4000) ++midTo;
  }
};

// Frames first .. last - 1 of the envelopes (the frame before `first` is transformed again for
// the difference), and the largest absolute value of the samples they read; the run that ends
// at the last frame also reads the samples no frame reaches. Each frame's values depend only on
// its own samples and its predecessor's, so runs can be computed in any order.
float envelopeFrames(const FrameSetup& setup, std::size_t first, std::size_t last,
                     OnsetEnvelope& env) {
  const std::size_t len = setup.len;
  const int nb = static_cast<int>(setup.bands.size());
  const BandGroups& groups = setup.groups;
  std::vector<double> re(FFT_N), im(FFT_N);
  std::vector<double> cur(nb), prev(nb, 0.0);
  std::vector<double> mag(static_cast<std::size_t>(groups.bins + groups.padding), 0.0);
  std::vector<double> sums(4 * groups.groups.size());
  // A window of the signal holding many frames, zero past its end; refilled when a frame runs
  // past it, keeping the part the next frames overlap.
  constexpr std::size_t kChunk = 64 * HOP + FFT_N;
  std::vector<float> buf(kChunk, 0.0f);
  std::size_t bufStart = 0, bufEnd = 0;  // signal positions held in buf
  float peak = 0;
  const auto fill = [&](std::size_t from) {
    const std::size_t keep = bufEnd > from ? bufEnd - from : 0;
    std::copy(buf.begin() + static_cast<std::ptrdiff_t>(kChunk - keep), buf.end(), buf.begin());
    const std::size_t at = from + keep;
    const std::size_t n = at < len ? std::min(kChunk - keep, len - at) : 0;
    const std::span<float> fresh(buf.data() + keep, kChunk - keep);
    (*setup.source)(at, fresh.first(n));
    std::fill(fresh.begin() + static_cast<std::ptrdiff_t>(n), fresh.end(), 0.0f);
    float top = peak;  // a local keeps the running maximum in a register
    for (const float v : fresh.first(n)) {
      const float a = std::fabs(v);
      top = a > top ? a : top;
    }
    peak = top;
    bufStart = from;
    bufEnd = from + kChunk;
  };
  const std::size_t from = first > 0 ? first - 1 : 0;
  for (std::size_t f = from; f < last; ++f) {
    const std::size_t at = f * HOP;
    if (f == from || at + FFT_N > bufEnd) fill(at);
    const float* frame = buf.data() + (at - bufStart);
    setup.fft.forwardWindowed(std::span<const float>(frame, FFT_N), setup.window, re, im);
    bandSums(re.data(), im.data(), mag.data(), groups, sums.data());
    for (int b = 0; b < nb; ++b) cur[b] = std::log(1 + 15 * sums[b]);
    if (f > 0 && f >= first) {
      double sum = 0, lowSum = 0, midSum = 0;
      for (int b = 0; b < nb; ++b) {
        const double m = std::max({prev[b > 0 ? b - 1 : b], prev[b], prev[b + 1 < nb ? b + 1 : b]});
        const double d = cur[b] - m;
        if (d > 0) {
          sum += d;
          if (b < setup.lowCount) lowSum += d;
          if (b >= setup.midFrom && b < setup.midTo) midSum += d;
        }
      }
      env.odf[f] = static_cast<float>(sum);
      env.low[f] = static_cast<float>(lowSum);
      env.mid[f] = static_cast<float>(midSum);
    }
    std::swap(cur, prev);
  }
  // Samples the frames never reach still count for the level.
  if (last == setup.frames)
    while (bufEnd < len) fill(bufEnd - FFT_N);
  return peak;
}

}  // namespace

OnsetEnvelope onsetEnvelope(std::size_t len, const SampleSource& source, double sr,
                            Workers& workers) {
  const FrameSetup setup(len, source, sr);
  OnsetEnvelope env;
  env.fps = sr / HOP;
  env.odf.assign(setup.frames, 0.0f);
  env.low.assign(setup.frames, 0.0f);
  env.mid.assign(setup.frames, 0.0f);
  // Alone, one run holds every frame. With helpers, runs of at most a few seconds are shared
  // out, several per thread so that a thread busy elsewhere for a while does not hold up the
  // end; each run transforms one frame more than it keeps.
  constexpr std::size_t kMaxRun = 1024, kMinRun = 64, kRunsPerThread = 8;
  const auto threads = static_cast<std::size_t>(workers.threads());
  const std::size_t per =
      threads > 1 ? std::clamp(setup.frames / (kRunsPerThread * threads) + 1, kMinRun, kMaxRun)
                  : setup.frames;
  const std::size_t runs = (setup.frames + per - 1) / per;
  std::vector<float> peaks(runs, 0.0f);
  workers.forEach(runs, [&](std::size_t r) {
    peaks[r] = envelopeFrames(setup, r * per, std::min(setup.frames, (r + 1) * per), env);
  });
  // The largest of the runs' maxima is the maximum of all samples, whatever the order.
  env.peak = *std::max_element(peaks.begin(), peaks.end());
  return env;
}

std::vector<float> normalize(std::span<const float> e, double fps) {
  const std::size_t n = e.size();
  const std::size_t wd = static_cast<std::size_t>(std::max(1.0, roundHalfUp(fps)));
  std::vector<double> prefix(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + e[i];
  std::vector<float> out(n, 0.0f);
  double sumSq = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t a = i > wd ? i - wd : 0;
    const std::size_t b = std::min(n, i + wd + 1);
    const double mean = (prefix[b] - prefix[a]) / static_cast<double>(b - a);
    const double v = e[i] - mean;
    out[i] = v > 0 ? static_cast<float>(v) : 0.0f;
    sumSq += static_cast<double>(out[i]) * out[i];
  }
  const double rms = std::sqrt(sumSq / static_cast<double>(n > 0 ? n : 1));
  if (rms > 0)
    for (float& v : out) v = static_cast<float>(v / rms);
  return out;
}

}  // namespace tovanel
