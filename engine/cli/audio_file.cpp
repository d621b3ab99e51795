#include "audio_file.hpp"

#include <sndfile.h>

#include <algorithm>
#include <memory>
#include <new>

namespace tovanel::cli {
namespace {

struct SndfileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

// Frames read per call; small enough that the interleaved buffer stays a few hundred KiB.
constexpr sf_count_t kChunkFrames = 16384;

std::string tooLong(std::size_t maxSamples, int rate) {
  const double minutes = static_cast<double>(maxSamples) / rate / 60.0;
  return "File is too long to analyse (more than " + std::to_string(static_cast<long>(minutes)) +
         " minutes at " + std::to_string(rate) + " Hz)";
}

DecodeOutcome failure(std::string message) {
  DecodeOutcome out;
  out.error = message.empty() ? "Could not decode this file" : std::move(message);
  return out;
}

Container containerOf(int format) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
      return Container::Wav;
    case SF_FORMAT_AIFF:
      return Container::Aiff;
    case SF_FORMAT_FLAC:
      return Container::Flac;
    case SF_FORMAT_OGG:
      if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) return Container::OggVorbis;
      if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) return Container::OggOpus;
      return Container::Other;
    case SF_FORMAT_MPEG:
      return Container::Mp3;
    default:
      return Container::Other;
  }
}

}  // namespace

const char* containerName(Container container) {
  switch (container) {
    case Container::Wav:
      return "WAV";
    case Container::Aiff:
      return "AIFF";
    case Container::Flac:
      return "FLAC";
    case Container::OggVorbis:
      return "Ogg Vorbis";
    case Container::OggOpus:
      return "Ogg Opus";
    case Container::Mp3:
      return "MP3";
    case Container::Other:
      break;
  }
  return "this format";
}

DecodeOutcome decodeMono(const std::string& path, std::size_t maxSamples) {
  SF_INFO info{};
  SndfilePtr file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) return failure(sf_strerror(nullptr));
  if (info.channels <= 0) return failure("File has no audio channels");
  if (info.samplerate <= 0) return failure("File has no valid sample rate");

  // Headers can claim any length (and MP3 lengths are estimates): a claim over the limit is
  // refused at once, a smaller one only sizes the first allocation, and the limit is checked
  // again on every chunk as it arrives.
  const std::size_t claimed = info.frames > 0 ? static_cast<std::size_t>(info.frames) : 0;
  if (claimed > maxSamples) return failure(tooLong(maxSamples, info.samplerate));

  DecodeOutcome out;
  out.container = containerOf(info.format);
  MonoAudio& audio = out.audio;
  audio.sampleRate = info.samplerate;
  const auto channels = static_cast<std::size_t>(info.channels);
  try {
    audio.samples.reserve(claimed);
    std::vector<float> chunk(static_cast<std::size_t>(kChunkFrames) * channels);
    for (;;) {
      const sf_count_t got = sf_readf_float(file.get(), chunk.data(), kChunkFrames);
      if (got <= 0) break;
      const auto frames = static_cast<std::size_t>(got);
      if (audio.samples.size() + frames > maxSamples)
        return failure(tooLong(maxSamples, info.samplerate));
      // Written by index into a resized vector (not push_back) so the loops vectorise.
      const std::size_t at = audio.samples.size();
      audio.samples.resize(at + frames);
      float* dst = audio.samples.data() + at;
      if (channels == 1) {
        std::copy_n(chunk.data(), frames, dst);
      } else if (channels == 2) {
        for (std::size_t f = 0; f < frames; ++f) {
          dst[f] = static_cast<float>((double{chunk[2 * f]} + chunk[2 * f + 1]) * 0.5);
        }
      } else {
        for (std::size_t f = 0; f < frames; ++f) {
          const float* frame = chunk.data() + f * channels;
          double sum = 0;
          for (std::size_t c = 0; c < channels; ++c) sum += frame[c];
          dst[f] = static_cast<float>(sum / static_cast<double>(channels));
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return failure("Not enough memory to decode this file");
  }
  // A decoder error part-way through is a failure, not a shorter file.
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) return failure(sf_strerror(file.get()));
  audio.duration = static_cast<double>(audio.samples.size()) / audio.sampleRate;
  return out;
}

}  // namespace tovanel::cli
