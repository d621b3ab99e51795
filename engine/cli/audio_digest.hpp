// A digest of the bytes a decoder reads as a file's audio, for the containers whose tags lie
// apart from it: two files with the same digest decode to the same samples, whatever their tags.
// Cheap beside decoding: the file is read once, nothing is decoded.
#pragma once

#include <cstdint>
#include <optional>

#include "audio_file.hpp"
#include "mp3_layout.hpp"

namespace tovanel::cli {

// MP3: the frames between the ID3v2 tags in front and the tags after them. FLAC: the stream's
// description (STREAMINFO) and every frame after the metadata. Ogg Vorbis and Opus: every page
// after the header packets, but for the page numbers and checksums that a longer comment header
// changes. M4A: the tracks' descriptions and every chunk of samples (see mp4Digest). Nothing for
// other containers, or when the layout is not as expected (the caller then decodes).
std::optional<std::uint64_t> audioDigest(const ReadAt& read, std::int64_t size,
                                         Container container);

}  // namespace tovanel::cli
