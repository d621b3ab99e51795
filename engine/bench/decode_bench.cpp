// Decoding alone, as tovanel-bpm decodes (blocks mixed to mono), with nothing analysed: the
// yardstick for the time tovanel-bpm takes over a long file.
//
//   tovanel-decode-bench FILE...   prints, per file: wall and CPU seconds, frames decoded
#include <cstdio>
#include <string>

#include "audio_file.hpp"
#include "stopwatch.hpp"

int main(int argc, char** argv) {
  using namespace tovanel::cli;
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const Stopwatch watch;
    std::string error;
    const auto file = AudioFile::open(argv[i], error);
    if (!file) {
      std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
      status = 1;
      continue;
    }
    volatile float sink = 0;
    std::string stopped;
    const std::size_t frames = file->readMono(
        [&sink](std::span<const float> block) {
          sink = sink + block.back();
          return true;
        },
        stopped);
    std::printf("%s: decode %.3f s wall, %.3f s cpu, %zu frames\n", argv[i], watch.wallSeconds(),
                watch.cpuSeconds(), frames);
  }
  return status;
}
