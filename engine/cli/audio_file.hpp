// Reading an audio file into one mono signal, with libsndfile (WAV, AIFF, FLAC, OGG, MP3, ...).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "huge_page_allocator.hpp"

namespace tovanel::cli {

struct MonoAudio {
  std::vector<float, HugePageAllocator<float>> samples;  // the average of all channels
  double sampleRate = 0;                                 // Hz
  double duration = 0;                                   // seconds: samples.size() / sampleRate
};

// The kind of file the decoder found, whatever its name says.
enum class Container { Other, Wav, Aiff, Flac, OggVorbis, OggOpus, Mp3 };

// "WAV", "AIFF", "FLAC", "Ogg Vorbis", "Ogg Opus", "MP3", or "this format".
const char* containerName(Container container);

// Either the decoded signal or the reason it could not be read.
struct DecodeOutcome {
  MonoAudio audio;
  Container container = Container::Other;
  std::string error;
  bool ok() const { return error.empty(); }
};

// The most mono samples a file may decode to: 2^28 floats (1 GiB), about 100 minutes at
// 44.1 kHz. Longer files are refused before they exhaust memory.
inline constexpr std::size_t kMaxDecodedSamples = std::size_t{1} << 28;

DecodeOutcome decodeMono(const std::string& path, std::size_t maxSamples = kMaxDecodedSamples);

}  // namespace tovanel::cli
