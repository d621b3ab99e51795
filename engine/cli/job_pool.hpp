// Work on several threads, results in input order: job i's result is handed over only after
// those of the jobs before it, whatever order the threads finish in.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tovanel::cli {

struct PoolHooks {
  // Called on the calling thread whenever a job finishes, and at least every `tick` while
  // waiting, with the number of jobs finished so far.
  std::function<void(std::size_t finished)> onProgress;
  std::chrono::milliseconds tick{250};
  // Once set, no further job starts; the jobs already running finish and are delivered.
  const std::atomic<bool>* stop = nullptr;
  // Rough costs of the jobs (empty: all alike). Among the next few jobs not yet started, the
  // costliest starts first, so a long job near the end does not run alone while the other
  // threads idle. Results still come out in input order.
  std::vector<double> costs;
};

// How many of the jobs not yet started, from the first of them, are candidates for the next
// start, per thread: far enough to reorder the tail of a run, near enough that results keep
// flowing out in order from the start.
inline constexpr std::size_t kLookAheadPerThread = 8;

// Runs work(i) for i = 0..count-1 on up to `threads` threads, each thread doing one job at a
// time, and calls deliver(i, result) on the calling thread in increasing order of i. Returns
// how many jobs ran (fewer than count only when stopped; the jobs that never started are
// skipped). `work` must not throw.
template <class Result>
std::size_t runInOrder(std::size_t count, unsigned threads,
                       const std::function<Result(std::size_t)>& work,
                       const std::function<void(std::size_t, Result&&)>& deliver,
                       const PoolHooks& hooks = {}) {
  std::mutex mutex;
  std::condition_variable finishedOne;
  std::vector<std::optional<Result>> slots(count);
  std::vector<bool> started(count, false);
  std::size_t firstUnstarted = 0;
  std::size_t finished = 0;
  const std::size_t n = std::min<std::size_t>(std::max(threads, 1u), count);
  const bool reorder = n > 1 && hooks.costs.size() == count;
  const auto stopped = [&] { return hooks.stop && hooks.stop->load(); };

  // The next job to start, or count when none may; called with the mutex held.
  const auto claim = [&]() -> std::size_t {
    if (firstUnstarted == count || stopped()) return count;
    std::size_t pick = firstUnstarted;
    if (reorder) {
      const std::size_t end = std::min(count, firstUnstarted + kLookAheadPerThread * n);
      for (std::size_t j = firstUnstarted + 1; j < end; ++j) {
        if (!started[j] && hooks.costs[j] > hooks.costs[pick]) pick = j;
      }
    }
    started[pick] = true;
    while (firstUnstarted < count && started[firstUnstarted]) ++firstUnstarted;
    return pick;
  };

  const auto worker = [&] {
    for (;;) {
      std::size_t i;
      {
        const std::lock_guard lock(mutex);
        i = claim();
        if (i == count) return;
      }
      Result result = work(i);
      {
        const std::lock_guard lock(mutex);
        slots[i] = std::move(result);
        ++finished;
      }
      finishedOne.notify_one();
    }
  };
  std::vector<std::jthread> pool;
  for (std::size_t t = 0; t < n; ++t) pool.emplace_back(worker);

  std::size_t next = 0;  // the next job to deliver, or to pass over when it never started
  std::size_t ran = 0;
  for (;;) {
    std::unique_lock lock(mutex);
    // After a stop no further job starts, so the ones still unstarted are passed over; a
    // started job always finishes and is waited for.
    if (stopped()) {
      while (next < count && !started[next]) ++next;
    }
    if (next == count) break;
    if (!slots[next]) {
      finishedOne.wait_for(lock, hooks.tick);
      const std::size_t done = finished;
      lock.unlock();
      if (hooks.onProgress) hooks.onProgress(done);
      continue;
    }
    Result result = std::move(*slots[next]);
    slots[next].reset();
    lock.unlock();
    deliver(next, std::move(result));
    ++next;
    ++ran;
  }
  return ran;
}

}  // namespace tovanel::cli
