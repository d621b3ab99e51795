#include "page_requests.h"

#include <cmath>

namespace tovanel {

std::optional<PageRequest> pageRequestOf(std::string_view name) {
  if (name == "ready") return PageRequest::ready;
  if (name == "release") return PageRequest::release;
  if (name == "releaseAll") return PageRequest::releaseAll;
  if (name == "saveText") return PageRequest::saveText;
  if (name == "writeTags") return PageRequest::writeTags;
  if (name == "exportBeats") return PageRequest::exportBeats;
  return std::nullopt;
}

std::optional<BeatFormat> beatFormatOf(std::string_view name) {
  if (name == "midi") return BeatFormat::midi;
  if (name == "labels") return BeatFormat::labels;
  if (name == "beats-csv") return BeatFormat::beatsCsv;
  if (name == "xml") return BeatFormat::xml;
  return std::nullopt;
}

std::string_view beatFormatEnding(BeatFormat format) {
  switch (format) {
    case BeatFormat::midi:
      return ".tempo.mid";
    case BeatFormat::labels:
      return ".labels.txt";
    case BeatFormat::beatsCsv:
      return ".beats.csv";
    case BeatFormat::xml:
      break;
  }
  return ".xml";
}

std::optional<BeatValues> checkedBeatValues(std::vector<double> beats, double firstDownbeat,
                                            bool varies, double bpm, double seconds) {
  if (!std::isfinite(bpm) || bpm < 20 || bpm > 400) return std::nullopt;
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > 24 * 3600) return std::nullopt;
  if (beats.size() > kMaxBeats) return std::nullopt;
  double last = -1;
  for (const double t : beats) {
    if (!std::isfinite(t) || t < 0 || t <= last || t > seconds + 1) return std::nullopt;
    last = t;
  }
  if (!std::isfinite(firstDownbeat) || firstDownbeat != std::floor(firstDownbeat) ||
      firstDownbeat < 0 || (!beats.empty() && firstDownbeat >= static_cast<double>(beats.size())) ||
      (beats.empty() && firstDownbeat != 0))
    return std::nullopt;
  return BeatValues{std::move(beats), static_cast<int>(firstDownbeat), varies, bpm, seconds};
}

std::optional<TagValues> checkedTagValues(double bpm, std::optional<double> tonic, bool minor) {
  if (!std::isfinite(bpm) || bpm < 20 || bpm > 400) return std::nullopt;
  TagValues values{bpm, std::nullopt, minor};
  if (tonic) {
    if (!std::isfinite(*tonic) || *tonic != std::floor(*tonic) || *tonic < 0 || *tonic > 11)
      return std::nullopt;
    values.tonic = static_cast<int>(*tonic);
  }
  return values;
}

std::string suggestedFileName(std::string_view asked) {
  const std::size_t slash = asked.find_last_of('/');
  if (slash != std::string_view::npos) asked.remove_prefix(slash + 1);
  std::string name;
  for (const char c : asked) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    name += c;
  }
  constexpr std::size_t kMaxBytes = 120;
  if (name.size() > kMaxBytes) {
    std::size_t end = kMaxBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xc0) == 0x80)
      --end;  // whole characters
    name.resize(end);
  }
  while (!name.empty() && name.front() == '.') name.erase(0, 1);  // no hidden file, no ".."
  return name.empty() ? "crate.csv" : name;
}

}  // namespace tovanel
