// One file from its path to its result: decoded block by block into the engine's excerpt, so a
// file of any length is analysed in memory that does not grow with it.
#pragma once

#include <optional>
#include <string>

#include "audio_file.hpp"
#include "tovanel/engine.hpp"

namespace tovanel::cli {

struct FileAnalysis {
  std::optional<Result> result;
  std::string error;  // one line naming the cause, when there is no result
  // For standard error beside a result: the file ends before its header says it does.
  std::string note;
  Container container = Container::Other;
  double seconds = 0;  // of audio decoded
  // Seconds spent decoding (with bringing the signal to the working rate) and analysing; the
  // analysis's CPU time counts its helper threads.
  double decodeWall = 0, decodeCpu = 0, analyzeWall = 0, analyzeCpu = 0;
};

// `range`: the tempo range the answer must keep to, if any (--range); `threads`: those the
// analysis may run on (Request::threads); `metricLevel`: how the tempo's level is chosen
// (--metric-level).
FileAnalysis analyzeAudioFile(const std::string& path,
                              const std::optional<TempoRange>& range = std::nullopt,
                              int threads = 1, MetricLevel metricLevel = MetricLevel::Perceived);

}  // namespace tovanel::cli
