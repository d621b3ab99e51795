// When the window loads its page again after the page's process ended.
#include "crash_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tovanel {
namespace {

using namespace std::chrono_literals;

// Endings at the given seconds after start; the answers the budget gives to each.
std::vector<bool> answers(CrashBudget budget, const std::vector<double>& seconds) {
  const auto start = CrashBudget::Clock::now();
  std::vector<bool> out;
  for (const double s : seconds) {
    const auto at = start + std::chrono::duration_cast<CrashBudget::Clock::duration>(
                                std::chrono::duration<double>(s));
    out.push_back(budget.allowReload(at));
  }
  return out;
}

TEST(CrashBudget, ReloadsTwiceThenGivesUpOnTheThirdEndingWithinAMinute) {
  EXPECT_EQ(answers(CrashBudget(), {0, 1, 2}), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(answers(CrashBudget(), {0, 30, 59.9}), (std::vector<bool>{true, true, false}));
  // Still stopped for every further ending within the minute: never a loop.
  EXPECT_EQ(answers(CrashBudget(), {0, 1, 2, 3, 4}),
            (std::vector<bool>{true, true, false, false, false}));
}

TEST(CrashBudget, EndingsOlderThanTheWindowAreForgotten) {
  // Endings a minute or more apart never add up.
  EXPECT_EQ(answers(CrashBudget(), {0, 60, 120, 180}), (std::vector<bool>{true, true, true, true}));
  // The third ending comes just after the first has left the window.
  EXPECT_EQ(answers(CrashBudget(), {0, 40, 60}), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(answers(CrashBudget(), {0, 40, 59, 101}), (std::vector<bool>{true, true, false, true}));
}

TEST(CrashBudget, LimitAndWindowAreItsOwn) {
  EXPECT_EQ(answers(CrashBudget(1, 10s), {0, 20}), (std::vector<bool>{false, false}));
  EXPECT_EQ(answers(CrashBudget(2, 10s), {0, 5, 16, 20}),
            (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace tovanel
