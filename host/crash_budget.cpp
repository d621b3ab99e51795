#include "crash_budget.h"

namespace tovanel {

CrashBudget::CrashBudget(int limit, Clock::duration window) : limit_(limit), window_(window) {}

bool CrashBudget::allowReload(Clock::time_point now) {
  while (!endings_.empty() && now - endings_.front() >= window_) endings_.pop_front();
  endings_.push_back(now);
  return static_cast<int>(endings_.size()) < limit_;
}

}  // namespace tovanel
