// Where an MP3's audio lies between its tags, and whether it carries an index of its frames:
// what it takes to know how long the file should be.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace tovanel::cli {

struct Mp3Layout {
  std::int64_t audioStart = 0;  // after the ID3v2 tags (cover art lives there)
  std::int64_t audioEnd = 0;    // before the APE, Lyrics3 and ID3v1 tags
  int bitrate = 0;              // of the first frame, bits per second
  bool indexed = false;         // a Xing, Info or VBRI frame counts the frames
  // Seconds the audio lasts at the first frame's bitrate: exact for a constant bitrate.
  double constantBitrateSeconds() const {
    return bitrate > 0 ? static_cast<double>(audioEnd - audioStart) * 8 / bitrate : 0;
  }
};

// Fills `into` with the file's bytes from `offset`; false when it holds fewer.
using ReadAt = std::function<bool(std::int64_t offset, std::span<unsigned char> into)>;

// The layout of an MP3 of `size` bytes, or nothing when no MPEG audio frame follows its tags.
std::optional<Mp3Layout> mp3Layout(const ReadAt& read, std::int64_t size);

}  // namespace tovanel::cli
