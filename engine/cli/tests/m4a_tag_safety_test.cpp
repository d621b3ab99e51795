// Tagging M4A files on a disk that fills up: tagged with every sample intact, or left byte for
// byte as they were with the cause named, and no copy left behind. The files come from
// tovanel-make-m4a-fixtures (its path in TOVANEL_MAKE_M4A_FIXTURES): AAC with its index before
// the audio, where growing the tags moves all of it, and Apple Lossless with the index after.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio_file.hpp"
#include "failing_writes.hpp"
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

}  // namespace
}  // namespace tovanel::cli
