#include "parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "chords.hpp"
#include "signals.hpp"
#include "tovanel/engine.hpp"
#include "tovanel/result_json.hpp"

namespace tovanel {
namespace {

using testing::chordProgression;
using testing::clickTrack;

TEST(Workers, EveryIndexRunsOnceAndNestedLoopsToo) {
  for (const int threads : {1, 2, 4}) {
    Workers workers(threads);
    constexpr std::size_t kOuter = 37, kInner = 11;
    std::vector<std::atomic<int>> runs(kOuter * kInner);
    workers.forEach(kOuter, [&](std::size_t i) {
      workers.forEach(kInner, [&](std::size_t j) { ++runs[i * kInner + j]; });
    });
    for (std::size_t k = 0; k < runs.size(); ++k)
      ASSERT_EQ(runs[k].load(), 1) << "piece " << k << " with " << threads << " threads";
  }
}

TEST(Workers, FailuresReachTheCaller) {
  for (const int threads : {1, 2}) {
    Workers workers(threads);
    EXPECT_THROW(workers.forEach(50,
                                 [](std::size_t i) {
                                   if (i == 17) throw std::runtime_error("piece 17");
                                 }),
                 std::runtime_error)
        << threads << " threads";
    // The workers still serve the next loop and background job after a failure.
    std::atomic<int> count{0};
    workers.forEach(20, [&](std::size_t) { ++count; });
    EXPECT_EQ(count.load(), 20) << threads << " threads";
    Workers::Background job(workers, [] { throw std::runtime_error("job"); });
    EXPECT_THROW(job.wait(), std::runtime_error) << threads << " threads";
    int ran = 0;
    Workers::Background once(workers, [&] { ++ran; });
    once.wait();
    once.wait();
    EXPECT_EQ(ran, 1) << threads << " threads";
  }
}

// Any number of threads gives the result of one, bit for bit (the JSON writes every double in
// full), and the same failure.
TEST(Analyze, ThreadsChangeNoResult) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    double rate;
    double duration;
    std::optional<TempoRange> range;
  };
  const std::vector<float> clicks = clickTrack({.bpm = 87.5, .seconds = 40, .rate = 44100});
  const Case cases[] = {
      {"a 16-bar loop", clickTrack({.bpm = 120, .seconds = 32, .rate = 44100}), 44100, 32, {}},
      {"clicks", clicks, 44100, 0, {}},
      {"clicks in a range that moves the answer", clicks, 44100, 0, TempoRange{140, 200}},
      {"clicks in a low range", clicks, 44100, 0, TempoRange{40, 60}},
      {"a long file", clickTrack({.bpm = 131, .seconds = 330, .rate = 22050}), 22050, 0, {}},
      {"chords in D minor",
       chordProgression({.tonic = 2, .minor = true, .seconds = 24}),
       44100,
       0,
       {}},
      {"silence", std::vector<float>(22050 * 5, 0.0f), 22050, 5, {}},
  };
  for (const Case& c : cases) {
    const Request one{c.samples, c.rate, c.duration, c.range, 1};
    const Outcome serial = analyze(one);
    for (const int threads : {2, 3}) {
      Request many = one;
      many.threads = threads;
      const Outcome parallel = analyze(many);
      ASSERT_EQ(parallel.ok(), serial.ok()) << c.name << ", " << threads << " threads";
      if (serial.ok())
        EXPECT_EQ(toJson(*parallel.result), toJson(*serial.result))
            << c.name << ", " << threads << " threads";
      else
        EXPECT_EQ(parallel.error, serial.error) << c.name << ", " << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace tovanel
