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
    case Container::M4a:
      return TagKind::Mp4;
    default:
      return std::nullopt;
  }
}

std::vector<TagField> tagFieldsFor(TagKind kind, const Result& result) {
  std::vector<TagField> fields;
  const std::string wholeBpm = std::to_string(std::lround(result.bpm));
  // A key is written only when it is sure enough; a track that changes key is tagged with the
  // key it starts in.
  std::optional<Key> key;
  if (result.key && result.key->confidence >= KEY_TAG_MIN_CONFIDENCE) {
    const Key& k = *result.key;
    key = k.changes.empty() ? k : Key{k.changes.front().tonic, k.changes.front().minor, 0};
  }
  switch (kind) {
    case TagKind::Id3v2:
      fields.push_back({"TBPM", wholeBpm});
      if (key) fields.push_back({"TKEY", shortKeyName(*key)});
      break;
    case TagKind::XiphComment:
      fields.push_back({"BPM", decimalBpm(result.bpm)});
      if (key) fields.push_back({"INITIALKEY", shortKeyName(*key)});
      break;
    case TagKind::Mp4:
      fields.push_back({"tmpo", wholeBpm});
      if (key) fields.push_back({"----:com.apple.iTunes:initialkey", shortKeyName(*key)});
      break;
  }
  return fields;
}

std::string describeFields(const std::vector<TagField>& fields) {
  std::string out;
  for (const TagField& field : fields) {
    if (!out.empty()) out += ", ";
    const std::size_t colon = field.name.rfind(':');
    out += (colon == std::string::npos ? field.name : field.name.substr(colon + 1)) + ' ' +
           field.value;
  }
  return out;
}

}  // namespace tovanel::cli
