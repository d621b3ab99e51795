// Tagging M4A files on a disk that fills up: tagged with every sample intact, or left byte for
// byte as they were with the cause named, and no copy left behind. And the digest that checks a
// tagged copy without decoding it: blind to the tags, not to the audio. The files come from
// tovanel-make-m4a-fixtures (its path in TOVANEL_MAKE_M4A_FIXTURES): AAC with its index before
// the audio, where growing the tags moves all of it, and Apple Lossless with the index after.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "audio_file.hpp"
#include "failing_writes.hpp"
#include "mp4_digest.hpp"
#include "tag_writer.hpp"
#include "test_folder.hpp"

namespace tovanel::cli {
namespace {

namespace fs = std::filesystem;

std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every sample of every channel, as tovanel-bpm decodes them.
std::vector<float> decodeAll(const fs::path& path) {
  std::string error;
  const auto file = AudioFile::open(path.string(), error);
  if (!file) return {};
  std::vector<float> samples, block(4096 * static_cast<std::size_t>(file->channels()));
  for (std::size_t got; (got = file->readFrames(block)) > 0;)
    samples.insert(samples.end(), block.begin(),
                   block.begin() + static_cast<std::ptrdiff_t>(got) * file->channels());
  return samples;
}

int tmpoOf(const fs::path& path) {
  TagLib::MP4::File file(path.c_str());
  if (!file.isValid() || !file.tag() || !file.tag()->contains("tmpo")) return 0;
  return file.tag()->item("tmpo").toInt();
}

bool hasHiddenCopy(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with(".tovanel-tags-")) return true;
  return false;
}

std::optional<std::uint64_t> digestOf(const std::string& bytes) {
  const ReadAt read = [&bytes](std::int64_t offset, std::span<unsigned char> into) {
    if (offset < 0 || static_cast<std::size_t>(offset) + into.size() > bytes.size()) return false;
    std::memcpy(into.data(), bytes.data() + offset, into.size());
    return true;
  };
  return mp4Digest(read, static_cast<std::int64_t>(bytes.size()));
}

class M4aTagSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = makeTestFolder("tovanel-m4a-safety-");
    const char* make = std::getenv("TOVANEL_MAKE_M4A_FIXTURES");
    ASSERT_NE(make, nullptr) << "TOVANEL_MAKE_M4A_FIXTURES names the generator";
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl(make, make, (dir_ / "made").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << make;
  }
  void TearDown() override {
    failCopyWritesPast(-1);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(M4aTagSafetyTest, ADiskThatFillsUpAtAnyPointLeavesTheFileWholeAndSaysSo) {
  Result result;
  result.bpm = 128;
  result.confidence = 0.9;
  for (const char* name : {"song_aac_96.m4a", "song_alac_120.m4a"}) {
    const fs::path path = dir_ / name;
    const std::string original = bytesOf(dir_ / "made" / name);
    ASSERT_FALSE(original.empty()) << name;
    writeBytes(path, original);
    const std::vector<float> audio = decodeAll(path);
    ASSERT_FALSE(audio.empty()) << name;
    const auto size = static_cast<long long>(original.size());
    const long long limits[] = {0,          size / 2,    size - 1,    size,         size + 1,
                                size + 100, size + 1000, size + 4096, size + 65536, -1};
    for (const long long limit : limits) {
      const std::string what = std::string(name) + " with room for " + std::to_string(limit) +
                               " of " + std::to_string(size) + " bytes";
      writeBytes(path, original);
      failCopyWritesPast(limit);
      const TagOutcome outcome = writeTags(path.string(), Container::M4a, result, false);
      failCopyWritesPast(-1);
      if (outcome.status == TagStatus::Written) {
        EXPECT_TRUE(limit < 0 || limit >= size) << what << ": tagged from a short copy";
        EXPECT_TRUE(decodeAll(path) == audio) << what << ": tagged, but the audio changed";
        EXPECT_EQ(tmpoOf(path), 128) << what;
      } else {
        EXPECT_NE(limit, -1) << what << ": " << outcome.message;
        EXPECT_EQ(outcome.status, TagStatus::Failed) << what << ": " << outcome.message;
        EXPECT_NE(outcome.message.find("no space left on the device"), std::string::npos)
            << what << ": " << outcome.message;
        EXPECT_TRUE(bytesOf(path) == original) << what << ": the original was changed";
      }
      EXPECT_FALSE(hasHiddenCopy(dir_)) << what;
    }
  }
}

TEST_F(M4aTagSafetyTest, TheAudioDigestSeesTheSamplesAndNotTheTags) {
  for (const char* name : {"song_aac_96.m4a", "song_alac_120.m4a"}) {
    const fs::path path = dir_ / name;
    const std::string original = bytesOf(dir_ / "made" / name);
    const std::optional<std::uint64_t> digest = digestOf(original);
    ASSERT_TRUE(digest.has_value()) << name;

    // Tags that grow by far more than any padding: with the index in front, the audio moves.
    writeBytes(path, original);
    {
      TagLib::MP4::File file(path.c_str());
      ASSERT_TRUE(file.isValid()) << name;
      file.tag()->setItem("tmpo", TagLib::MP4::Item(140));
      TagLib::MP4::CoverArtList covers;
      covers.append(
          TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, TagLib::ByteVector(200000, '\x42')));
      file.tag()->setItem("covr", TagLib::MP4::Item(covers));
      ASSERT_TRUE(file.save()) << name;
    }
    const std::string tagged = bytesOf(path);
    ASSERT_GT(tagged.size(), original.size() + 200000) << name;
    EXPECT_EQ(digestOf(tagged), digest) << name << ": the tags changed the digest";

    // Any byte of the audio, or of its description.
    const std::size_t stsd = original.find("stsd");
    ASSERT_NE(stsd, std::string::npos) << name;
    const std::size_t mdat = original.find("mdat");
    ASSERT_NE(mdat, std::string::npos) << name;
    for (const std::size_t at : {mdat + 4 + (original.size() - mdat) / 3, stsd + 40}) {
      std::string changed = original;
      changed[at] = static_cast<char>(changed[at] ^ 0x10);
      EXPECT_NE(digestOf(changed), digest) << name << ": byte " << at << " changed";
    }
    // An index that points past the end is no layout to trust.
    EXPECT_EQ(digestOf(original.substr(0, original.size() - 1000)), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace tovanel::cli
