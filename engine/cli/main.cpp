// tovanel-bpm: detect the tempo of audio files from the command line, one line per file.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_file.hpp"
#include "report.hpp"
#include "tovanel/engine.hpp"

namespace {

constexpr const char* kUsage = "usage: tovanel-bpm [--json] [--timing] FILE...\n";
constexpr const char* kHelp =
    "Detect the tempo, beat grid, bar start and key of audio files (WAV, AIFF, FLAC, OGG, MP3).\n"
    "\n"
    "  --json     one JSON object per file instead of a line of text\n"
    "  --timing   decoding and analysis times of each file on standard error\n"
    "  --help     this text\n"
    "  --         every later argument is a file, even one starting with '-'\n"
    "\n"
    "Exit status: 0 when every file was analysed, 1 when any failed, 2 for wrong usage.\n";

struct Options {
  bool json = false;
  bool timing = false;
  std::vector<std::string> files;
};

using Clock = std::chrono::steady_clock;

// Wall time and this process's CPU time: on a busy machine only the latter is comparable.
struct Stopwatch {
  Clock::time_point wall = Clock::now();
  std::clock_t cpu = std::clock();
  double wallSeconds() const { return std::chrono::duration<double>(Clock::now() - wall).count(); }
  double cpuSeconds() const { return static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC; }
};

struct FileReport {
  std::string line;    // for standard output
  std::string timing;  // for standard error, when asked for
  bool ok = false;
};

FileReport analyzeFile(const std::string& path, const Options& options) {
  using namespace tovanel;
  const Stopwatch decodeWatch;
  cli::DecodeOutcome decoded = cli::decodeMono(path);
  const double decodeWall = decodeWatch.wallSeconds();
  const double decodeCpu = decodeWatch.cpuSeconds();

  std::string error = decoded.error;
  std::optional<Result> result;
  double analyzeWall = 0;
  double analyzeCpu = 0;
  if (decoded.ok()) {
    const Stopwatch analyzeWatch;
    try {
      Outcome outcome =
          analyze(Request{decoded.audio.samples, decoded.audio.sampleRate, decoded.audio.duration});
      result = std::move(outcome.result);
      if (!result) error = outcome.error.empty() ? "Analysis failed" : outcome.error;
    } catch (const std::bad_alloc&) {
      error = "Not enough memory to analyse this file";
    } catch (const std::exception& e) {
      error = e.what();
    }
    analyzeWall = analyzeWatch.wallSeconds();
    analyzeCpu = analyzeWatch.cpuSeconds();
  }
  // Release the signal before the next file is decoded.
  decoded.audio.samples = {};

  FileReport report;
  report.ok = result.has_value();
  if (options.json) {
    report.line = result ? cli::jsonLine(path, *result) : cli::jsonErrorLine(path, error);
  } else {
    report.line = result ? cli::textLine(path, *result) : cli::textErrorLine(path, error);
  }
  if (options.timing) {
    char buf[160];
    std::snprintf(buf, sizeof buf, ": decode %.3f s (cpu %.3f s), analysis %.3f s (cpu %.3f s)",
                  decodeWall, decodeCpu, analyzeWall, analyzeCpu);
    report.timing = cli::printable(path) + buf;
  }
  return report;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        optionsEnded = true;
      } else if (arg == "--json") {
        options.json = true;
      } else if (arg == "--timing") {
        options.timing = true;
      } else if (arg == "--help" || arg == "-h") {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
      } else {
        std::fprintf(stderr, "tovanel-bpm: unknown option '%s'\n%s",
                     tovanel::cli::printable(arg).c_str(), kUsage);
        return 2;
      }
      continue;
    }
    options.files.emplace_back(arg);
  }
  if (options.files.empty()) {
    std::fputs("tovanel-bpm: no audio file given\n", stderr);
    std::fputs(kUsage, stderr);
    return 2;
  }

  const std::size_t count = options.files.size();
  const bool progress = count > 1 && isatty(STDERR_FILENO);
  bool allOk = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (progress) {
      // One status line, overwritten in place; cleared before anything is printed below it.
      std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", i + 1, count,
                   tovanel::cli::printable(options.files[i]).c_str());
      std::fflush(stderr);
    }
    const FileReport report = analyzeFile(options.files[i], options);
    if (progress) std::fputs("\r\033[K", stderr);
    std::fprintf(stdout, "%s\n", report.line.c_str());
    std::fflush(stdout);
    if (options.timing) std::fprintf(stderr, "%s\n", report.timing.c_str());
    allOk = allOk && report.ok;
  }
  return allOk ? 0 : 1;
}
