// A digest of what an MP4 decoder reads as audio, whatever the tags: the tracks' descriptions
// (codec setup, timing, edit lists) and the bytes of every chunk of samples, found through the
// index. Where the chunks lie is left out, as tagging moves them when the tags before them grow.
#pragma once

#include <cstdint>
#include <optional>

#include "mp3_layout.hpp"  // ReadAt

namespace tovanel::cli {

// Nothing when the file is not laid out as expected (no index, fragments, an index that points
// outside the file): the caller then decodes.
std::optional<std::uint64_t> mp4Digest(const ReadAt& read, std::int64_t size);

}  // namespace tovanel::cli
