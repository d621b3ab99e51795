// What --write-tags puts into a file: which tag system its container uses and the fields to set.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_file.hpp"
#include "tovanel/engine.hpp"

namespace tovanel::cli {

enum class TagKind {
  Id3v2,        // MP3: TBPM, TKEY frames
  XiphComment,  // FLAC, Ogg Vorbis, Ogg Opus: BPM, INITIALKEY comments
  Mp4,          // M4A: the tmpo atom, the iTunes initialkey atom
};

struct TagField {
  std::string name;   // frame id or comment name
  std::string value;  // ASCII
};

// The tag system of a container, or nothing for containers without an established tempo tag.
std::optional<TagKind> tagKindFor(Container container);

// A key is written to the tags only from this confidence on: above it about nine of ten keys
// were right on music of known key, below it fewer than half, and a wrong tag misleads a DJ
// more than a missing one.
inline constexpr double KEY_TAG_MIN_CONFIDENCE = 0.6;

// The fields to write: the tempo always, the key once the result carries one with at least
// KEY_TAG_MIN_CONFIDENCE.
// ID3v2 defines TBPM and MP4 tmpo as whole numbers; the BPM comment keeps up to two decimals.
std::vector<TagField> tagFieldsFor(TagKind kind, const Result& result);

// "TBPM 128, TKEY D#m": the fields as the messages show them (a free-form MP4 atom by its last
// name: "tmpo 128, initialkey D#m").
std::string describeFields(const std::vector<TagField>& fields);

}  // namespace tovanel::cli
