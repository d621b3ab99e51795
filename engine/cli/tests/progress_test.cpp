#include "progress.hpp"

#include <gtest/gtest.h>

namespace tovanel::cli {
namespace {

TEST(Progress, CountsFilesAndEstimatesTheRestFromTheAverageSoFar) {
  EXPECT_EQ(progressLine(0, 500, 0.4), "0/500 files, 0:00 elapsed");
  EXPECT_EQ(progressLine(12, 500, 42), "12/500 files, 0:42 elapsed, about 28:28 left");
  EXPECT_EQ(progressLine(250, 500, 3725), "250/500 files, 1:02:05 elapsed, about 1:02:05 left");
  EXPECT_EQ(progressLine(500, 500, 61), "500/500 files, 1:01 elapsed");
}

TEST(Summary, SaysWhatWasAnalysedTaggedAndLeft) {
  struct Case {
    RunCounts counts;
    std::string text;
  };
  const Case cases[] = {
      {{.total = 2, .analysed = 2}, "2 of 2 files analysed"},
      {{.total = 1, .analysed = 0, .failed = 1}, "0 of 1 file analysed, 1 failed"},
      {{.total = 5,
        .analysed = 4,
        .failed = 1,
        .tagging = true,
        .tagged = 2,
        .untagged = 1,
        .tagFailed = 1},
       "4 of 5 files analysed, 1 failed; tags written to 2 files, 1 skipped (no tempo tag), "
       "1 failed"},
      {{.total = 3, .analysed = 3, .tagging = true, .dryRun = true, .tagged = 1},
       "3 of 3 files analysed; tags would be written to 1 file"},
      {{.total = 500, .analysed = 11, .failed = 1, .interrupted = true},
       "11 of 500 files analysed, 1 failed; interrupted, 488 files not started"},
  };
  for (const Case& c : cases) EXPECT_EQ(summaryLine(c.counts), c.text);
}

}  // namespace
}  // namespace tovanel::cli
