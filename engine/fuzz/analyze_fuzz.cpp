// libFuzzer target for analyze(): arbitrary sample arrays, sample rates and durations.
//
// Input layout (every field optional; missing bytes read as zero):
//   byte 0      sample rate: < 0xC0 picks one of kRates, otherwise the next 4 bytes are a float
//   byte 1      duration: < 0xC0 picks one of kDurations, otherwise the next 4 bytes are a float
//   byte 2      sample coding (bits 0-1: int16, float32 with NaN and infinities, int8),
//               bit 2: gate the signal into beats, so the whole pipeline runs, not only the
//               early failures; bit 3: allow signals longer than 12 s (slow runs, but they reach
//               the choice of the 300-second window at low rates); bits 4-7: a tempo range
//               from kRanges (0: none)
//   byte 3      beat length for the gate, 0.2 s to 2.75 s at the sample rate
//   bytes 4-5   sample count in units of 256, bounded by kMaxSamples
//   rest        a pattern of samples, repeated to the sample count
// A repeated pattern keeps inputs small while still reaching long signals.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tovanel/engine.hpp"
#include "tovanel/result_json.hpp"

namespace {

// 2^19 samples: 24 s at 22050 Hz, 524 s at 1 kHz; keeps every run within a few hundred MiB.
constexpr std::size_t kMaxSamples = std::size_t{1} << 19;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr double kRates[] = {22050, 44100, 48000, 8000, 22049.5, 22051.5, 1000, 999.5,
                             1e6,   1.5e6, 1,     1e7,  0,       -44100,  kNaN, kInf};
// Tempo ranges asked for: within the rule, at its edges, and breaking it.
constexpr tovanel::TempoRange kRanges[] = {
    {70, 140}, {60, 120},  {90, 180},   {40, 60},    {160, 240}, {40, 250}, {100, 150}, {100, 149},
    {30, 100}, {200, 300}, {kNaN, 120}, {120, kInf}, {140, 70},  {0, 0},    {-1, 90}};
// A negative entry stands for "the true duration of the samples".
constexpr double kDurations[] = {-2, -2, 0, -1, kNaN, kInf, 7.99, 8, 90, 90.01, 1e300, 3};

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos = 0;
  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
  float f32() {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= std::uint32_t{byte()} << (8 * i);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
};

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "analyze broke a promise: %s (%s)\n", what, detail.c_str());
  std::abort();
}

void check(bool ok, const char* what, const std::string& detail) {
  if (!ok) fail(what, detail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{data, size};
  const std::uint8_t rateByte = in.byte();
  const double rate = rateByte < 0xC0 ? kRates[rateByte % std::size(kRates)] : in.f32();
  const std::uint8_t durationByte = in.byte();
  double duration = durationByte < 0xC0 ? kDurations[durationByte % std::size(kDurations)]
                                        : static_cast<double>(in.f32());
  const std::uint8_t coding = in.byte();
  const std::uint8_t beatByte = in.byte();
  const std::size_t units = std::size_t{in.byte()} | (std::size_t{in.byte()} << 8);
  std::size_t count = std::min(units * 256, kMaxSamples);
  if (!(coding & 8) && std::isfinite(rate) && rate > 0) {
    count = std::min(count, static_cast<std::size_t>(std::min(12 * rate, 1e9)));
  }

  std::vector<float> pattern;
  const int width = (coding & 3) == 1 ? 4 : (coding & 3) == 2 ? 1 : 2;
  while (in.pos + width <= in.size) {
    if (width == 4) {
      pattern.push_back(in.f32());
    } else if (width == 1) {
      pattern.push_back(static_cast<std::int8_t>(in.byte()) / 128.0f);
    } else {
      const auto lo = in.byte();
      const auto hi = in.byte();
      pattern.push_back(static_cast<std::int16_t>(lo | (hi << 8)) / 32768.0f);
    }
  }

  std::vector<float> samples(count, 0.0f);
  if (!pattern.empty()) {
    const bool gate = coding & 4;
    const double beatSeconds = 0.2 + beatByte / 100.0;
    const double beat = std::isfinite(rate) && rate > 0 ? std::max(1.0, beatSeconds * rate) : 1;
    for (std::size_t i = 0; i < count; ++i) {
      float v = pattern[i % pattern.size()];
      if (gate) v *= static_cast<float>(std::exp(-8.0 * std::fmod(i, beat) / beat));
      samples[i] = v;
    }
  }
  if (duration < -1.5) duration = rate > 0 ? static_cast<double>(count) / rate : 0;

  const std::vector<float> before = samples;
  std::optional<tovanel::TempoRange> range;
  if (coding >> 4) range = kRanges[((coding >> 4) - 1) % std::size(kRanges)];
  const tovanel::Outcome out = tovanel::analyze({samples, rate, duration, range});

  // The engine may only read the caller's samples (bitwise, so NaN payloads count too).
  check(count == 0 || std::memcmp(before.data(), samples.data(), count * sizeof(float)) == 0,
        "samples were written", std::to_string(count) + " samples");
  if (!out.ok()) {
    check(!out.error.empty(), "failure without a message", "");
    return 0;
  }
  const tovanel::Result& r = *out.result;
  const std::string json = tovanel::toJson(r);
  if (range) {
    check(tovanel::rangeError(*range).empty(), "a range that breaks the rule was analysed", json);
    check(r.outsideRange || (r.bpm >= range->low && r.bpm <= range->high),
          "bpm outside the range without saying so", json);
    if (!r.outsideRange)
      for (const double a : r.alternatives)
        check(a >= range->low - 0.005 && a <= range->high + 0.005, "alternative outside the range",
              json);
  }
  check(r.alternativeGrids.size() == r.alternatives.size(), "a grid per alternative", json);
  check(std::isfinite(r.bpm) && r.bpm >= 40 && r.bpm <= 250, "bpm out of range", json);
  check(std::isfinite(r.beatOffset), "beat offset not finite", json);
  check(r.downbeat >= 0 && r.downbeat <= 3, "downbeat out of range", json);
  check(r.confidence >= 0 && r.confidence <= 1, "confidence out of range", json);
  check(r.alternatives.size() <= 3, "more than three alternatives", json);
  for (const double a : r.alternatives) check(std::isfinite(a), "alternative not finite", json);
  if (r.snapped) {
    check(r.snapped->beats > 0 && r.snapped->beats % 4 == 0 &&
              r.snapped->bars * 4 == r.snapped->beats,
          "snap is not whole bars", json);
    check(duration > 0 && duration <= 90, "snap outside 0 < duration <= 90 s", json);
  }
  for (const char* bad : {"nan", "inf", "NaN", "Inf"}) {
    check(json.find(bad) == std::string::npos, "JSON holds a non-number", json);
  }
  return 0;
}
