#include "variant_check.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "constants.hpp"
#include "fft.hpp"
#include "grid.hpp"
#include "onset.hpp"
#include "resample.hpp"
#include "simd.hpp"
#include "tovanel/engine.hpp"

namespace tovanel {

namespace {

// The same numbers on every machine and in WebAssembly: a plain xorshift, never <random>.
struct Noise {
  std::uint32_t state;
  float next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state >> 8) / 16777216.0f;
  }
  std::vector<float> take(std::size_t n, float lo, float hi) {
    std::vector<float> v(n);
    for (float& x : v) x = lo + (hi - lo) * next();
    return v;
  }
};

struct Output {
  std::string name;
  std::vector<unsigned char> bytes;
};

class Outputs {
 public:
  template <class T>
  void put(std::string name, std::span<const T> values) {
    std::vector<unsigned char> bytes(values.size_bytes());
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    list_.push_back({std::move(name), std::move(bytes)});
  }
  template <class T>
  void put(std::string name, const std::vector<T>& values) {
    put(std::move(name), std::span<const T>(values));
  }
  void put(std::string name, const GridMeasure& g) {
    const double values[] = {g.score, g.phase, g.alt.value_or(-1.0), g.alt ? 1.0 : 0.0};
    put(std::move(name), std::span<const double>(values));
  }
  const std::vector<Output>& list() const { return list_; }

 private:
  std::vector<Output> list_;
};

// Inputs that reach every path of each kernel: lane counts with every remainder, sizes with
// one and two transform stages left, boxes near the ends of a block, values of both signs.
Outputs runKernels() {
  Outputs out;
  Noise noise{0x9e3779b9u};

  // Grid phase sums: blocks of every width, grids that end inside a block of phases.
  const std::vector<float> odf = noise.take(6000, 0.0f, 3.0f);
  for (const double period : {5.5, 7.3, 11.0, 23.77, 43.1})
    for (const int steps : {20, 21, 22, 23, 33, 37, 96}) {
      const std::string at = std::to_string(period) + "/" + std::to_string(steps);
      out.put("segScore " + at, segScore(odf, 0.25, 5000.5, period, steps));
      out.put("segScore short " + at,
              segScore(odf, 100.125, 100.125 + 4.5 * period, period, steps));
    }
  for (const double bpm : {61.3, 99.9, 128.0, 174.5, 240.0})
    for (const double seg : {0.0, 4.0, 12.0})
      out.put("gridScore " + std::to_string(bpm) + "/" + std::to_string(seg),
              gridScore(odf, SR / HOP, bpm, seg));

  // Transforms of every size, forward, windowed and inverse.
  for (int n = 2; n <= 4096; n *= 2) {
    const FFT fft(n);
    const std::vector<float> a = noise.take(n, -1.0f, 1.0f), b = noise.take(n, -1.0f, 1.0f);
    std::vector<double> re(a.begin(), a.end()), im(b.begin(), b.end());
    fft.forward(re, im);
    out.put("fft " + std::to_string(n) + " re", re);
    out.put("fft " + std::to_string(n) + " im", im);
    fft.inverse(re, im);
    out.put("inverse " + std::to_string(n), re);
    std::vector<double> window(n);
    for (int i = 0; i < n; ++i) window[i] = 0.5 + 0.25 * b[i];
    fft.forwardWindowed(a, window, re, im);
    out.put("windowed " + std::to_string(n), im);
  }

  // Box averages: rates whose boxes hold 2 to 17 samples, pushed in pieces of odd sizes.
  const std::vector<float> signal = noise.take(200000, -1.0f, 1.0f);
  for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 100001.0, 384000.0}) {
    BlockResampler r(rate, SR);
    std::vector<float> got;
    std::size_t at = 0;
    for (const std::size_t piece : {1u, 997u, 4096u, 65537u, 3u}) {
      r.push(std::span(signal).subspan(at, piece), got);
      at += piece;
    }
    r.push(std::span(signal).subspan(at), got);
    r.finish(got);
    out.put("boxes " + std::to_string(rate), got);
  }

  // Band sums, through the onset envelope, for band layouts of two working rates.
  for (const double sr : {SR, 16000.0}) {
    const OnsetEnvelope env = onsetEnvelope(std::span(signal).first(60000), sr);
    out.put("onset " + std::to_string(sr), env.odf);
    out.put("onset low " + std::to_string(sr), env.low);
  }

  // The finite test: one bad sample at places that fall in every lane of a run.
  for (const std::size_t bad : {0u, 1u, 2u, 3u, 4095u, 4096u, 9001u, 20000u}) {
    for (const float value :
         {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
      std::vector<float> samples(signal.begin(), signal.begin() + 20001);
      samples[bad] = value;
      ExcerptReader reader(44100);
      reader.add(samples);
      const std::string& error = reader.error();
      out.put("finite " + std::to_string(bad), std::span<const char>(error.data(), error.size()));
    }
  }
  return out;
}

}  // namespace

int checkVariants(std::vector<std::string>& log) {
  simd::forceVariantForTesting(simd::Variant::Scalar);
  const Outputs reference = runKernels();
  int mismatches = 0;
  for (const simd::Variant v : simd::availableVariants()) {
    simd::forceVariantForTesting(v);
    const Outputs got = runKernels();
    int differ = 0;
    for (std::size_t i = 0; i < reference.list().size(); ++i) {
      const Output& want = reference.list()[i];
      if (got.list()[i].bytes != want.bytes) {
        ++differ;
        if (differ <= 5) log.push_back(std::string(variantName(v)) + ": " + want.name + " differs");
      }
    }
    log.push_back(std::string(variantName(v)) + ": " +
                  std::to_string(reference.list().size() - differ) + " of " +
                  std::to_string(reference.list().size()) + " outputs identical to scalar");
    mismatches += differ;
  }
  simd::forceVariantForTesting(std::nullopt);
  return mismatches;
}

}  // namespace tovanel
