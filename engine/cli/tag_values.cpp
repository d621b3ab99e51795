#include "tag_values.hpp"

#include <cmath>

#include "key_fields.hpp"
#include "text.hpp"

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
  if (const auto key = keyOf(result)) {
    const std::string shortName = shortKeyName(key->name);
    if (!shortName.empty()) fields.push_back({id3 ? "TKEY" : "INITIALKEY", shortName});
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

std::string shortKeyName(std::string_view name) {
  const std::size_t space = name.find(' ');
  if (space == std::string_view::npos || space == 0 || space > 2) return {};
  const std::string_view tonic = name.substr(0, space);
  const std::string_view mode = name.substr(space + 1);
  if (tonic[0] < 'A' || tonic[0] > 'G') return {};
  if (tonic.size() == 2 && tonic[1] != '#' && tonic[1] != 'b') return {};
  if (mode == "major") return std::string(tonic);
  if (mode == "minor") return std::string(tonic) + 'm';
  return {};
}

}  // namespace tovanel::cli
