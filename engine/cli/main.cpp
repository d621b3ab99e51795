// tovanel-bpm: detect the tempo of audio files and whole folders from the command line.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "audio_file.hpp"
#include "beat_exports.hpp"
#include "csv.hpp"
#include "exit_status.hpp"
#include "export_files.hpp"
#include "file_analysis.hpp"
#include "flags.hpp"
#include "input_files.hpp"
#include "job_cost.hpp"
#include "job_pool.hpp"
#include "options.hpp"
#include "progress.hpp"
#include "report.hpp"
#include "stopwatch.hpp"
#include "tag_writer.hpp"
#include "text.hpp"
#include "tovanel/engine.hpp"
#include "tovanel/version.hpp"

namespace {

using namespace tovanel;
using namespace tovanel::cli;

constexpr const char* kUsage =
    "usage: tovanel-bpm [-r] [-j N] [--format text|json|csv] [--range LOW-HIGH]\n"
    "                   [--metric-level perceived|grid] [--key-notation name|wheel|open]\n"
    "                   [--write-tags [--dry-run]]\n"
    "                   [--beats] [--export midi,labels,xml,beats-csv --out DIR [--force]] "
    "FILE|FOLDER...\n";
// Before the options.
constexpr const char* kHelpIntro =
    "Detect the tempo, beat grid, bar start and key of audio files (WAV, AIFF, FLAC, OGG, Opus,\n"
    "MP3, M4A: AAC and Apple Lossless) of any length: a long file is read block by block, in\n"
    "about 60 MB of memory (about 80 MB for three hours).\n"
    "\n";
// After the options (helpOptions, from the table of options).
constexpr const char* kHelpFields =
    "\n"
    "Each file gives one line, JSON object or CSV record:\n"
    "  bpm           the tempo, 40 to 250 BPM\n"
    "  beatOffset    the time of one beat, in seconds from the start of the file; the other\n"
    "                beats lie whole beats (60 / bpm seconds) before and after it\n"
    "  downbeat      0 to 3: counting the beat at beatOffset as beat 0, beats downbeat,\n"
    "                downbeat + 4, downbeat + 8, ... start a bar of four beats\n"
    "  confidence    0 to 1: the chance that bpm is right, related tempos counting as wrong\n"
    "                (0.8 and above: nearly always right; below 0.5: check the alternatives);\n"
    "                with --metric-level grid, how clearly the beat grid stands out\n"
    "  levelConfidence (JSON), level_confidence (CSV) 0 to 1: how sure the choice between\n"
    "                the related tempos is; when it is low, the first alternative is\n"
    "                often the tempo you hear (none with --metric-level grid)\n"
    "  levelRule     (JSON) what chose among the related tempos: grid, level (the tempo a\n"
    "                listener taps), range or loop (the file's length in whole bars)\n"
    "  snapped, bars set when a file of up to 90 s is a loop of whole bars and the tempo was\n"
    "                taken from its length: the loop's beats and bars\n"
    "  alternatives  up to three other plausible tempos, strongest first (CSV: joined by\n"
    "                spaces); when the answer is not the strongest beat grid, that grid's\n"
    "                tempo comes first\n"
    "  alternativeGrids (JSON) the beat grid of each alternative: its unrounded bpm,\n"
    "                beatOffset and downbeat, read as the answer's own\n"
    "  range (JSON), in_range (CSV, with --range) the range asked for, and whether nothing\n"
    "                in it held a beat grid (the tempo is then the one found without it)\n"
    "  key           the key as the Harmony tool spells it (\"D# minor\"), with its tonic\n"
    "                (0 = C), mode and confidence (0 to 1), and its codes on the DJ key\n"
    "                wheel (wheel, \"2A\") and in the open notation (open, \"7m\"); none when\n"
    "                there is no clear key\n"
    "  variation (JSON) whether the tempo holds over the whole file: verdict steady or\n"
    "                varies, the slowest and fastest bars (low, high, in BPM), their spread\n"
    "                in per cent, and how far the single grid strays from the beats (driftMs);\n"
    "                text lines say \"tempo varies LOW-HIGH BPM\" when it does\n"
    "A long file is analysed on its loudest 300 seconds (the key also hears its first 12).\n"
    "A file that cannot be analysed gets a line with the reason; one that is cut off or\n"
    "damaged is analysed as far as it decodes, with a note on standard error.\n"
    "\n"
    "Results come out in the order the files were given, whatever N is. Ctrl-C stops after\n"
    "the files in progress.\n"
    "Exit status: 0 when every file was analysed, 1 when any failed, 2 for wrong usage,\n"
    "74 when the results could not be written, 130 when stopped by Ctrl-C.\n";

std::atomic<bool> gInterrupted{false};
// No further file starts: set by Ctrl-C, or once the results can no longer be written.
std::atomic<bool> gStopStarting{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onInterrupt(int) {
  gInterrupted.store(true);
  gStopStarting.store(true);
}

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

// Our own messages go here: standard error as it was when the program started.
FILE* gErr = stderr;

// The decoders' libraries (mpg123 above all) print their own diagnostics on standard error, in
// words a user cannot act on and between our lines. They keep writing to descriptor 2, which is
// pointed at /dev/null; our messages go to a copy of the original standard error.
void quietLibraries() {
  const int copy = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  FILE* ours = null >= 0 ? ::fdopen(copy, "w") : nullptr;
  if (!ours) {
    if (null >= 0) ::close(null);
    ::close(copy);
    return;
  }
  std::setvbuf(ours, nullptr, _IONBF, 0);  // unbuffered, as standard error is
  ::dup2(null, STDERR_FILENO);
  ::close(null);
  gErr = ours;
}

// Standard output, where the results go. A write can fail (a full disk, a network share gone):
// the first failure is said once, no later result is attempted, and the run does not report
// success.
class ResultsOut {
 public:
  bool write(std::string_view text) {
    if (lost_) return false;
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
      return true;
    lost_ = true;
    const int error = errno;
    std::fprintf(gErr, "tovanel-bpm: the results could not be written: %s\n",
                 error != 0 ? std::strerror(error) : "write error");
    return false;
  }
  bool lost() const { return lost_; }

 private:
  bool lost_ = false;
};

struct FileReport {
  std::string line;    // for standard output
  std::string timing;  // for standard error, when asked for
  // For standard error: the file was cut short; a tag skipped, failed or previewed.
  std::vector<std::string> notes;
  bool ok = false;
  std::optional<TagStatus> tags;
  std::optional<Result> result;  // for the exports
  double seconds = 0;
};

std::string resultLine(const Options& options, const std::string& path,
                       const std::optional<Result>& result, const std::string& error) {
  const bool ranged = options.range.has_value();
  const KeyNotation notation = options.keyNotation;
  const Format format = options.format;
  switch (format) {
    case Format::Json:
      return result ? jsonLine(path, *result, options.beats) : jsonErrorLine(path, error);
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

// Threads for each file's analysis: the processors that the files analysed at once leave idle,
// shared out among them (one file alone gets them all, as many files as processors one each).
int analysisThreads(unsigned jobs, std::size_t files) {
  const std::size_t atOnce = std::max<std::size_t>(1, std::min<std::size_t>(jobs, files));
  return static_cast<int>(std::max<std::size_t>(1, processorCount() / atOnce));
}

FileReport analyzeFile(const InputFile& input, const Options& options, int threads) {
  const std::string& path = input.path;
  FileAnalysis analysis;
  if (input.error.empty())
    analysis = analyzeAudioFile(path, options.range, threads, options.metricLevel);
  else
    analysis.error = input.error;
  const std::optional<Result>& result = analysis.result;
  const std::string& error = analysis.error;

  FileReport report;
  report.ok = result.has_value();
  if (options.exports.any()) {
    report.result = result;
    report.seconds = analysis.seconds;
  }
  report.line = resultLine(options, path, result, error);
  if (!analysis.note.empty()) report.notes.push_back(printable(path) + ": " + analysis.note);
  double tagWall = 0;
  if (result && options.writeTags) {
    const Stopwatch tagWatch;
    TagOutcome outcome;
    try {
      outcome = writeTags(path, analysis.container, *result, options.dryRun);
    } catch (const std::exception& e) {
      outcome = {TagStatus::Failed, e.what()};
    }
    report.tags = outcome.status;
    if (std::string note = tagNote(path, outcome); !note.empty())
      report.notes.push_back(std::move(note));
    tagWall = tagWatch.wallSeconds();
  }
  if (options.timing) {
    char buf[160];
    std::snprintf(buf, sizeof buf, ": decode %.3f s (cpu %.3f s), analysis %.3f s (cpu %.3f s)",
                  analysis.decodeWall, analysis.decodeCpu, analysis.analyzeWall,
                  analysis.analyzeCpu);
    report.timing = printable(path) + buf;
    if (report.tags) {
      std::snprintf(buf, sizeof buf, ", tags %.3f s", tagWall);
      report.timing += buf;
    }
  }
  return report;
}

int usageError(const std::string& message) {
  std::fprintf(gErr, "tovanel-bpm: %s\n%s", message.c_str(), kUsage);
  return code(ExitStatus::WrongUsage);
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

// The exports of one file's beat map; false when one could not be written (the reason noted).
bool exportFile(ExportFolder& folder, const Exports& exports, const std::string& path,
                const FileReport& report, std::vector<CollectionTrack>& collection) {
  const Result& result = *report.result;
  const std::string stem = folder.stemFor(path);
  bool ok = true;
  const auto put = [&](const std::string& name, const std::string& bytes) {
    if (std::string error = folder.write(name, bytes); !error.empty()) {
      std::fprintf(gErr, "tovanel-bpm: %s\n", error.c_str());
      ok = false;
    }
  };
  if (exports.midi) put(stem + ".tempo.mid", midiTempoMap(result.beatMap));
  if (exports.labels) put(stem + ".labels.txt", labelTrack(result.beatMap));
  if (exports.beatsCsv) put(stem + ".beats.csv", beatsCsv(result.beatMap));
  if (exports.xml) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    const std::string name = std::filesystem::path(path).filename().string();
    const std::size_t dot = name.find_last_of('.');
    collection.push_back({ec ? path : absolute.lexically_normal().string(),
                          dot != std::string::npos && dot > 0 ? name.substr(0, dot) : name,
                          report.seconds, result});
  }
  return ok;
}

constexpr const char* kCollection = "collection.xml";

}  // namespace

int main(int argc, char** argv) {
  quietLibraries();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ParsedArguments parsed = parseArguments(args);
  if (!parsed.error.empty()) return usageError(parsed.error);
  ResultsOut out;
  if (parsed.help) {
    const bool written = out.write(kUsage) && out.write(kHelpIntro) && out.write(helpOptions()) &&
                         out.write(kHelpFields);
    return code(written ? ExitStatus::AllAnalysed : ExitStatus::OutputFailed);
  }
  if (parsed.version) {
    const bool written = out.write(std::string("tovanel-bpm ") + kVersion + "\n");
    return code(written ? ExitStatus::AllAnalysed : ExitStatus::OutputFailed);
  }
  Options options = parsed.options;
  if (options.jobs == 0) options.jobs = std::min(processorCount(), kMaxJobs);

  const InputList inputs = collectInputs(options.paths, options.recursive);
  if (!inputs.usageError.empty()) return usageError(inputs.usageError);
  for (const std::string& note : inputs.notes)
    std::fprintf(gErr, "tovanel-bpm: %s\n", note.c_str());
  const std::vector<InputFile>& files = inputs.files;
  if (files.empty()) {
    std::fputs("tovanel-bpm: no audio files found\n", gErr);
    return code(ExitStatus::SomeFailed);
  }

  // The export folder is checked before any file is analysed: a run of hours must not end in a
  // collection that cannot be written.
  std::optional<ExportFolder> folder;
  std::vector<CollectionTrack> collection;
  bool exportFailed = false;
  if (options.exports.any()) {
    folder.emplace(options.outDir, options.force);
    if (std::string error = folder->prepare(); !error.empty()) {
      std::fprintf(gErr, "tovanel-bpm: %s\n", error.c_str());
      return code(ExitStatus::SomeFailed);
    }
    if (options.exports.xml && folder->blocked(kCollection)) {
      std::fprintf(gErr, "tovanel-bpm: %s/%s exists (--force replaces it)\n",
                   printable(folder->dir()).c_str(), kCollection);
      return code(ExitStatus::SomeFailed);
    }
  }

  catchInterrupt();
  if (options.format == Format::Csv) {
    std::string header(kCsvHeader);
    if (options.range) header += kCsvRangeColumn;
    header += kCsvKeyChangesColumn;
    if (!out.write(header + "\n")) return code(ExitStatus::OutputFailed);
  }

  const std::size_t total = files.size();
  const bool progress = total > 1 && isatty(fileno(gErr));
  const Clock::time_point start = Clock::now();
  bool stopNoted = false;
  std::size_t shownDone = 0;
  // One status line on standard error, rewritten in place and cleared before other output.
  const auto showProgress = [&](std::size_t done) {
    shownDone = std::max(shownDone, done);
    if (gInterrupted.load() && !stopNoted) {
      stopNoted = true;
      if (progress) std::fputs("\r\033[K", gErr);
      std::fputs("tovanel-bpm: stopping after the files in progress (Ctrl-C again to quit now)\n",
                 gErr);
    }
    if (!progress) return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::fprintf(gErr, "\r\033[K%s", progressLine(shownDone, total, elapsed).c_str());
    std::fflush(gErr);
  };

  RunCounts counts;
  counts.total = total;
  counts.tagging = options.writeTags;
  counts.dryRun = options.dryRun;
  PoolHooks hooks{showProgress, std::chrono::milliseconds(250), &gStopStarting, {}};
  for (const InputFile& file : files) hooks.costs.push_back(estimatedSeconds(file.path));
  std::size_t delivered = 0;
  const int threads = analysisThreads(options.jobs, total);
  showProgress(0);
  runInOrder<FileReport>(
      total, options.jobs, [&](std::size_t i) { return analyzeFile(files[i], options, threads); },
      [&](std::size_t i, FileReport&& report) {
        if (progress) std::fputs("\r\033[K", gErr);
        if (!out.write(report.line + "\n")) gStopStarting.store(true);
        if (!report.timing.empty()) std::fprintf(gErr, "%s\n", report.timing.c_str());
        for (const std::string& note : report.notes) std::fprintf(gErr, "%s\n", note.c_str());
        if (folder && report.result &&
            !exportFile(*folder, options.exports, files[i].path, report, collection))
          exportFailed = true;
        count(counts, report);
        showProgress(++delivered);
      },
      hooks);
  if (progress) std::fputs("\r\033[K", gErr);

  if (folder && options.exports.xml && !collection.empty()) {
    if (std::string error = folder->write(kCollection, collectionXml(collection, kVersion));
        !error.empty()) {
      std::fprintf(gErr, "tovanel-bpm: %s\n", error.c_str());
      exportFailed = true;
    }
  }

  // The message about the lost results stands alone: a summary would claim files were analysed
  // whose results nobody received.
  if (out.lost()) return code(ExitStatus::OutputFailed);
  counts.interrupted = gInterrupted.load();
  if (total > 1 || options.writeTags || counts.interrupted) {
    std::fprintf(gErr, "tovanel-bpm: %s\n", summaryLine(counts).c_str());
  }
  if (counts.interrupted) return code(ExitStatus::Interrupted);
  return code(counts.failed == 0 && counts.tagFailed == 0 && !exportFailed
                  ? ExitStatus::AllAnalysed
                  : ExitStatus::SomeFailed);
}
