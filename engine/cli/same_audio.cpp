#include "same_audio.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "audio_digest.hpp"
#include "audio_file.hpp"
#include "text.hpp"

namespace tovanel::cli {
namespace {

constexpr std::size_t kFrames = 16384;

std::optional<std::uint64_t> digestOf(const std::string& path, Container container) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::uint64_t> digest;
  if (::fstat(fd, &info) == 0) {
    const ReadAt read = [fd](std::int64_t offset, std::span<unsigned char> into) {
      return ::pread(fd, into.data(), into.size(), offset) == static_cast<ssize_t>(into.size());
    };
    digest = audioDigest(read, info.st_size, container);
  }
  ::close(fd);
  return digest;
}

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
  // The bytes the decoder reads as audio are the same: so are the samples.
  if (const auto digest = digestOf(original, a->container()))
    if (digest == digestOf(copy, a->container())) return {};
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
