// Reading the audio of MP4 files (.m4a: AAC and Apple Lossless) with FFmpeg's libavformat and
// libavcodec, as interleaved float frames, for the file reader.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tovanel::cli {

// True when the file on `fd` starts like an MP4 (ISO base media) file. Reads without moving the
// file offset.
bool looksLikeMp4(int fd);

class AvDecoder {
 public:
  // The first audio track of the MP4 file on `fd`, which stays the caller's: it must stay open
  // while the decoder lives. Nothing, and the reason in `error`, when it cannot be decoded.
  // The first block is decoded here, so the rate and channels are those the audio really has.
  static std::unique_ptr<AvDecoder> open(int fd, std::string& error);
  ~AvDecoder();
  AvDecoder(const AvDecoder&) = delete;
  AvDecoder& operator=(const AvDecoder&) = delete;

  int channels() const { return channels_; }
  int sampleRate() const { return sampleRate_; }
  // The frames the file's index declares, or 0 when it says nothing.
  long long declaredFrames() const { return declaredFrames_; }

  // Fills `out` with up to `frames` interleaved frames; fewer only at the end of the audio (at
  // most the declared frames) or where decoding stopped (then `stopped()` says why).
  std::size_t read(float* out, std::size_t frames);
  const std::string& stopped() const { return stopped_; }

 private:
  struct State;
  explicit AvDecoder(std::unique_ptr<State> state);
  bool decodeMore();  // the next block into the pending frames; false at the end

  std::unique_ptr<State> state_;
  int channels_ = 0;
  int sampleRate_ = 0;
  long long declaredFrames_ = 0;
  long long handed_ = 0;  // frames read so far
  std::string stopped_;
};

}  // namespace tovanel::cli
