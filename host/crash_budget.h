// How often the page may be loaded again after its web process ended. A page that keeps ending
// (a file the decoder chokes on, memory that runs out at once) must not be reloaded in a loop.
#pragma once

#include <chrono>
#include <deque>

namespace tovanel {

class CrashBudget {
 public:
  using Clock = std::chrono::steady_clock;

  explicit CrashBudget(int limit = 3, Clock::duration window = std::chrono::minutes(1));

  // Records one ending at `now`. True when the page may be loaded again; false when this is the
  // `limit`-th ending within `window`, counting this one.
  bool allowReload(Clock::time_point now);

 private:
  int limit_;
  Clock::duration window_;
  std::deque<Clock::time_point> endings_;  // within the last window, oldest first
};

}  // namespace tovanel
