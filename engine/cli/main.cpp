// tovanel-bpm: detect the tempo of audio files and whole folders from the command line.
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio_file.hpp"
#include "csv.hpp"
#include "input_files.hpp"
#include "job_cost.hpp"
#include "job_pool.hpp"
#include "options.hpp"
#include "progress.hpp"
#include "report.hpp"
#include "tag_writer.hpp"
#include "tovanel/engine.hpp"

namespace {

using namespace tovanel;
using namespace tovanel::cli;

constexpr const char* kUsage =
    "usage: tovanel-bpm [-r] [-j N] [--format text|json|csv] [--range LOW-HIGH]\n"
    "                   [--key-notation name|wheel|open] [--write-tags [--dry-run]] FILE|FOLDER...\n";
constexpr const char* kHelp =
    "Detect the tempo, beat grid, bar start and key of audio files (WAV, AIFF, FLAC, OGG, Opus,\n"
    "MP3).\n"
    "\n"
    "  -r, --recursive      analyse the audio files in the folders given, and below them\n"
    "  -j, --jobs N         analyse N files at once (1 to 256; default: one per processor)\n"
    "  --format FORMAT      text (default), json (one object per line) or csv (with a header)\n"
    "  --json               the same as --format json\n"
    "  --range LOW-HIGH     find the tempo between LOW and HIGH BPM, e.g. 70-140 (within\n"
    "                       40-250, HIGH at least 1.5 x LOW); when nothing in it holds a\n"
    "                       beat grid, the tempo found without it, marked as outside\n"
    "  --key-notation FORM  how text and CSV write the key: name (default, \"A minor\"),\n"
    "                       wheel (the DJ key wheel, \"8A\") or open (open notation, \"1m\");\n"
    "                       JSON always has all three, tags always the musical name\n"
    "  --write-tags         write the tempo and key into MP3 (TBPM, TKEY), FLAC and Ogg\n"
    "                       (BPM, INITIALKEY) files\n"
    "  --dry-run            with --write-tags: say what would be written, change nothing\n"
    "  --timing             decoding and analysis times of each file on standard error\n"
    "  -h, --help           this text\n"
    "  --                   every later argument is a file, even one starting with '-'\n"
    "\n"
    "JSON objects carry file, bpm, beatOffset, downbeat, confidence, snapped, alternatives,\n"
    "alternativeGrids (each alternative's {bpm, beatOffset, downbeat}), range (null or\n"
    "{low, high, outside}) and key (null or {name, tonic, mode, confidence, wheel, open}).\n"
    "Results come out in the order the files were given, whatever N is. Ctrl-C stops after\n"
    "the files in progress.\n"
    "Exit status: 0 when every file was analysed, 1 when any failed, 2 for wrong usage,\n"
    "130 when stopped by Ctrl-C.\n";

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onInterrupt(int) { gInterrupted.store(true); }

// The first Ctrl-C asks for a clean stop; the handler then resets, so a second one ends the
// process at once (a file being tagged is still never left half-written).
void catchInterrupt() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

unsigned processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(std::thread::hardware_concurrency(), 1u);
}

using Clock = std::chrono::steady_clock;

