#include "tag_writer.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tag_values.hpp"
#include "test_audio.hpp"
#include "test_folder.hpp"
#include "tovanel/key_names.hpp"

namespace tovanel::cli {
namespace {

namespace fs = std::filesystem;

Result resultAt(double bpm, std::optional<Key> key = std::nullopt) {
  Result r;
  r.bpm = bpm;
  r.confidence = 0.9;
  r.key = key;
  return r;
}

const Key kDSharpMinor{3, true, 0.8};

class TagWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = makeTestFolder("tovanel-tags-"); }
  void TearDown() override { fs::remove_all(dir_); }

  // Two seconds of stereo clicks over quiet noise, in the given format.
  std::string writeAudio(const TestFormat& format, const std::string& name = {}) {
    const std::string path = (dir_ / (name.empty() ? format.name : name)).string();
    EXPECT_TRUE(writeClicks(path, format)) << format.name << ": " << sf_strerror(nullptr);
    return path;
  }

  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".tovanel")) names.push_back(name);
    }
    return names;
  }

  fs::path dir_;
};

// Tags a user already has: title, artist, a custom field and an old tempo.
void addMp3Tags(const std::string& path) {
  TagLib::MPEG::File file(path.c_str());
  TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
  tag->setTitle("Night Drive");
  tag->setArtist(TagLib::String("K\xc3\xa9lla", TagLib::String::UTF8));
  auto bpm =
      std::make_unique<TagLib::ID3v2::TextIdentificationFrame>("TBPM", TagLib::String::Latin1);
  bpm->setText("90");
  tag->addFrame(bpm.release());
  auto custom = std::make_unique<TagLib::ID3v2::UserTextIdentificationFrame>(TagLib::String::UTF8);
  custom->setDescription("MOOD");
  custom->setText("calm");
  tag->addFrame(custom.release());
  file.ID3v1Tag(true)->setTitle("Night Drive v1");
  ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v3,
                        TagLib::File::DoNotDuplicate));
}

void addXiphTags(TagLib::Ogg::XiphComment& comment) {
  comment.addField("TITLE", "Night Drive");
  comment.addField("ARTIST", TagLib::String("K\xc3\xa9lla", TagLib::String::UTF8));
  comment.addField("MOOD", "calm");
  comment.addField("BPM", "90");
}

void expectXiphTags(TagLib::Ogg::XiphComment& comment, const std::string& bpm, const char* what) {
  const auto& fields = comment.fieldListMap();
  EXPECT_EQ(fields["TITLE"].toString(), "Night Drive") << what;
  EXPECT_EQ(fields["ARTIST"].toString().to8Bit(true), "K\xc3\xa9lla") << what;
  EXPECT_EQ(fields["MOOD"].toString(), "calm") << what;
  ASSERT_EQ(fields["BPM"].size(), 1u) << what << ": the old tempo is replaced, not added to";
  EXPECT_EQ(fields["BPM"].front(), bpm.c_str()) << what;
  EXPECT_EQ(fields["INITIALKEY"].toString(), "D#m") << what;
}

