// The status texts of a long run: the progress line and the closing summary.
#pragma once

#include <cstddef>
#include <string>

namespace tovanel::cli {

// "12/500 files, 0:42 elapsed, about 14:20 left" (no estimate before the first file is done).
std::string progressLine(std::size_t done, std::size_t total, double elapsedSeconds);

// "1:05", "1:02:03".
std::string clockTime(double seconds);

struct RunCounts {
  std::size_t total = 0;  // files in the run
  std::size_t analysed = 0;
  std::size_t failed = 0;
  bool tagging = false;  // --write-tags given
  bool dryRun = false;
  std::size_t tagged = 0;    // written, or would be with a dry run
  std::size_t untagged = 0;  // formats without a tempo tag
  std::size_t tagFailed = 0;
  bool interrupted = false;
};

// "498 of 500 files analysed, 2 failed; tags written to 300 files, 198 skipped, 0 failed".
std::string summaryLine(const RunCounts& counts);

}  // namespace tovanel::cli
