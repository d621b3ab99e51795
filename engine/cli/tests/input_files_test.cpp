#include "input_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_folder.hpp"

namespace tovanel::cli {
namespace {

namespace fs = std::filesystem;

class InputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = makeTestFolder("tovanel-inputs-"); }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(root_ / "locked", fs::perms::owner_all, ignored);
    fs::remove_all(root_);
  }
  std::string touch(const std::string& relative) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    return path.string();
  }
  std::string at(const std::string& relative) const { return (root_ / relative).string(); }

  // The paths found, relative to the test folder.
  std::vector<std::string> relative(const InputList& list) const {
    std::vector<std::string> out;
    for (const InputFile& file : list.files) {
      EXPECT_EQ(file.error, "") << file.path;
      out.push_back(file.path.substr(root_.string().size() + 1));
    }
    return out;
  }

  fs::path root_;
};

TEST(AudioExtension, TakesTheDecodersFormatsInAnyCase) {
  for (const char* name : {"a.wav", "a.WAV", "b.wave", "c.aif", "d.AIFF", "e.flac", "f.ogg",
                           "g.oga", "h.opus", "i.Mp3", "j.M4A", "x.y.mp3", ".wav"}) {
    EXPECT_TRUE(hasAudioExtension(name)) << name;
  }
  for (const char* name : {"a.txt", "cover.jpg", "wav", "a.wav.bak", "clip.mp4", "a.mp", "a.", ""}) {
    EXPECT_FALSE(hasAudioExtension(name)) << name;
  }
}

TEST_F(InputFilesTest, WalksFoldersInNameOrderTakingOnlyAudioFiles) {
  for (const char* name :
       {"b/2.flac", "b/10.mp3", "a.WAV", "notes.txt", "cover.jpg", "b/c/deep.ogg", "b/c/readme",
        "B.opus", ".hidden.wav", ".cache/x.wav", "z/empty.aiff.txt", "sp ace, \"q\".wav",
        "bad\xff name.flac", "line\nbreak.mp3"}) {
    touch(name);
  }
  fs::create_directories(root_ / "empty");
  const std::vector<std::string> args{root_.string() + "/"};
  const InputList list = collectInputs(args, true);
  EXPECT_EQ(list.usageError, "");
  EXPECT_TRUE(list.notes.empty());
  // Byte order, files and folders interleaved, each folder finished before the next name.
  EXPECT_EQ(relative(list), (std::vector<std::string>{"B.opus", "a.WAV", "b/10.mp3", "b/2.flac",
                                                      "b/c/deep.ogg", "bad\xff name.flac",
                                                      "line\nbreak.mp3", "sp ace, \"q\".wav"}));
  EXPECT_EQ(list.files[0].path, root_.string() + "/B.opus") << "no doubled slash";
}

TEST_F(InputFilesTest, FilesNamedOnTheCommandLineAreAlwaysTakenInTheOrderGiven) {
  const std::vector<std::string> args{touch("notes.txt"), touch("folder/x.mp3"), at("missing.wav"),
                                      touch("song")};
  const InputList list = collectInputs(args, false);
  EXPECT_EQ(list.usageError, "");
  EXPECT_EQ(relative(list),
            (std::vector<std::string>{"notes.txt", "folder/x.mp3", "missing.wav", "song"}));
}

TEST_F(InputFilesTest, AFolderWithoutRecursionIsAUsageError) {
  touch("music/a.wav");
  const std::vector<std::string> args{at("music")};
  const InputList list = collectInputs(args, false);
  EXPECT_NE(list.usageError.find("is a folder: add -r"), std::string::npos) << list.usageError;
}

TEST_F(InputFilesTest, SymbolicLinkLoopsEndAndEachFolderIsWalkedOnce) {
  touch("music/a.wav");
  touch("music/sub/b.wav");
  fs::create_directory_symlink(root_ / "music", root_ / "music/sub/loop");  // back up the tree
  fs::create_directory_symlink("sub", root_ / "music/twin");                // the same folder again
  fs::create_symlink("a.wav", root_ / "music/link.wav");                    // a file: taken
  fs::create_symlink("gone.wav", root_ / "music/broken.wav");               // left to the decoder
  const std::vector<std::string> args{at("music"), at("music")};
  const InputList list = collectInputs(args, true);
  EXPECT_EQ(relative(list), (std::vector<std::string>{"music/a.wav", "music/broken.wav",
                                                      "music/link.wav", "music/sub/b.wav"}));
  const std::string loopNote = std::string("'")
                                   .append(at("music/sub/loop"))
                                   .append("' leads back to a folder above it: walked once");
  EXPECT_EQ(list.notes, std::vector<std::string>{loopNote});
}

TEST_F(InputFilesTest, FoldersDeeperThanTheLongestPathAreWalkedWhole) {
  // 24 levels of 200 characters: about 4,800 bytes, past the 4,096 a path may have. Made and
  // removed one level at a time from the folder above, as no path to the bottom can be named.
  const std::string level(200, 'd');
  std::vector<int> folders{::open(root_.c_str(), O_RDONLY | O_DIRECTORY)};
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(::mkdirat(folders.back(), level.c_str(), 0755), 0);
    folders.push_back(::openat(folders.back(), level.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GE(folders.back(), 0);
  }
  const int file = ::openat(folders.back(), "bottom.flac", O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ::close(file);

  const std::vector<std::string> args{root_.string()};
  const InputList list = collectInputs(args, true);
  ASSERT_EQ(list.files.size(), 1u) << (list.notes.empty() ? "" : list.notes.front());
  EXPECT_EQ(list.files[0].error, "");
  EXPECT_GT(list.files[0].path.size(), 4096u);
  EXPECT_TRUE(list.files[0].path.ends_with("/" + level + "/bottom.flac"));

  ::unlinkat(folders.back(), "bottom.flac", 0);
  for (std::size_t i = folders.size() - 1; i > 0; --i) {
    ::close(folders[i]);
    ::unlinkat(folders[i - 1], level.c_str(), AT_REMOVEDIR);
  }
  ::close(folders[0]);
}

TEST_F(InputFilesTest, FoldersWithoutAudioAreNoted) {
  touch("docs/readme.txt");
  fs::create_directories(root_ / "empty");
  const std::vector<std::string> args{at("docs"), at("empty")};
  const InputList list = collectInputs(args, true);
  EXPECT_TRUE(list.files.empty());
  EXPECT_EQ(list.notes, (std::vector<std::string>{"no audio files in '" + at("docs") + "'",
                                                  "no audio files in '" + at("empty") + "'"}));
}

TEST_F(InputFilesTest, AnUnreadableFolderIsReportedAsAFailedEntry) {
  touch("locked/a.wav");
  fs::permissions(root_ / "locked", fs::perms::none);
  if (::access(at("locked").c_str(), R_OK) == 0) GTEST_SKIP() << "this user reads every folder";
  const std::vector<std::string> args{at("locked")};
  const InputList list = collectInputs(args, true);
  ASSERT_EQ(list.files.size(), 1u);
  EXPECT_EQ(list.files[0].path, at("locked"));
  EXPECT_NE(list.files[0].error.find("Could not read this folder"), std::string::npos);
}

}  // namespace
}  // namespace tovanel::cli
