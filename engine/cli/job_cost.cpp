#include "job_cost.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace tovanel::cli {
namespace {

// Bytes per second of audio: 16-bit stereo at 44.1 kHz, about 60% of that for lossless
// compression, and a typical lossy bit rate (128 kbit/s) for everything else.
double bytesPerSecond(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  std::string extension = dot == std::string::npos ? "" : path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "wav" || extension == "wave" || extension == "aif" || extension == "aiff")
    return 176400;
  if (extension == "flac") return 105000;
  return 16000;
}

}  // namespace

double estimatedSeconds(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<double>(info.st_size) / bytesPerSecond(path);
}

}  // namespace tovanel::cli
