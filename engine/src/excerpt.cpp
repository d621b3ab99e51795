// The excerpt of a signal handed over in blocks: brought to the working rate as it arrives, with
// its opening, its loudest stretch so far and its last 300 seconds kept, and beside them the
// whole signal's coarse onset envelope (a value per hop) for the beat tracker.
//
// The stretch is the window of 300 whole one-second blocks with the strictly greatest energy, as
// loudestWindow finds it over the whole signal, with the same running sum. A ring holds the last
// 300 s; when a window becomes the loudest it lies wholly in the ring, and from then on each of
// its samples is copied out as the ring overwrites it. Every sample is copied at most once, so
// one pass costs little more than the resampling.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "beat_envelope.hpp"
#include "constants.hpp"
#include "finite.hpp"
#include "key_track.hpp"
#include "resample.hpp"
#include "simd.hpp"
#include "stretch.hpp"
#include "tovanel/engine.hpp"

namespace tovanel {

static_assert(ANALYSIS_RATE == SR && STRETCH_SECONDS == MAX_ANALYSIS);

namespace {

constexpr auto kBlock = static_cast<std::size_t>(SR);  // one second
constexpr auto kWindowBlocks = static_cast<std::size_t>(MAX_ANALYSIS);
constexpr std::size_t kWindow = kWindowBlocks * kBlock;  // samples of a stretch
constexpr auto kOpening = static_cast<std::size_t>(OPENING_SECONDS * SR);

Failure sampleRateFailure(double sr) {
  if (!std::isfinite(sr) || sr <= 0) return Failure::SampleRateNotPositive;
  if (sr < MIN_SAMPLE_RATE || sr > MAX_SAMPLE_RATE) return Failure::SampleRateOutOfRange;
  return Failure::None;
}

// Whether every sample is a finite number: its exponent bits are not all ones. Tested on the bits
// and without an early exit, so that many samples are tested at once.
template <class L>
inline bool allFiniteWith(std::span<const float> samples) {
  constexpr std::uint32_t kExponent = 0x7f800000u;
  constexpr std::size_t kRun = 4096;
  for (std::size_t at = 0; at < samples.size(); at += kRun) {
    const float* x = samples.data() + at;
    const std::size_t n = std::min(kRun, samples.size() - at);
    std::uint32_t top = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, x + i, sizeof bits);
      top = std::max(top, bits & kExponent);
    }
    if (top == kExponent) return false;
  }
  return true;
}

}  // namespace

// Built for each processor like the lanes of the hot loops, so that the compiler tests as many
// samples at once as the processor's vectors hold.
bool allFinite(std::span<const float> samples) {
  return simd::run([](auto lanes, auto a) { return allFiniteWith<decltype(lanes)>(a); }, samples);
}

struct ExcerptReader::State {
  explicit State(double sr) : resampler(sr, SR) {}

  void take(std::span<const float> y) {
    keys.push(y);
    envelope.add(y);
    // In runs that end at the end of a one-second block at the latest, so that what each sample
    // goes to (the opening, the ring, the loudest window's copy) stays the same across a run and
    // is done for the whole run at once; the block's energy is summed in sample order.
    while (!y.empty()) {
      const std::size_t n = std::min(y.size(), kBlock - inBlock);
      takeRun(y.first(n));
      y = y.subspan(n);
    }
  }

  void takeRun(std::span<const float> y) {
    const std::size_t i = written;
    const std::size_t n = y.size();
    written += n;
    if (i < kOpening) {
      const std::size_t m = std::min(n, kOpening - i);
      opening.insert(opening.end(), y.begin(), y.begin() + static_cast<std::ptrdiff_t>(m));
    }
    if (i < kWindow) {
      // Runs never straddle kWindow, a whole number of blocks. Grown by doubling while the
      // signal may be short; sized exactly once it is long.
      if (ring.size() + n > ring.capacity() && ring.size() + n > kWindow / 4) ring.reserve(kWindow);
      ring.insert(ring.end(), y.begin(), y.end());
    } else {
      // The run's slots are consecutive: slot boundaries (multiples of kWindow) are block ends.
      const std::size_t slot = i % kWindow;
      const std::size_t evicted = i - kWindow;  // signal index of the first sample overwritten
      if (haveBest) {
        const std::size_t from = std::max(evicted, bestFrom);
        const std::size_t to = std::min(evicted + n, bestFrom + kWindow);
        if (from < to)
          std::copy_n(ring.begin() + static_cast<std::ptrdiff_t>(slot + (from - evicted)),
                      to - from, best.begin() + static_cast<std::ptrdiff_t>(from - bestFrom));
      }
      std::copy(y.begin(), y.end(), ring.begin() + static_cast<std::ptrdiff_t>(slot));
    }
    double e = energy;
    for (const float v : y) e += static_cast<double>(v) * v;
    energy = e;
    inBlock += n;
    if (inBlock == kBlock) endBlock();
  }

