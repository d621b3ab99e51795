// C ABI of the WebAssembly module for the page's analysis worker. The worker copies the samples
// into memory from tov_alloc, calls tov_analyze and reads the NUL-terminated JSON reply. A tempo
// range travels as its two ends, both 0 for none.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "tovanel/engine.hpp"
#include "tovanel/result_json.hpp"

namespace {

std::string reply;  // valid until the next tov_analyze call

std::size_t memoryBytes() { return __builtin_wasm_memory_size(0) * std::size_t{65536}; }

}  // namespace

extern "C" {

__attribute__((export_name("tov_alloc"))) std::uint32_t tov_alloc(std::uint32_t bytes) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(std::malloc(bytes)));
}

__attribute__((export_name("tov_free"))) void tov_free(std::uint32_t ptr) {
  std::free(reinterpret_cast<void*>(static_cast<std::uintptr_t>(ptr)));
}

__attribute__((export_name("tov_analyze"))) std::uint32_t tov_analyze(
    std::uint32_t samplesPtr, std::uint32_t count, double sampleRate, double duration,
    double rangeLow, double rangeHigh) {
  // The samples must lie wholly inside memory, or the reply is a failure instead of a trap.
  const std::uint64_t end = std::uint64_t{samplesPtr} + std::uint64_t{count} * sizeof(float);
  tovanel::Outcome outcome;
  if (samplesPtr % alignof(float) != 0 || end > memoryBytes() || (count > 0 && samplesPtr == 0)) {
    outcome.error = "The audio data does not fit in memory";
  } else {
    const auto* samples = reinterpret_cast<const float*>(static_cast<std::uintptr_t>(samplesPtr));
    tovanel::Request request{std::span<const float>(samples, count), sampleRate, duration, {}};
    // Both ends 0: no range (the worker passes 0 for a request without one).
    if (rangeLow != 0 || rangeHigh != 0) request.range = tovanel::TempoRange{rangeLow, rangeHigh};
    outcome = tovanel::analyze(request);
  }
  reply = tovanel::toReply(outcome);
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(reply.c_str()));
}

}  // extern "C"