// Wall time and this thread's CPU time: on a busy machine only the latter is comparable.
struct Stopwatch {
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

struct FileReport {
  std::string line;     // for standard output
  std::string timing;   // for standard error, when asked for
  std::string tagNote;  // for standard error: a tag skipped, failed or previewed
  bool ok = false;
  std::optional<TagStatus> tags;
};

std::string resultLine(const Options& options, const std::string& path,
                       const std::optional<Result>& result, const std::string& error) {
  const bool ranged = options.range.has_value();
  const KeyNotation notation = options.keyNotation;
  const Format format = options.format;
  switch (format) {
    case Format::Json:
      return result ? jsonLine(path, *result) : jsonErrorLine(path, error);
    case Format::Csv:
      return result ? csvLine(path, *result, notation) : csvErrorLine(path, error, ranged);
    case Format::Text:
      break;
  }
  return result ? textLine(path, *result, notation) : textErrorLine(path, error);
}

std::string tagNote(const std::string& path, const TagOutcome& outcome) {
  const std::string name = printable(path);
  switch (outcome.status) {
    case TagStatus::WouldWrite:
      return name + ": would write " + outcome.message;
    case TagStatus::Skipped:
      return name + ": tags skipped: " + printable(outcome.message);
    case TagStatus::Failed:
      return name + ": tags not written: " + printable(outcome.message);
    case TagStatus::Written:
      break;
  }
  return {};
}

FileReport analyzeFile(const InputFile& input, const Options& options) {
  const std::string& path = input.path;
  const Stopwatch decodeWatch;
  DecodeOutcome decoded = input.error.empty() ? decodeMono(path) : DecodeOutcome{};
  if (!input.error.empty()) decoded.error = input.error;
  const double decodeWall = decodeWatch.wallSeconds();
  const double decodeCpu = decodeWatch.cpuSeconds();

  std::string error = decoded.error;
  std::optional<Result> result;
  double analyzeWall = 0;
  double analyzeCpu = 0;
  if (decoded.ok()) {
    const Stopwatch analyzeWatch;
    try {
      Outcome outcome = analyze(Request{decoded.audio.samples, decoded.audio.sampleRate,
                                        decoded.audio.duration, options.range});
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
  // Release the signal before tagging and before this thread decodes its next file.
  decoded.audio.samples = {};

  FileReport report;
  report.ok = result.has_value();
  report.line = resultLine(options, path, result, error);
  double tagWall = 0;
  if (result && options.writeTags) {
    const Stopwatch tagWatch;
    TagOutcome outcome;
    try {
      outcome = writeTags(path, decoded.container, *result, options.dryRun);
    } catch (const std::exception& e) {
      outcome = {TagStatus::Failed, e.what()};
    }
    report.tags = outcome.status;
    report.tagNote = tagNote(path, outcome);
    tagWall = tagWatch.wallSeconds();
  }
  if (options.timing) {
    char buf[160];
    std::snprintf(buf, sizeof buf, ": decode %.3f s (cpu %.3f s), analysis %.3f s (cpu %.3f s)",
                  decodeWall, decodeCpu, analyzeWall, analyzeCpu);
    report.timing = printable(path) + buf;
    if (report.tags) {
      std::snprintf(buf, sizeof buf, ", tags %.3f s", tagWall);
      report.timing += buf;
    }
  }
  return report;
}

int usageError(const std::string& message) {
  std::fprintf(stderr, "tovanel-bpm: %s\n%s", message.c_str(), kUsage);
  return 2;
}

void count(RunCounts& counts, const FileReport& report) {
  (report.ok ? counts.analysed : counts.failed)++;
  if (!report.tags) return;
  switch (*report.tags) {
    case TagStatus::Written:
    case TagStatus::WouldWrite:
      ++counts.tagged;
      break;
    case TagStatus::Skipped:
      ++counts.untagged;
      break;
    case TagStatus::Failed:
      ++counts.tagFailed;
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ParsedArguments parsed = parseArguments(args);
  if (!parsed.error.empty()) return usageError(parsed.error);
  if (parsed.help) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  Options options = parsed.options;
  if (options.jobs == 0) options.jobs = std::min(processorCount(), kMaxJobs);

  const InputList inputs = collectInputs(options.paths, options.recursive);
  if (!inputs.usageError.empty()) return usageError(inputs.usageError);
  for (const std::string& note : inputs.notes)
    std::fprintf(stderr, "tovanel-bpm: %s\n", note.c_str());
  const std::vector<InputFile>& files = inputs.files;
  if (files.empty()) {
    std::fputs("tovanel-bpm: no audio files found\n", stderr);
    return 1;
  }

  catchInterrupt();
  if (options.format == Format::Csv) {
    std::printf("%.*s", int(kCsvHeader.size()), kCsvHeader.data());
    if (options.range) std::printf("%.*s", int(kCsvRangeColumn.size()), kCsvRangeColumn.data());
    std::printf("\n");
  }

  const std::size_t total = files.size();
  const bool progress = total > 1 && isatty(STDERR_FILENO);
  const Clock::time_point start = Clock::now();
  bool stopNoted = false;
  std::size_t shownDone = 0;
  // One status line on standard error, rewritten in place and cleared before other output.
  const auto showProgress = [&](std::size_t done) {
    shownDone = std::max(shownDone, done);
    if (gInterrupted.load() && !stopNoted) {
      stopNoted = true;
      if (progress) std::fputs("\r\033[K", stderr);
      std::fputs("tovanel-bpm: stopping after the files in progress (Ctrl-C again to quit now)\n",
                 stderr);
    }
    if (!progress) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::fprintf(stderr, "\r\033[K%s", progressLine(shownDone, total, elapsed).c_str());
    std::fflush(stderr);
  };

  RunCounts counts;
  counts.total = total;
  counts.tagging = options.writeTags;
  counts.dryRun = options.dryRun;
  PoolHooks hooks{showProgress, std::chrono::milliseconds(250), &gInterrupted, {}};
  for (const InputFile& file : files) hooks.costs.push_back(estimatedSeconds(file.path));
  std::size_t delivered = 0;
  showProgress(0);
  runInOrder<FileReport>(
      total, options.jobs, [&](std::size_t i) { return analyzeFile(files[i], options); },
      [&](std::size_t, FileReport&& report) {
        if (progress) std::fputs("\r\033[K", stderr);
        std::fprintf(stdout, "%s\n", report.line.c_str());
        std::fflush(stdout);
        if (!report.timing.empty()) std::fprintf(stderr, "%s\n", report.timing.c_str());
        if (!report.tagNote.empty()) std::fprintf(stderr, "%s\n", report.tagNote.c_str());
        count(counts, report);
        showProgress(++delivered);
      },
      hooks);
  if (progress) std::fputs("\r\033[K", stderr);

  counts.interrupted = gInterrupted.load();
  if (total > 1 || options.writeTags || counts.interrupted) {
    std::fprintf(stderr, "tovanel-bpm: %s\n", summaryLine(counts).c_str());
  }
  if (counts.interrupted) return 130;
  return counts.failed == 0 && counts.tagFailed == 0 ? 0 : 1;
}
