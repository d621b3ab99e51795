#include "parallel.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#if TOVANEL_THREADS
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>
#endif

namespace tovanel {

namespace {

void runSerially(std::size_t n, const std::function<void(std::size_t)>& f) {
  for (std::size_t i = 0; i < n; ++i) f(i);
}

}  // namespace

Workers& Workers::serial() {
  static Workers none(1);
  return none;
}

#if TOVANEL_THREADS

namespace {

// No analysis gains from more threads than this; a caller's larger count is cut to it.
constexpr int kMaxThreads = 64;

// Set on the helpers, and on a caller while it takes part in its own loop: a loop started there
// runs on that thread alone instead of waiting for threads that are busy with its parent.
thread_local bool tInsideWork = false;

// One forEach in progress: pieces are claimed one at a time from `next`.
struct Loop {
  std::size_t n = 0;
  const std::function<void(std::size_t)>* f = nullptr;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;  // the first; written under State::mutex
  int helpers = 0;           // helpers inside the loop; under State::mutex
};

}  // namespace

struct Workers::State {
  std::mutex mutex;
  std::condition_variable wake;      // helpers wait here for work
  std::condition_variable finished;  // callers wait here for helpers
  std::deque<Background*> queue;     // background jobs not started, oldest first
  Loop* loop = nullptr;              // the loop helpers may join, if any
  bool stopping = false;
  std::vector<std::thread> helpers;
  int threads = 1;

  // Claims and runs pieces of `loop` until none is left.
  static void take(Loop& loop, std::mutex& mutex) {
    for (;;) {
      const std::size_t i = loop.next.fetch_add(1, std::memory_order_relaxed);
      if (i >= loop.n) return;
      if (loop.failed.load(std::memory_order_relaxed)) continue;
      try {
        (*loop.f)(i);
      } catch (...) {
        const std::lock_guard lock(mutex);
        if (!loop.error) loop.error = std::current_exception();
        loop.failed.store(true, std::memory_order_relaxed);
      }
    }
  }

  void helperMain() {
    tInsideWork = true;
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] {
        return stopping || !queue.empty() ||
               (loop && loop->next.load(std::memory_order_relaxed) < loop->n);
      });
      if (stopping) break;
      if (!queue.empty()) {
        Background* job = queue.front();
        queue.pop_front();
        job->stage_ = Background::Stage::Running;
        lock.unlock();
        try {
          job->job_();
        } catch (...) {
          job->error_ = std::current_exception();
        }
        lock.lock();
        job->stage_ = Background::Stage::Done;
        finished.notify_all();
        continue;
      }
      Loop& current = *loop;
      ++current.helpers;
      lock.unlock();
      take(current, mutex);
      lock.lock();
      --current.helpers;
      if (current.helpers == 0) finished.notify_all();
    }
  }
};

Workers::Workers(int threads) {
  threads = std::clamp(threads, 1, kMaxThreads);
  if (threads < 2) return;
  state_ = std::make_unique<State>();
  for (int t = 1; t < threads; ++t) {
    try {
      state_->helpers.emplace_back([s = state_.get()] { s->helperMain(); });
    } catch (const std::system_error&) {
      break;  // the system has no more threads to give: work with those started
    }
  }
  state_->threads = 1 + static_cast<int>(state_->helpers.size());
  if (state_->helpers.empty()) state_.reset();
}

Workers::~Workers() {
  if (!state_) return;
  {
    const std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  for (std::thread& t : state_->helpers) t.join();
}

int Workers::threads() const { return state_ ? state_->threads : 1; }

double Workers::helperCpuSeconds() const {
  if (!state_) return 0;
  double total = 0;
  for (std::thread& t : state_->helpers) {
    clockid_t clock{};
    timespec used{};
    if (pthread_getcpuclockid(t.native_handle(), &clock) == 0 && clock_gettime(clock, &used) == 0)
      total += static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
  }
  return total;
}

void Workers::forEach(std::size_t n, const std::function<void(std::size_t)>& f) {
  if (!state_ || n < 2 || tInsideWork) return runSerially(n, f);
  State& s = *state_;
  Loop loop;
  loop.n = n;
  loop.f = &f;
  {
    const std::lock_guard lock(s.mutex);
    s.loop = &loop;
  }
  s.wake.notify_all();
  tInsideWork = true;
  State::take(loop, s.mutex);
  tInsideWork = false;
  std::unique_lock lock(s.mutex);
  s.loop = nullptr;  // no helper joins from here on
  s.finished.wait(lock, [&] { return loop.helpers == 0; });
  // Every piece was claimed before the caller's `take` returned, and each helper that claimed
  // one has left the loop, so all have run.
  if (loop.error) std::rethrow_exception(loop.error);
}

Workers::Background::Background(Workers& workers, std::function<void()> job)
    : workers_(workers), job_(std::move(job)) {
  if (!workers_.state_) return;
  {
    const std::lock_guard lock(workers_.state_->mutex);
    workers_.state_->queue.push_back(this);
  }
  workers_.state_->wake.notify_one();
}

Workers::Background::~Background() {
  State* s = workers_.state_.get();
  if (!s) return;
  std::unique_lock lock(s->mutex);
  if (stage_ == Stage::Queued) {
    std::erase(s->queue, this);
    return;
  }
  s->finished.wait(lock, [&] { return stage_ == Stage::Done; });
}

void Workers::Background::wait() {
  State* s = workers_.state_.get();
  if (!s) {
    if (stage_ == Stage::Done) return;
    stage_ = Stage::Done;
    return job_();
  }
  std::unique_lock lock(s->mutex);
  if (stage_ == Stage::Queued) {
    std::erase(s->queue, this);
    stage_ = Stage::Running;
    lock.unlock();
    try {
      job_();
    } catch (...) {
      error_ = std::current_exception();
    }
    lock.lock();
    stage_ = Stage::Done;
  }
  s->finished.wait(lock, [&] { return stage_ == Stage::Done; });
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

#else  // a build without threads: everything on the calling thread

struct Workers::State {};

Workers::Workers(int) {}
Workers::~Workers() = default;
int Workers::threads() const { return 1; }
double Workers::helperCpuSeconds() const { return 0; }

void Workers::forEach(std::size_t n, const std::function<void(std::size_t)>& f) {
  runSerially(n, f);
}

Workers::Background::Background(Workers& workers, std::function<void()> job)
    : workers_(workers), job_(std::move(job)) {}

Workers::Background::~Background() = default;

void Workers::Background::wait() {
  if (stage_ == Stage::Done) return;
  stage_ = Stage::Done;
  job_();
}

#endif

}  // namespace tovanel
