// Work on several threads, results in input order: job i's result is handed over only after
// those of jobs 0..i-1, whatever order the threads finish in.
#pragma once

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
};

// Runs work(i) for i = 0..count-1 on up to `threads` threads, each thread doing one job at a
// time, and calls deliver(i, result) on the calling thread in order of i. Returns how many
// jobs ran (fewer than count only when stopped). `work` must not throw.
template <class Result>
std::size_t runInOrder(std::size_t count, unsigned threads,
                       const std::function<Result(std::size_t)>& work,
                       const std::function<void(std::size_t, Result&&)>& deliver,
                       const PoolHooks& hooks = {}) {
  std::mutex mutex;
  std::condition_variable finishedOne;
  std::vector<std::optional<Result>> slots(count);
  std::size_t started = 0;
  std::size_t finished = 0;
  const auto stopped = [&] { return hooks.stop && hooks.stop->load(); };

  const auto worker = [&] {
    for (;;) {
      std::size_t i;
      {
        const std::lock_guard lock(mutex);
        if (started == count || stopped()) return;
        i = started++;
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
  const std::size_t n = std::min<std::size_t>(std::max(threads, 1u), count);
  for (std::size_t t = 0; t < n; ++t) pool.emplace_back(worker);

  std::size_t delivered = 0;
  for (;;) {
    std::unique_lock lock(mutex);
    // Started jobs always finish, so once no job may start the run ends at `started`.
    if (delivered == started && (started == count || stopped())) break;
    if (!slots[delivered]) {
      finishedOne.wait_for(lock, hooks.tick);
      const std::size_t done = finished;
      lock.unlock();
      if (hooks.onProgress) hooks.onProgress(done);
      continue;
    }
    Result result = std::move(*slots[delivered]);
    slots[delivered].reset();
    lock.unlock();
    deliver(delivered, std::move(result));
    ++delivered;
  }
  return delivered;
}

}  // namespace tovanel::cli
