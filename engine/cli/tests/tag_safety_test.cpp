// Tagging on a disk that fills up, and after runs that were killed: a file is either tagged with
// every sample intact, or left byte for byte as it was with the cause named; no copy stays behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "failing_writes.hpp"
#include "tag_writer.hpp"
#include "test_audio.hpp"
#include "test_folder.hpp"

namespace tovanel::cli {
namespace {

namespace fs = std::filesystem;

const TestFormat* const kTaggable[] = {&kMp3, &kFlac, &kVorbis, &kOpus};

Result at128() {
  Result r;
  r.bpm = 128;
  r.confidence = 0.9;
  return r;
}

// The tempo tag as an independent read of the file finds it.
std::string tempoTag(const std::string& path, Container container) {
  switch (container) {
    case Container::Mp3: {
      TagLib::MPEG::File f(path.c_str());
      if (!f.hasID3v2Tag()) return {};
      return f.ID3v2Tag()->frameListMap()["TBPM"].front()->toString().to8Bit();
    }
    case Container::Flac: {
      TagLib::FLAC::File f(path.c_str());
      return f.xiphComment() ? f.xiphComment()->fieldListMap()["BPM"].toString().to8Bit() : "";
    }
    case Container::OggVorbis: {
      TagLib::Ogg::Vorbis::File f(path.c_str());
      return f.tag() ? f.tag()->fieldListMap()["BPM"].toString().to8Bit() : "";
    }
    case Container::OggOpus: {
      TagLib::Ogg::Opus::File f(path.c_str());
      return f.tag() ? f.tag()->fieldListMap()["BPM"].toString().to8Bit() : "";
    }
    default:
      return {};
  }
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> hiddenCopies(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".tovanel-tags-")) names.push_back(name);
  }
  return names;
}

// What every outcome must be: tagged with the audio as it was, or untouched and the cause named.
// Returns whether the file was tagged.
bool expectTaggedOrUntouched(const std::string& path, Container container,
                             const std::string& original, const std::vector<float>& audio,
                             const TagOutcome& outcome, const std::string& what) {
  if (outcome.status == TagStatus::Written) {
    EXPECT_TRUE(decodeAll(path) == audio) << what << ": tagged, but the audio changed";
    EXPECT_EQ(tempoTag(path, container), "128") << what;
    return true;
  }
  EXPECT_EQ(outcome.status, TagStatus::Failed) << what << ": " << outcome.message;
  EXPECT_NE(outcome.message.find("no space left on the device"), std::string::npos)
      << what << ": " << outcome.message;
  EXPECT_TRUE(bytesOf(path) == original) << what << ": the original was changed";
  return false;
}

class TagSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = makeTestFolder("tovanel-tag-safety-"); }
  void TearDown() override {
    failCopyWritesPast(-1);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(TagSafetyTest, ADiskThatFillsUpAtAnyPointLeavesTheFileWholeAndSaysSo) {
  for (const TestFormat* format : kTaggable) {
    const std::string path = (dir_ / format->name).string();
    ASSERT_TRUE(writeClicks(path, *format)) << format->name;
    const std::string original = bytesOf(path);
    const std::vector<float> audio = decodeAll(path);
    const auto size = static_cast<long long>(original.size());
    // From no room at all, through the copy cut short, to room for the copy but not its tags
    // (the moment TagLib itself writes and reports nothing), to room enough.
    const long long limits[] = {0,          size / 2,    size - 1,    size,         size + 1,
                                size + 100, size + 1000, size + 4096, size + 65536, -1};
    for (const long long limit : limits) {
      const std::string what = std::string(format->name) + " with room for " +
                               std::to_string(limit) + " of " + std::to_string(size) + " bytes";
      writeBytes(path, original);
      failCopyWritesPast(limit);
      const TagOutcome outcome = writeTags(path, format->container, at128(), false);
      failCopyWritesPast(-1);
      const bool tagged =
          expectTaggedOrUntouched(path, format->container, original, audio, outcome, what);
      if (limit >= 0 && limit < size) {
        EXPECT_FALSE(tagged) << what << ": tagged from a short copy";
      }
      if (limit == -1) {
        EXPECT_TRUE(tagged) << what << ": " << outcome.message;
      }
      // The tag of a file that had none lies before the audio: all of it moves.
      if (format->container == Container::Mp3 && limit == size + 1) {
        EXPECT_FALSE(tagged) << what << ": the tag cannot fit in one byte";
      }
      EXPECT_TRUE(hiddenCopies(dir_).empty()) << what << ": " << hiddenCopies(dir_).front();
    }
  }
}

TEST_F(TagSafetyTest, ACopyLeftByAKilledRunIsRemovedUnlessARewriteIsUnderWay) {
  const std::string path = (dir_ / "x.flac").string();
  ASSERT_TRUE(writeClicks(path, kFlac));
  const std::string stale = (dir_ / ".tovanel-tags-a1B2c3").string();
  writeBytes(stale, bytesOf(path));
  // Names that only look like ours are the user's.
  for (const char* name : {".tovanel-tags-a1B2c3.txt", ".tovanel-tags-abc", "tovanel-tags-a1B2c3"})
    writeBytes((dir_ / name).string(), "mine");

  {
    // Another run (another process) rewriting in this folder holds it shared: its copy stays.
    const int other = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);
    EXPECT_EQ(writeTags(path, Container::Flac, at128(), false).status, TagStatus::Written);
    EXPECT_TRUE(fs::exists(stale)) << "a copy that may be in use was removed";
    ::close(other);
  }
  EXPECT_EQ(writeTags(path, Container::Flac, at128(), false).status, TagStatus::Written);
  EXPECT_FALSE(fs::exists(stale)) << "the leftover copy is still there";
  for (const char* name : {".tovanel-tags-a1B2c3.txt", ".tovanel-tags-abc", "tovanel-tags-a1B2c3"})
    EXPECT_TRUE(fs::exists(dir_ / name)) << name << " is not ours to remove";
}

// The same on a real file system that fills up, where one can be made (as root).
TEST_F(TagSafetyTest, ARealFileSystemThatFillsUp) {
  const fs::path mount = dir_ / "small";
  fs::create_directories(mount);
  if (::geteuid() != 0 || ::mount("tovanel-test", mount.c_str(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "no small file system can be mounted here (needs root)";
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount.string()};

  for (const TestFormat* format : kTaggable) {
    const std::string made = (dir_ / format->name).string();
    ASSERT_TRUE(writeClicks(made, *format)) << format->name;
    const std::string original = bytesOf(made);
    const std::vector<float> audio = decodeAll(made);
    const auto size = static_cast<long long>(original.size());
    bool failed = false, tagged = false;
    for (const long long beyond : {-4096LL, 0LL, 1024LL, 4096LL, 16384LL, 65536LL, 1LL << 20}) {
      const std::string path = (mount / format->name).string();
      writeBytes(path, original);
      // A filler takes all but one copy's size and `beyond` more.
      struct statvfs room {};
      ::statvfs(mount.c_str(), &room);
      const long long free = static_cast<long long>(room.f_bavail) * room.f_frsize;
      const long long filler = std::max(0LL, (free - (size + beyond)) / 4096 * 4096);
      writeBytes((mount / "filler").string(), std::string(static_cast<std::size_t>(filler), 'x'));
      const std::string what =
          std::string(format->name) + " with " + std::to_string(beyond) + " bytes beyond one copy";
      const TagOutcome outcome = writeTags(path, format->container, at128(), false);
      (expectTaggedOrUntouched(path, format->container, original, audio, outcome, what) ? tagged
                                                                                        : failed) =
          true;
      EXPECT_TRUE(hiddenCopies(mount).empty()) << what;
      fs::remove(mount / "filler");
      fs::remove(path);
    }
    EXPECT_TRUE(failed && tagged) << format->name << ": the range of free space missed a case";
  }
}

}  // namespace
}  // namespace tovanel::cli
