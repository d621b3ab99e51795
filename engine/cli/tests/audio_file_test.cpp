#include "audio_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tovanel::cli {
namespace {

namespace fs = std::filesystem;

class AudioFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::temp_directory_path() /
        ("tovanel-audio-file-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes interleaved frames as a 16-bit WAV file.
  std::string writeWav(const std::string& name, int channels, int rate,
                       const std::vector<float>& interleaved) {
    const std::string path = (dir_ / name).string();
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, interleaved.data(),
                    static_cast<sf_count_t>(interleaved.size()) / channels);
    sf_close(file);
    return path;
  }

  fs::path dir_;
};

TEST_F(AudioFileTest, MixesChannelsToTheirAverage) {
  // Three channels, 40000 frames: more than one read chunk, so the chunk seams are crossed.
  std::vector<float> frames;
  for (int i = 0; i < 40000; ++i) {
    frames.insert(frames.end(), {0.75f, -0.25f, (i % 2) ? 0.5f : -0.5f});
  }
  const DecodeOutcome out = decodeMono(writeWav("three.wav", 3, 48000, frames));
  ASSERT_TRUE(out.ok()) << out.error;
  ASSERT_EQ(out.audio.samples.size(), 40000u);
  EXPECT_EQ(out.audio.sampleRate, 48000);
  EXPECT_DOUBLE_EQ(out.audio.duration, 40000.0 / 48000.0);
  for (std::size_t i : {0u, 1u, 16383u, 16384u, 39999u}) {
    const float want = (0.75f - 0.25f + ((i % 2) ? 0.5f : -0.5f)) / 3;
    EXPECT_NEAR(out.audio.samples[i], want, 1e-4) << "sample " << i;
  }
}

TEST_F(AudioFileTest, RefusesFilesLongerThanTheLimitInsteadOfExhaustingMemory) {
  const std::string path = writeWav("long.wav", 1, 8000, std::vector<float>(50000, 0.1f));
  const DecodeOutcome out = decodeMono(path, 20000);
  EXPECT_FALSE(out.ok());
  EXPECT_NE(out.error.find("too long"), std::string::npos) << out.error;
  EXPECT_TRUE(out.audio.samples.empty());
  EXPECT_TRUE(decodeMono(path, 50000).ok());
}

TEST_F(AudioFileTest, ReportsTheDecodersMessageForUnreadableFiles) {
  const std::string text = (dir_ / "notes.wav").string();
  std::ofstream(text) << "this is not audio at all\n";
  const std::string missing = (dir_ / "missing.flac").string();
  for (const std::string& path : {text, missing}) {
    const DecodeOutcome out = decodeMono(path);
    EXPECT_FALSE(out.ok()) << path;
    EXPECT_FALSE(out.error.empty()) << path;
  }
}

// A file deeper than the longest path the system takes, made (and removed) one folder at a time,
// and a name longer than the longest name: each error says which limit the path passed.
TEST_F(AudioFileTest, APathTooLongToOpenSaysHowLong) {
  const std::string folder(200, 'd');
  const int top = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(top, 0);
  std::vector<int> levels{top};
  std::string deep = dir_.string();
  while (deep.size() < PATH_MAX + 100) {
    ASSERT_EQ(::mkdirat(levels.back(), folder.c_str(), 0755), 0);
    levels.push_back(::openat(levels.back(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(levels.back(), 0);
    deep += "/" + folder;
  }
  const int file = ::openat(levels.back(), "x.wav", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "RIFF", 4), 4);
  ::close(file);
  deep += "/x.wav";

  std::string error;
  EXPECT_EQ(AudioFile::open(deep, error), nullptr);
  EXPECT_EQ(error, "File cannot be opened by its name: the path is " + std::to_string(deep.size()) +
                       " bytes long, and the system takes at most " + std::to_string(PATH_MAX - 1));
  EXPECT_EQ(AudioFile::open((dir_ / (std::string(300, 'n') + ".wav")).string(), error), nullptr);
  EXPECT_EQ(error,
            "File cannot be opened by its name: a name in its path is longer than the 255 bytes "
            "the system takes");

  ::unlinkat(levels.back(), "x.wav", 0);
  for (std::size_t i = levels.size() - 1; i > 0; --i) {
    ::close(levels[i]);
    ::unlinkat(levels[i - 1], folder.c_str(), AT_REMOVEDIR);
  }
  ::close(top);
}

}  // namespace
}  // namespace tovanel::cli
