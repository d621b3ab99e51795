// The check a rewritten file passes before it replaces the original: the same audio, told from
// the bytes the decoder reads where the container allows, else from the samples.
#include "same_audio.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio_digest.hpp"
#include "test_audio.hpp"
#include "test_folder.hpp"

namespace tovanel::cli {
namespace {

namespace fs = std::filesystem;

std::optional<std::uint64_t> digestOf(const std::string& path, Container container) {
  const std::string bytes = bytesOf(path);
  const ReadAt read = [&](std::int64_t offset, std::span<unsigned char> into) {
    if (offset < 0 ||
        offset + static_cast<std::int64_t>(into.size()) > static_cast<std::int64_t>(bytes.size()))
      return false;
    std::memcpy(into.data(), bytes.data() + offset, into.size());
    return true;
  };
  return audioDigest(read, static_cast<std::int64_t>(bytes.size()), container);
}

// A comment long enough that every container has to move its audio (and Ogg renumber its pages).
void addLongTags(const std::string& path, Container container) {
  const TagLib::String comment(std::string(70000, 'c'));
  switch (container) {
    case Container::Mp3: {
      TagLib::MPEG::File f(path.c_str());
      f.ID3v2Tag(true)->setComment(comment);
      f.save();
      break;
    }
    case Container::Flac: {
      TagLib::FLAC::File f(path.c_str());
      f.xiphComment(true)->setComment(comment);
      f.save();
      break;
    }
    case Container::OggVorbis: {
      TagLib::Ogg::Vorbis::File f(path.c_str());
      f.tag()->setComment(comment);
      f.save();
      break;
    }
    default: {
      TagLib::Ogg::Opus::File f(path.c_str());
      f.tag()->setComment(comment);
      f.save();
    }
  }
}

void flipByte(const std::string& path, std::int64_t at) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(at);
  const char c = static_cast<char>(f.get() ^ 0x5a);
  f.seekp(at);
  f.put(c);
}

TEST(SameAudio, NewTagsKeepTheAudioAndAnyDamageToItIsFound) {
  const fs::path dir = makeTestFolder("tovanel-same-audio-");
  for (const TestFormat* format : {&kMp3, &kFlac, &kVorbis, &kOpus}) {
    const std::string original = (dir / format->name).string();
    ASSERT_TRUE(writeClicks(original, *format)) << format->name;
    const std::string tagged = (dir / ("tagged-" + std::string(format->name))).string();
    fs::copy_file(original, tagged);
    addLongTags(tagged, format->container);
    ASSERT_GT(fs::file_size(tagged), fs::file_size(original) + 60000) << format->name;

    const auto digest = digestOf(original, format->container);
    ASSERT_TRUE(digest) << format->name << ": the layout was not recognised";
    EXPECT_EQ(digestOf(tagged, format->container), digest) << format->name;
    EXPECT_EQ(sameAudio(original, tagged), "") << format->name;

    // A byte of audio changed (in the middle of the file), and the file cut short by a few frames.
    const std::string flipped = (dir / ("flipped-" + std::string(format->name))).string();
    fs::copy_file(tagged, flipped);
    flipByte(flipped, static_cast<std::int64_t>(fs::file_size(flipped)) * 3 / 4);
    const std::string cut = (dir / ("cut-" + std::string(format->name))).string();
    fs::copy_file(tagged, cut);
    fs::resize_file(cut, fs::file_size(cut) - 3000);
    for (const std::string& damaged : {flipped, cut}) {
      EXPECT_NE(digestOf(damaged, format->container), digest) << damaged;
      EXPECT_NE(sameAudio(original, damaged), "") << damaged << " passed for the original";
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tovanel::cli
