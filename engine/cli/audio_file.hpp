// Reading audio files with libsndfile (WAV, AIFF, FLAC, Ogg Vorbis, Ogg Opus, MP3, ...) and FFmpeg
// (M4A: AAC, Apple Lossless): block by block as one mono signal, with one line naming the cause
// when a file cannot be read.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "huge_page_allocator.hpp"

namespace tovanel::cli {

class AvDecoder;

// The kind of file the decoder found, whatever its name says.
enum class Container { Other, Wav, Aiff, Flac, OggVorbis, OggOpus, Mp3, M4a };

// "WAV", "AIFF", "FLAC", "Ogg Vorbis", "Ogg Opus", "MP3", "M4A", or "this format".
const char* containerName(Container container);

// An audio file open for reading. Opening never blocks: a named pipe, a device or a folder is
// refused before anything is read from it.
class AudioFile {
 public:
  // The file, or nothing and the reason in `error`: "File does not exist", "File is empty",
  // "Not an audio file, or an audio format the decoder does not know", ...
  static std::unique_ptr<AudioFile> open(const std::string& path, std::string& error);
  ~AudioFile();
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  int channels() const { return info_.channels; }
  int sampleRate() const { return info_.samplerate; }
  Container container() const { return container_; }

  // Hands each block of the file, mixed to mono (the average of its channels), to `sink`, in
  // order, until the file ends, the decoder stops or `sink` returns false. Returns the frames
  // decoded; `stopped` receives the decoder's message when it stopped at damage it could not
  // read past (what came before is good audio).
  std::size_t readMono(const std::function<bool(std::span<const float>)>& sink,
                       std::string& stopped);

  // Up to buffer.size() / channels() frames, the channels interleaved as the decoder gives them;
  // fewer only where the file ends or the decoder stops (decoderError() then says why).
  std::size_t readFrames(std::span<float> buffer);
  std::string decoderError() const;

  // When the file holds fewer than `decoded` frames short of what its header promises (a file
  // cut off, or one the decoder had to stop in): the seconds promised, or -1 when the header's
  // length could not be found at all (an Ogg stream whose end is missing). 0 otherwise.
  double missingFrom(std::size_t decoded) const;

 private:
  AudioFile() = default;
  static std::unique_ptr<AudioFile> openMp4(std::unique_ptr<AudioFile> file, std::string& error);
  int fd_ = -1;  // ours alone: the decoders read it through callbacks and never close it
  SNDFILE* file_ = nullptr;
  std::unique_ptr<AvDecoder> mp4_;  // instead of file_ for MP4 files
  SF_INFO info_{};
  Container container_ = Container::Other;
  double declaredSeconds_ = 0;  // what the header declares, when it says more than it holds
  // An MP3 without an index: its length from the bytes between its tags and its bitrate, where
  // the decoder's estimate counts the tags (cover art) as audio.
  double constantBitrateSeconds_ = 0;
};

// A whole file decoded into memory (the benchmarks, and the tests that compare with it).
struct MonoAudio {
  std::vector<float, HugePageAllocator<float>> samples;  // the average of all channels
  double sampleRate = 0;                                 // Hz
  double duration = 0;                                   // seconds: samples.size() / sampleRate
};

struct DecodeOutcome {
  MonoAudio audio;
  Container container = Container::Other;
  std::string error;
  bool ok() const { return error.empty(); }
};

// At most maxSamples mono samples; a longer file is refused.
DecodeOutcome decodeMono(const std::string& path, std::size_t maxSamples = std::size_t{1} << 28);

}  // namespace tovanel::cli
