#include "file_analysis.hpp"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>

#include "stopwatch.hpp"

namespace tovanel::cli {
namespace {

constexpr const char* kTooShort = "File is too short to detect a tempo";

std::string seconds(double s) {
  char buf[32];
  std::snprintf(buf, sizeof buf, s < 10 ? "%.2f s" : "%.1f s", s);
  return buf;
}

}  // namespace

FileAnalysis analyzeAudioFile(const std::string& path) {
  FileAnalysis out;
  const Stopwatch decodeWatch;
  const std::unique_ptr<AudioFile> file = AudioFile::open(path, out.error);
  if (!file) return out;
  out.container = file->container();

  std::optional<Outcome> outcome;
  std::size_t decoded = 0;
  double missing = 0;
  try {
    ExcerptReader reader(file->sampleRate());
    decoded = file->readMono(
        [&reader](std::span<const float> block) {
          reader.add(block);
          return reader.ok();
        },
        out.error);
    missing = file->missingFrom(decoded);
    const Excerpt excerpt = reader.finish(static_cast<double>(decoded) / file->sampleRate());
    out.decodeWall = decodeWatch.wallSeconds();
    out.decodeCpu = decodeWatch.cpuSeconds();
    if (!out.error.empty()) return out;
    if (!reader.ok()) {
      out.error = reader.error();
      return out;
    }
    if (decoded == 0) {
      out.error =
          missing > 0 ? "Truncated or damaged: none of its audio decodes" : "File holds no audio";
      return out;
    }
    const Stopwatch analyzeWatch;
    outcome = analyze(excerpt);
    out.analyzeWall = analyzeWatch.wallSeconds();
    out.analyzeCpu = analyzeWatch.cpuSeconds();
  } catch (const std::bad_alloc&) {
    out.error = "Not enough memory to analyse this file";
    return out;
  } catch (const std::exception& e) {
    out.error = e.what();
    return out;
  }

  const double got = static_cast<double>(decoded) / file->sampleRate();
  if (outcome->ok()) {
    out.result = std::move(outcome->result);
    if (missing > 0)
      out.note = "truncated or damaged: analysed the " + seconds(got) + " that decode, of " +
                 seconds(missing) + " its header declares";
  } else if (missing > 0 && outcome->error == kTooShort) {
    out.error = "Truncated or damaged: only " + seconds(got) + " of its " + seconds(missing) +
                " decode, too short to detect a tempo";
  } else {
    out.error = outcome->error.empty() ? "Analysis failed" : outcome->error;
    if (missing > 0)
      out.note =
          "truncated or damaged: only " + seconds(got) + " of its " + seconds(missing) + " decode";
  }
  return out;
}

}  // namespace tovanel::cli
