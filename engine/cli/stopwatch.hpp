// Wall time and this thread's CPU time: on a busy machine only the latter is comparable.
#pragma once

#include <time.h>

#include <chrono>

namespace tovanel::cli {

struct Stopwatch {
  using Clock = std::chrono::steady_clock;
  static double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  Clock::time_point wall = Clock::now();
  double cpu = threadCpu();
  double wallSeconds() const { return std::chrono::duration<double>(Clock::now() - wall).count(); }
  double cpuSeconds() const { return threadCpu() - cpu; }
};

}  // namespace tovanel::cli
