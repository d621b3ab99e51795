#include "progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tovanel::cli {
namespace {

std::string files(std::size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

}  // namespace

std::string clockTime(double seconds) {
  const long total = std::lround(std::max(seconds, 0.0));
  char buf[32];
  if (total >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
  }
  return buf;
}

std::string progressLine(std::size_t done, std::size_t total, double elapsedSeconds) {
  std::string out = std::to_string(done) + '/' + std::to_string(total) + " files, " +
                    clockTime(elapsedSeconds) + " elapsed";
  if (done > 0 && done < total) {
    const double left =
        elapsedSeconds / static_cast<double>(done) * static_cast<double>(total - done);
    out += ", about " + clockTime(left) + " left";
  }
  return out;
}

std::string summaryLine(const RunCounts& c) {
  std::string out = std::to_string(c.analysed) + " of " + files(c.total) + " analysed";
  if (c.failed > 0) out += ", " + std::to_string(c.failed) + " failed";
  if (c.tagging) {
    out += c.dryRun ? "; tags would be written to " : "; tags written to ";
    out += files(c.tagged);
    if (c.untagged > 0) out += ", " + std::to_string(c.untagged) + " skipped (no tempo tag)";
    if (c.tagFailed > 0) out += ", " + std::to_string(c.tagFailed) + " failed";
  }
  if (c.interrupted) {
    const std::size_t left = c.total - c.analysed - c.failed;
    out += "; interrupted, " + files(left) + " not started";
  }
  return out;
}

}  // namespace tovanel::cli
