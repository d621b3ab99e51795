// Small audio files in every container the tag writer knows, and ways to look at them.
#pragma once

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio_file.hpp"

namespace tovanel::cli {

struct TestFormat {
  const char* name;
  int sndfileFormat;
  Container container;
};

inline const TestFormat kMp3{"x.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, Container::Mp3};
inline const TestFormat kFlac{"x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, Container::Flac};
inline const TestFormat kVorbis{"x.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, Container::OggVorbis};
inline const TestFormat kOpus{"x.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, Container::OggOpus};
inline const TestFormat kWav{"x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, Container::Wav};

// Every sample of every channel, as the decoder gives them.
inline std::vector<float> decodeAll(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<float> samples;
  std::vector<float> chunk(4096 * static_cast<std::size_t>(info.channels));
  for (sf_count_t got; (got = sf_readf_float(file, chunk.data(), 4096)) > 0;) {
    samples.insert(samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
  }
  sf_close(file);
  return samples;
}

inline std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// `seconds` of stereo clicks over quiet noise at 48 kHz, written to `path` in `format`; false
// when the encoder refused.
inline bool writeClicks(const std::string& path, const TestFormat& format, double seconds = 2) {
  constexpr int kRate = 48000;
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = kRate;
  info.format = format.sndfileFormat;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  std::vector<float> frames(2 * static_cast<std::size_t>(seconds * kRate));
  unsigned noise = 1;
  for (std::size_t f = 0; f < frames.size() / 2; ++f) {
    noise = noise * 1103515245u + 12345u;
    const float hiss = static_cast<float>(noise >> 16) / 65536.0f * 0.05f - 0.025f;
    const float click = (f % (kRate / 2)) < 200 ? 0.6f * std::sin(0.3f * f) : 0.0f;
    frames[2 * f] = click + hiss;
    frames[2 * f + 1] = 0.5f * click - hiss;
  }
  sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
  sf_close(file);
  return true;
}

}  // namespace tovanel::cli
