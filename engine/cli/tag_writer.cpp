#include "tag_writer.hpp"

#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <memory>
#include <vector>

#include "checked_stream.hpp"
#include "safe_rewrite.hpp"
#include "same_audio.hpp"
#include "tag_values.hpp"
#include "text.hpp"

namespace tovanel::cli {
namespace {

const char* kUnreadableTags = "TagLib could not read the tags of this file";
const char* kNotSaved = "TagLib could not save the tags";

void setFrame(TagLib::ID3v2::Tag& tag, const TagField& field) {
  const TagLib::ByteVector id(field.name.c_str());
  tag.removeFrames(id);
  auto frame = std::make_unique<TagLib::ID3v2::TextIdentificationFrame>(id, TagLib::String::Latin1);
  frame->setText(TagLib::String(field.value, TagLib::String::Latin1));
  tag.addFrame(frame.release());  // the tag owns its frames
}

std::string editMp3(TagLib::IOStream& copy, const std::vector<TagField>& fields) {
  TagLib::MPEG::File file(&copy, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid()) return kUnreadableTags;
  // A file with an ID3v2.3 tag keeps that version: some players read nothing newer.
  const bool hadV3 = file.hasID3v2Tag() && file.ID3v2Tag()->header()->majorVersion() == 3;
  TagLib::ID3v2::Tag& tag = *file.ID3v2Tag(true);
  for (const TagField& field : fields) setFrame(tag, field);
  // Only the ID3v2 tag is saved; ID3v1 and APE tags stay exactly as they are.
  const bool saved =
      file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                hadV3 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
  return saved ? "" : kNotSaved;
}

void setComments(TagLib::Ogg::XiphComment& comment, const std::vector<TagField>& fields) {
  for (const TagField& field : fields) {
    comment.addField(field.name.c_str(), TagLib::String(field.value, TagLib::String::Latin1), true);
  }
}

template <class File>
std::string editOgg(TagLib::IOStream& copy, const std::vector<TagField>& fields) {
  File file(&copy, false);
  if (!file.isValid() || !file.tag()) return kUnreadableTags;
  setComments(*file.tag(), fields);
  return file.save() ? "" : kNotSaved;
}

std::string editFlac(TagLib::IOStream& copy, const std::vector<TagField>& fields) {
  TagLib::FLAC::File file(&copy, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid()) return kUnreadableTags;
  setComments(*file.xiphComment(true), fields);
  return file.save() ? "" : kNotSaved;
}

// tmpo is a 16-bit integer atom; the key a free-form text atom. Every other atom stays.
std::string editMp4(TagLib::IOStream& copy, const std::vector<TagField>& fields) {
  TagLib::MP4::File file(&copy, false);
  if (!file.isValid() || !file.tag()) return kUnreadableTags;
  TagLib::MP4::Tag& tag = *file.tag();
  for (const TagField& field : fields) {
    const TagLib::String name(field.name, TagLib::String::Latin1);
    if (field.name == "tmpo")
      tag.setItem(name, TagLib::MP4::Item(std::stoi(field.value)));
    else
      tag.setItem(name, TagLib::MP4::Item(TagLib::StringList(
                            TagLib::String(field.value, TagLib::String::Latin1))));
  }
  return file.save() ? "" : kNotSaved;
}

std::string edit(Container container, TagLib::IOStream& copy, const std::vector<TagField>& fields) {
  switch (container) {
    case Container::Mp3:
      return editMp3(copy, fields);
    case Container::Flac:
      return editFlac(copy, fields);
    case Container::OggVorbis:
      return editOgg<TagLib::Ogg::Vorbis::File>(copy, fields);
    case Container::OggOpus:
      return editOgg<TagLib::Ogg::Opus::File>(copy, fields);
    case Container::M4a:
      return editMp4(copy, fields);
    default:
      return "No tag system for this format";
  }
}

}  // namespace

TagOutcome writeTags(const std::string& path, Container container, const Result& result,
                     bool dryRun) {
  const auto kind = tagKindFor(container);
  if (!kind) {
    return {TagStatus::Skipped,
            std::string(containerName(container)) + " files have no established tempo tag"};
  }
  // A tempo the caller ruled out is not written into the file, nor the rest with it.
  if (result.range && result.outsideRange)
    return {TagStatus::Skipped, "the tempo lies outside the range " + rangeText(*result.range)};
  const std::vector<TagField> fields = tagFieldsFor(*kind, result);
  const std::string described = describeFields(fields);
  if (dryRun) return {TagStatus::WouldWrite, described};
  // TagLib edits the copy through a stream that keeps the first failed write, which it would
  // not report; the copy is then decoded against the original before it replaces it.
  const auto editCopy = [&](const std::string& copy) -> std::string {
    CheckedStream stream(copy);
    if (!stream.isOpen()) return "Could not open the copy: " + writeErrorText(stream.error());
    std::string error = edit(container, stream, fields);
    if (stream.error() != 0) return "Could not write the copy: " + writeErrorText(stream.error());
    return error;
  };
  const std::string error = rewriteThroughCopy(path, editCopy, sameAudio);
  if (!error.empty()) return {TagStatus::Failed, error};
  return {TagStatus::Written, described};
}

}  // namespace tovanel::cli
