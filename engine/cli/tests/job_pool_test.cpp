#include "job_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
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
  for (const bool withCosts : {false, true}) {
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> started{0};
    std::vector<std::size_t> delivered;
    PoolHooks hooks{nullptr, 1ms, &stop, {}};
    if (withCosts) {
      for (std::size_t i = 0; i < 100; ++i) hooks.costs.push_back(static_cast<double>(i % 7));
    }
    const std::size_t ran = runInOrder<std::size_t>(
        100, 3,
        [&](std::size_t i) {
          if (++started == 6) stop = true;
          std::this_thread::sleep_for(2ms);
          return i;
        },
        [&](std::size_t i, std::size_t&& value) {
          EXPECT_EQ(i, value);
          delivered.push_back(i);
        },
        hooks);
    // Every job that started was delivered, in order, and no more than the two other threads
    // could start before they saw the stop.
    EXPECT_EQ(ran, started.load());
    EXPECT_EQ(delivered.size(), started.load());
    EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end()));
    EXPECT_GE(ran, 6u);
    EXPECT_LE(ran, 8u);
  }
}

TEST(RunInOrder, StartsTheCostliestOfTheNextJobsFirst) {
  // One thread between two jobs' starts cannot reorder, so watch the start order with two.
  // Job 3 is the longest of the first sixteen (the look-ahead of two threads); job 17 lies
  // beyond it at the start, so it waits its turn.
  std::vector<double> costs(20, 1.0);
  costs[3] = 9;
  costs[17] = 50;
  std::mutex mutex;
  std::vector<std::size_t> starts;
  std::vector<std::size_t> delivered;
  runInOrder<int>(
      20, 2,
      [&](std::size_t i) {
        {
          const std::lock_guard lock(mutex);
          starts.push_back(i);
        }
        std::this_thread::sleep_for(1ms);
        return 0;
      },
      [&](std::size_t i, int&&) { delivered.push_back(i); },
      PoolHooks{nullptr, 1ms, nullptr, costs});
  ASSERT_EQ(starts.size(), 20u);
  EXPECT_TRUE(starts[0] == 3 || starts[1] == 3)
      << "job 3 started " << starts[0] << " " << starts[1];
  EXPECT_NE(starts[0], 17u);
  EXPECT_NE(starts[1], 17u);
  std::vector<std::size_t> inOrder(20);
  for (std::size_t i = 0; i < 20; ++i) inOrder[i] = i;
  EXPECT_EQ(delivered, inOrder);
}

TEST(RunInOrder, ReportsProgressWhileWaiting) {
  std::vector<std::size_t> seen;
  runInOrder<int>(
      3, 1,
      [](std::size_t) {
        std::this_thread::sleep_for(5ms);
        return 0;
      },
      [](std::size_t, int&&) {},
      PoolHooks{[&](std::size_t done) { seen.push_back(done); }, 1ms, nullptr, {}});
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