  void endBlock() {
    const std::size_t b = blocks++;
    energies[b % energies.size()] = energy;
    energy = 0;
    inBlock = 0;
    if (blocks == kWindowBlocks) {
      // The first window: summed in block order, as loudestWindow does.
      sum = 0;
      for (std::size_t k = 0; k < kWindowBlocks; ++k) sum += energies[k];
      bestSum = sum;
      becomeBest(0);
    } else if (blocks > kWindowBlocks) {
      const std::size_t w = blocks - kWindowBlocks;
      sum += energies[b % energies.size()] - energies[(w - 1) % energies.size()];
      if (sum > bestSum) {
        bestSum = sum;
        becomeBest(w);
      }
    }
  }

  // Window w has just been completed, so all of it is in the ring.
  void becomeBest(std::size_t w) {
    bestFrom = w * kBlock;
    haveBest = true;
    if (best.empty()) best.resize(kWindow);
  }

  BlockResampler resampler;
  KeyTrack keys;  // the whole signal's coarse pitch-class profile
  std::vector<std::array<float, 12>> keyTrack;
  BeatEnvelope envelope;         // of the whole signal, for the beat tracker
  std::vector<float> resampled;  // one block's output
  Failure failure = Failure::None;
  std::string error;  // its text
  std::size_t added = 0;
  std::size_t written = 0;  // samples at the working rate so far
  std::vector<float> opening, ring, best;
  std::vector<double> energies = std::vector<double>(kWindowBlocks + 1);  // a ring of blocks
  double energy = 0;
  std::size_t inBlock = 0, blocks = 0;
  double sum = 0, bestSum = 0;
  bool haveBest = false;
  std::size_t bestFrom = 0;
};

ExcerptReader::ExcerptReader(double sampleRate)
    : state_(std::make_unique<State>(sampleRateFailure(sampleRate) != Failure::None ? SR
                                                                                    : sampleRate)) {
  if (const Failure f = sampleRateFailure(sampleRate); f != Failure::None) {
    state_->failure = f;
    state_->error = failureText(f);
  }
}

ExcerptReader::~ExcerptReader() = default;

const std::string& ExcerptReader::error() const { return state_->error; }

Failure ExcerptReader::failure() const { return state_->failure; }

std::size_t ExcerptReader::samplesAdded() const { return state_->added; }

void ExcerptReader::add(std::span<const float> samples) {
  State& s = *state_;
  if (!s.error.empty()) return;
  if (!allFinite(samples)) {
    s.failure = Failure::NotFinite;
    s.error = failureText(s.failure);
    return;
  }
  s.added += samples.size();
  // In pieces, so that a whole file handed over at once (analyze(Request)) is never copied
  // whole: the resampler keeps only what it has not yet read.
  constexpr std::size_t kPiece = 1 << 16;
  for (std::size_t at = 0; at < samples.size(); at += kPiece) {
    s.resampled.clear();
    s.resampler.push(samples.subspan(at, std::min(kPiece, samples.size() - at)), s.resampled);
    s.take(s.resampled);
  }
}

Excerpt ExcerptReader::finish(double duration) {
  State& s = *state_;
  s.resampled.clear();
  s.resampler.finish(s.resampled);
  s.take(s.resampled);
  s.resampled = {};
  s.keyTrack = s.keys.finish();
  Excerpt e;
  e.keyTrack = s.keyTrack;
  e.length = s.written;
  e.duration = duration;
  e.opening = s.opening;
  e.onsets = s.envelope.values();
  if (s.written <= kWindow) {
    e.stretch = s.ring;
    return e;
  }
  // The samples of the loudest window the ring still holds.
  const std::size_t from = s.bestFrom;
  const std::size_t evicted = s.written - kWindow;  // samples below this left the ring
  for (std::size_t j = evicted > from ? evicted - from : 0; j < kWindow; ++j)
    s.best[j] = s.ring[(from + j) % kWindow];
  s.ring = {};
  e.stretch = s.best;
  e.start = from;
  return e;
}

}  // namespace tovanel
