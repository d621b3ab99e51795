// C ABI of the WebAssembly module for the page's analysis worker. A tempo range travels as its
// two ends, both 0 for none; a reply is a NUL-terminated JSON text, valid until the next reply.
//
// The worker hands a signal over in blocks: tov_begin (rate, length, range), then for each block
// tov_block (a buffer in memory for up to that many samples) and tov_add, then tov_finish. Only the
// excerpt the engine keeps ever lives in memory, so a long file needs no room for all its samples
// and one instance can serve request after request. The reply is exactly analyze(Request)'s for
// the same samples: the same checks, in the same order, then the same reader.
// tov_analyze takes the whole signal from memory at tov_alloc in one call.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tovanel/engine.hpp"
#include "tovanel/limits.hpp"
#include "tovanel/result_json.hpp"

namespace {

using tovanel::Failure;

std::string reply;

std::size_t memoryBytes() { return __builtin_wasm_memory_size(0) * std::size_t{65536}; }

std::uint32_t address(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

std::uint32_t answer(const tovanel::Outcome& outcome, bool beats = false) {
  reply = tovanel::toReply(outcome, beats);
  return address(reply.c_str());
}

std::optional<tovanel::TempoRange> rangeOf(double low, double high) {
  // Both ends 0: no range (the worker passes 0 for a request without one).
  if (low != 0 || high != 0) return tovanel::TempoRange{low, high};
  return std::nullopt;
}

// The signal being handed over in blocks.
struct Session {
  std::optional<tovanel::TempoRange> range;
  std::unique_ptr<tovanel::ExcerptReader> reader;
  // A failure found before the samples: the reply once they are in.
  Failure failure = Failure::None;
  std::string detail;
};
Session session;
std::vector<float> block;  // kept from signal to signal

}  // namespace

extern "C" {

__attribute__((export_name("tov_alloc"))) std::uint32_t tov_alloc(std::uint32_t bytes) {
  return address(std::malloc(bytes));
}

__attribute__((export_name("tov_free"))) void tov_free(std::uint32_t ptr) {
  std::free(reinterpret_cast<void*>(static_cast<std::uintptr_t>(ptr)));
}

__attribute__((export_name("tov_analyze"))) std::uint32_t tov_analyze(
    std::uint32_t samplesPtr, std::uint32_t count, double sampleRate, double duration,
    double rangeLow, double rangeHigh) {
  // The samples must lie wholly inside memory, or the reply is a failure instead of a trap.
  const std::uint64_t end = std::uint64_t{samplesPtr} + std::uint64_t{count} * sizeof(float);
  if (samplesPtr % alignof(float) != 0 || end > memoryBytes() || (count > 0 && samplesPtr == 0))
    return answer(tovanel::Outcome::failed(Failure::OutsideMemory));
  const auto* samples = reinterpret_cast<const float*>(static_cast<std::uintptr_t>(samplesPtr));
  tovanel::Request request{std::span<const float>(samples, count), sampleRate, duration, {}};
  request.range = rangeOf(rangeLow, rangeHigh);
  return answer(tovanel::analyze(request));
}

// Starts a signal of `count` samples; the checks analyze(Request) makes before it reads any.
__attribute__((export_name("tov_begin"))) void tov_begin(double sampleRate, double count,
                                                         double rangeLow, double rangeHigh) {
  session.range = rangeOf(rangeLow, rangeHigh);
  session.failure = Failure::None;
  session.detail.clear();
  session.reader.reset();
  if (session.range) session.detail = tovanel::rangeError(*session.range);
  if (!session.detail.empty()) {
    session.failure = Failure::TempoRange;
    return;
  }
  session.reader = std::make_unique<tovanel::ExcerptReader>(sampleRate);
  if (!session.reader->ok())
    session.failure = session.reader->failure();
  else if (count > static_cast<double>(tovanel::MAX_INPUT_SAMPLES) ||
           count / sampleRate > tovanel::MAX_INPUT_SECONDS)
    session.failure = Failure::TooLong;
}

// Room for the next `count` samples (0 when there is none).
__attribute__((export_name("tov_block"))) std::uint32_t tov_block(std::uint32_t count) {
  if (block.size() < count) block.resize(count);
  return address(block.data());
}

// The next `count` samples, written to tov_block's room.
__attribute__((export_name("tov_add"))) void tov_add(std::uint32_t count) {
  if (session.failure != Failure::None || !session.reader || count > block.size()) return;
  session.reader->add(std::span<const float>(block.data(), count));
}

// With `beats` non-zero the reply's result also holds the beat map ("beats", "tempoMap"); a
// caller that passes only the duration gets the reply without them.
__attribute__((export_name("tov_finish"))) std::uint32_t tov_finish(double duration,
                                                                    std::uint32_t beats) {
  Session s = std::move(session);
  session = Session{};
  if (s.failure != Failure::None)
    return answer(tovanel::Outcome::failed(s.failure, std::move(s.detail)));
  if (!s.reader) return answer(tovanel::Outcome::failed(Failure::NotStarted));
  if (!s.reader->ok()) return answer(tovanel::Outcome::failed(s.reader->failure()));
  tovanel::Excerpt excerpt = s.reader->finish(duration);
  excerpt.range = s.range;
  return answer(tovanel::analyze(excerpt), beats != 0);
}

}  // extern "C"
