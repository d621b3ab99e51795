#include "same_audio.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "audio_file.hpp"
#include "text.hpp"

namespace tovanel::cli {
namespace {

constexpr std::size_t kFrames = 16384;

}  // namespace

std::string sameAudio(const std::string& original, const std::string& copy) {
  std::string error;
  const std::unique_ptr<AudioFile> a = AudioFile::open(original, error);
  if (!a) return "Could not read the file again to check the new copy: " + error;
  const std::unique_ptr<AudioFile> b = AudioFile::open(copy, error);
  if (!b) return "The new copy no longer decodes: " + error;
  if (a->channels() != b->channels() || a->sampleRate() != b->sampleRate() ||
      a->container() != b->container())
    return "The new copy no longer has the file's format";
  const auto channels = static_cast<std::size_t>(a->channels());
  std::vector<float> left(kFrames * channels), right(kFrames * channels);
  std::size_t at = 0;
  for (;;) {
    const std::size_t got = a->readFrames(left);
    const std::size_t other = b->readFrames(right);
    // Compared as bits, so that silence of either sign or a NaN from damage counts exactly.
    if (got != other || std::memcmp(left.data(), right.data(), got * channels * sizeof(float)) != 0)
      return "The new copy's audio differs from the file's after " +
             fixed(static_cast<double>(at) / a->sampleRate(), 1) + " s";
    at += got;
    if (got < kFrames) break;
  }
  if (a->decoderError() != b->decoderError())
    return "The new copy's audio differs from the file's after " +
           fixed(static_cast<double>(at) / a->sampleRate(), 1) + " s";
  return {};
}

}  // namespace tovanel::cli