TEST_F(TagWriterTest, WritesTheTempoAndKeepsEveryOtherTagAndEverySample) {
  const std::string mp3 = writeAudio(kMp3);
  const std::string flac = writeAudio(kFlac);
  const std::string vorbis = writeAudio(kVorbis);
  const std::string opus = writeAudio(kOpus);
  addMp3Tags(mp3);
  {
    TagLib::FLAC::File f(flac.c_str());
    addXiphTags(*f.xiphComment(true));
    ASSERT_TRUE(f.save());
  }
  {
    TagLib::Ogg::Vorbis::File f(vorbis.c_str());
    addXiphTags(*f.tag());
    ASSERT_TRUE(f.save());
  }
  {
    TagLib::Ogg::Opus::File f(opus.c_str());
    addXiphTags(*f.tag());
    ASSERT_TRUE(f.save());
  }

  struct Case {
    std::string path;
    Container container;
    std::string written;
  };
  const Case cases[] = {{mp3, Container::Mp3, "TBPM 128, TKEY D#m"},
                        {flac, Container::Flac, "BPM 127.6, INITIALKEY D#m"},
                        {vorbis, Container::OggVorbis, "BPM 127.6, INITIALKEY D#m"},
                        {opus, Container::OggOpus, "BPM 127.6, INITIALKEY D#m"}};
  for (const Case& c : cases) {
    const std::vector<float> before = decodeAll(c.path);
    ASSERT_GT(before.size(), 100000u) << c.path;
    ::chmod(c.path.c_str(), 0640);
    const TagOutcome outcome = writeTags(c.path, c.container, resultAt(127.6, kDSharpMinor), false);
    EXPECT_EQ(outcome.status, TagStatus::Written) << c.path << ": " << outcome.message;
    EXPECT_EQ(outcome.message, c.written);
    EXPECT_TRUE(decodeAll(c.path) == before) << c.path << ": the audio changed";
    struct stat info {};
    ::stat(c.path.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << c.path << ": permissions not kept";
  }
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();

  {
    TagLib::MPEG::File f(mp3.c_str());
    ASSERT_TRUE(f.hasID3v2Tag());
    TagLib::ID3v2::Tag& tag = *f.ID3v2Tag();
    EXPECT_EQ(tag.header()->majorVersion(), 3u) << "the ID3v2 version is kept";
    EXPECT_EQ(tag.title(), "Night Drive");
    EXPECT_EQ(tag.artist().to8Bit(true), "K\xc3\xa9lla");
    ASSERT_EQ(tag.frameListMap()["TBPM"].size(), 1u);
    EXPECT_EQ(tag.frameListMap()["TBPM"].front()->toString(), "128");
    ASSERT_EQ(tag.frameListMap()["TKEY"].size(), 1u);
    EXPECT_EQ(tag.frameListMap()["TKEY"].front()->toString(), "D#m");
    EXPECT_EQ(tag.frameListMap()["TXXX"].size(), 1u) << "the custom field is kept";
    EXPECT_EQ(tag.frameListMap()["TXXX"].front()->toString(), "[MOOD] calm");
    ASSERT_TRUE(f.hasID3v1Tag()) << "the ID3v1 tag is kept";
    EXPECT_EQ(f.ID3v1Tag()->title(), "Night Drive v1");
  }
  {
    TagLib::FLAC::File f(flac.c_str());
    expectXiphTags(*f.xiphComment(), "127.6", "FLAC");
  }
  {
    TagLib::Ogg::Vorbis::File f(vorbis.c_str());
    expectXiphTags(*f.tag(), "127.6", "Ogg Vorbis");
  }
  {
    TagLib::Ogg::Opus::File f(opus.c_str());
    expectXiphTags(*f.tag(), "127.6", "Ogg Opus");
  }
}

TEST_F(TagWriterTest, LeavesFilesAloneWhenItMustNotOrCannotWrite) {
  const std::string wav = writeAudio(kWav);
  const std::string preview = writeAudio(kFlac, "preview.flac");
  const std::string readOnly = writeAudio(kMp3, "read-only.mp3");
  ::chmod(readOnly.c_str(), 0444);
  const std::string notFlac = writeAudio(kWav, "not-really.flac");  // TagLib cannot read it
  const std::string outside = writeAudio(kMp3, "outside.mp3");
  struct Case {
    std::string path;
    Container container;
    TagStatus status;
    std::string message;
    bool outsideRange = false;  // nothing in the range asked for held a grid
  };
  const Case cases[] = {
      {wav, Container::Wav, TagStatus::Skipped, "WAV files have no established tempo tag"},
      {wav, Container::Aiff, TagStatus::Skipped, "AIFF files have no established tempo tag"},
      {preview, Container::Flac, TagStatus::WouldWrite, "BPM 127.6"},
      {readOnly, Container::Mp3, TagStatus::Failed, "File is read-only"},
      {notFlac, Container::Flac, TagStatus::Failed, "TagLib could not read the tags"},
      {outside, Container::Mp3, TagStatus::Skipped, "the tempo lies outside the range 160-240",
       true},
  };
  for (const Case& c : cases) {
    const std::string before = bytesOf(c.path);
    const bool dryRun = c.status == TagStatus::WouldWrite;
    Result result = resultAt(127.6);
    if (c.outsideRange) {
      result.range = TempoRange{160, 240};
      result.outsideRange = true;
    }
    const TagOutcome outcome = writeTags(c.path, c.container, result, dryRun);
    EXPECT_EQ(outcome.status, c.status) << c.path << ": " << outcome.message;
    EXPECT_NE(outcome.message.find(c.message), std::string::npos) << outcome.message;
    EXPECT_TRUE(bytesOf(c.path) == before) << c.path << " was changed";
  }
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();

  const TagOutcome vanished =
      writeTags((dir_ / "gone.mp3").string(), Container::Mp3, resultAt(120), false);
  EXPECT_EQ(vanished.status, TagStatus::Failed);
  EXPECT_NE(vanished.message.find("No such file"), std::string::npos) << vanished.message;
}

TEST_F(TagWriterTest, ALinkStaysALinkAndTheFileItNamesIsTagged) {
  const std::string flac = writeAudio(kFlac, "real.flac");
  const std::string link = (dir_ / "link.flac").string();
  fs::create_symlink("real.flac", link);
  const TagOutcome outcome = writeTags(link, Container::Flac, resultAt(96), false);
  EXPECT_EQ(outcome.status, TagStatus::Written) << outcome.message;
  EXPECT_TRUE(fs::is_symlink(link));
  TagLib::FLAC::File f(flac.c_str());
  ASSERT_NE(f.xiphComment(), nullptr);
  EXPECT_EQ(f.xiphComment()->fieldListMap()["BPM"].toString(), "96");
}

TEST(TagValues, TempoAsEachTagDefinesItAndKeysInTheirShortForm) {
  struct Case {
    double bpm;
    std::string id3, xiph;
  };
  const Case cases[] = {{127.6, "128", "127.6"},  {128, "128", "128"},    {95.374, "95", "95.37"},
                        {174.0049, "174", "174"}, {99.999, "100", "100"}, {40.5, "41", "40.5"}};
  for (const Case& c : cases) {
    const auto id3 = tagFieldsFor(TagKind::Id3v2, resultAt(c.bpm));
    const auto xiph = tagFieldsFor(TagKind::XiphComment, resultAt(c.bpm));
    ASSERT_EQ(id3.size(), 1u) << "no key tag without a key";
    ASSERT_EQ(xiph.size(), 1u);
    EXPECT_EQ(id3[0].name, "TBPM");
    EXPECT_EQ(id3[0].value, c.id3) << c.bpm;
    EXPECT_EQ(xiph[0].name, "BPM");
    EXPECT_EQ(xiph[0].value, c.xiph) << c.bpm;
  }
  // The key tags' short form comes from the key itself (the naming unit), not from its printed
  // name read back.
  struct KeyCase {
    Key key;
    const char* tag;
  };
  const KeyCase keys[] = {
      {{3, true, 1}, "D#m"}, {{5, false, 1}, "F"}, {{10, true, 1}, "Bbm"}, {{0, false, 1}, "C"}};
  for (const KeyCase& k : keys) EXPECT_EQ(shortKeyName(k.key), k.tag) << keyName(k.key);
  for (const auto& [key, tag] :
       {std::pair{Key{3, true, 0.9}, "D#m"}, std::pair{Key{1, false, 0.4}, "Db"}}) {
    const auto id3 = tagFieldsFor(TagKind::Id3v2, resultAt(120, key));
    const auto xiph = tagFieldsFor(TagKind::XiphComment, resultAt(120, key));
    ASSERT_EQ(id3.size(), 2u);
    ASSERT_EQ(xiph.size(), 2u);
    EXPECT_EQ(id3[1].name, "TKEY");
    EXPECT_EQ(id3[1].value, tag) << keyName(key);
    EXPECT_EQ(xiph[1].name, "INITIALKEY");
    EXPECT_EQ(xiph[1].value, tag) << keyName(key);
  }
  EXPECT_EQ(describeFields({{"TBPM", "128"}, {"TKEY", "Am"}}), "TBPM 128, TKEY Am");
}

}  // namespace
}  // namespace tovanel::cli
