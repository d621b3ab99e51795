#include "file_analysis.hpp"

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <thread>

#include "block_pipe.hpp"
#include "stopwatch.hpp"
#include "text.hpp"

namespace tovanel::cli {
namespace {

std::string seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, s < 10 ? "%.2f s" : "%.1f s", s);
  return buf;
}

// "Error : flac decoder lost sync." as "flac decoder lost sync".
std::string decoderText(std::string text) {
  for (const std::string_view prefix : {"Error : ", "Error: "})
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && (text.size() < 2 || text[1] > 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return printable(text);
}

// Decodes `file` on the calling thread while another thread hands the blocks decoded before to
// `sink`: the same blocks, in the same order, as readMono gives them. `cpu` gets the other
// thread's CPU time.
std::size_t readAlongside(AudioFile& file, const std::function<bool(std::span<const float>)>& sink,
                          std::string& stopped, double& cpu) {
  BlockPipe pipe;
  std::exception_ptr failure;
  std::thread taker([&] {
    const double start = Stopwatch::threadCpu();
    try {
      pipe.drain(sink);
    } catch (...) {
      failure = std::current_exception();
    }
    cpu = Stopwatch::threadCpu() - start;
  });
  struct Join {
    BlockPipe& pipe;
    std::thread& taker;
    ~Join() {
      pipe.close();
      taker.join();
    }
  };
  std::size_t decoded = 0;
  {
    const Join join{pipe, taker};
    decoded =
        file.readMono([&pipe](std::span<const float> block) { return pipe.put(block); }, stopped);
  }
  if (failure) std::rethrow_exception(failure);
  return decoded;
}

}  // namespace

FileAnalysis analyzeAudioFile(const std::string& path, const std::optional<TempoRange>& range,
                              int threads, MetricLevel metricLevel) {
  FileAnalysis out;
  const Stopwatch decodeWatch;
  const std::unique_ptr<AudioFile> file = AudioFile::open(path, out.error);
  if (!file) return out;
  out.container = file->container();

  std::optional<Outcome> outcome;
  std::size_t decoded = 0;
  double missing = 0;
  std::string stopped;  // the decoder's message when it stopped at damage
  try {
    ExcerptReader reader(file->sampleRate());
    const auto add = [&reader](std::span<const float> block) {
      reader.add(block);
      return reader.ok();
    };
    // With threads to spare, the excerpt is built beside the decoding instead of after each block.
    double builderCpu = 0;
    decoded =
        threads > 1 ? readAlongside(*file, add, stopped, builderCpu) : file->readMono(add, stopped);
    missing = file->missingFrom(decoded);
    // The loop snap reads the file's length as the loop's; the length of a file cut off or
    // damaged says nothing of the kind.
    const bool whole = missing == 0 && stopped.empty();
    Excerpt excerpt = reader.finish(whole ? static_cast<double>(decoded) / file->sampleRate() : 0);
    excerpt.range = range;
    excerpt.threads = threads;
    excerpt.metricLevel = metricLevel;
    out.decodeWall = decodeWatch.wallSeconds();
    out.decodeCpu = decodeWatch.cpuSeconds() + builderCpu;
    if (!reader.ok()) {
      out.error = reader.error();
      return out;
    }
    if (decoded == 0) {
      out.error = whole ? "File holds no audio" : "Truncated or damaged: none of its audio decodes";
      return out;
    }
    const Stopwatch analyzeWatch;
    outcome = analyze(excerpt);
    out.analyzeWall = analyzeWatch.wallSeconds();
    out.analyzeCpu = analyzeWatch.cpuSeconds() + outcome->helperCpuSeconds;
  } catch (const std::bad_alloc&) {
    out.error = failureText(Failure::OutOfMemory);
    return out;
  } catch (const std::exception& e) {
    out.error = e.what();
    return out;
  }

  // A file cut off or damaged is analysed as far as it decodes, and says so: in a note beside
  // the result, or in the error when what decodes is too short.
  const double got = static_cast<double>(decoded) / file->sampleRate();
  out.seconds = got;
  std::string cause, tooShort;
  if (!stopped.empty()) {
    cause =
        "damaged: the decoder stopped after " + seconds(got) + " (" + decoderText(stopped) + ")";
    tooShort = "Damaged: the decoder stopped after " + seconds(got) + " (" + decoderText(stopped) +
               "), too short to detect a tempo";
  } else if (missing > 0) {
    cause = "truncated or damaged: " + seconds(got) + " of the " + seconds(missing) +
            " its header declares decode";
    tooShort = "Truncated or damaged: only " + seconds(got) + " of the " + seconds(missing) +
               " its header declares decode, too short to detect a tempo";
  } else if (missing < 0) {
    cause = "truncated: its end is missing, " + seconds(got) + " decode";
    tooShort = "Truncated: its end is missing, and the " + seconds(got) +
               " that decode are too short to detect a tempo";
  }
  if (outcome->ok()) {
    out.result = std::move(outcome->result);
    if (!cause.empty()) out.note = cause + "; analysed as far as it decodes";
  } else if (!cause.empty() && outcome->reason == Failure::TooShort) {
    out.error = tooShort;
  } else {
    out.error = outcome->error.empty() ? "Analysis failed" : outcome->error;
    out.note = cause;
  }
  return out;
}

}  // namespace tovanel::cli
