#include "job_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tovanel::cli {
namespace {

using namespace std::chrono_literals;

// Jobs of uneven length, so later jobs often finish before earlier ones.
std::chrono::milliseconds lengthOf(std::size_t i) { return std::chrono::milliseconds((i * 7) % 5); }

TEST(RunInOrder, DeliversInInputOrderWithAtMostNJobsAtOnce) {
  for (const unsigned threads : {1u, 2u, 3u, 8u, 64u}) {
    std::atomic<int> running{0}, mostRunning{0};
    std::vector<std::size_t> order;
    const std::size_t ran = runInOrder<std::string>(
        40, threads,
        [&](std::size_t i) {
          const int now = ++running;
          for (int seen = mostRunning;
               now > seen && !mostRunning.compare_exchange_weak(seen, now);) {
          }
          std::this_thread::sleep_for(lengthOf(i));
          --running;
          return "job " + std::to_string(i);
        },
        [&](std::size_t i, std::string&& result) {
          EXPECT_EQ(result, "job " + std::to_string(i));
          order.push_back(i);
        });
    EXPECT_EQ(ran, 40u);
    ASSERT_EQ(order.size(), 40u) << threads << " threads";
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i) << threads << " threads";
    EXPECT_LE(mostRunning.load(), static_cast<int>(threads));
    if (threads > 1) {
      EXPECT_GT(mostRunning.load(), 1) << "jobs never overlapped";
    }
  }
}

TEST(RunInOrder, AStopLetsRunningJobsFinishAndStartsNoMore) {
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> started{0};
  std::vector<std::size_t> delivered;
  const std::size_t ran = runInOrder<std::size_t>(
      100, 3,
      [&](std::size_t i) {
        ++started;
        if (i == 5) stop = true;
        std::this_thread::sleep_for(2ms);
        return i;
      },
      [&](std::size_t i, std::size_t&& value) {
        EXPECT_EQ(i, value);
        delivered.push_back(i);
      },
      PoolHooks{nullptr, 1ms, &stop});
  // Every job that started was delivered, in order, and the run ended soon after the stop.
  EXPECT_EQ(ran, started.load());
  EXPECT_EQ(delivered.size(), started.load());
  for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], i);
  EXPECT_GE(ran, 6u);
  EXPECT_LE(ran, 8u);
}

TEST(RunInOrder, ReportsProgressWhileWaiting) {
  std::vector<std::size_t> seen;
  runInOrder<int>(
      3, 1,
      [](std::size_t) {
        std::this_thread::sleep_for(5ms);
        return 0;
      },
      [](std::size_t, int&&) {}, PoolHooks{[&](std::size_t done) { seen.push_back(done); }, 1ms});
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
  EXPECT_LE(seen.back(), 3u);
}

TEST(RunInOrder, NoJobsNoThreads) {
  bool called = false;
  EXPECT_EQ(runInOrder<int>(
                0, 4, [&](std::size_t) { return called = true, 0; },
                [&](std::size_t, int&&) { called = true; }),
            0u);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tovanel::cli
