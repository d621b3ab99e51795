#include "tag_values.hpp"

#include <cmath>

#include "text.hpp"
#include "tovanel/key_names.hpp"

namespace tovanel::cli {
namespace {

// Up to two decimals without trailing zeros: 128, 127.5, 95.37.
std::string decimalBpm(double bpm) {
  std::string text = fixed(bpm, 2);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

std::optional<TagKind> tagKindFor(Container container) {
  switch (container) {
    case Container::Mp3:
      return TagKind::Id3v2;
    case Container::Flac:
    case Container::OggVorbis:
    case Container::OggOpus:
      return TagKind::XiphComment;
    default:
      return std::nullopt;
  }
}

std::vector<TagField> tagFieldsFor(TagKind kind, const Result& result) {
  std::vector<TagField> fields;
  const bool id3 = kind == TagKind::Id3v2;
  fields.push_back({id3 ? "TBPM" : "BPM",
                    id3 ? std::to_string(std::lround(result.bpm)) : decimalBpm(result.bpm)});
  if (result.key && result.key->confidence >= KEY_TAG_MIN_CONFIDENCE) {
    // A track that changes key is tagged with the key it starts in.
    const Key& key = *result.key;
    const Key first =
        key.changes.empty() ? key : Key{key.changes.front().tonic, key.changes.front().minor, 0};
    fields.push_back({id3 ? "TKEY" : "INITIALKEY", shortKeyName(first)});
  }
  return fields;
}

std::string describeFields(const std::vector<TagField>& fields) {
  std::string out;
  for (const TagField& field : fields) {
    if (!out.empty()) out += ", ";
    out += field.name + ' ' + field.value;
  }
  return out;
}

}  // namespace tovanel::cli
