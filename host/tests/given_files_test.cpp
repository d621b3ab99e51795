// What a drop gives the crate: files named are taken, folders give their audio files by the walk
// tovanel-bpm -r uses, every file is granted by its identity, and the crate's limit holds.
#include "given_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "page_requests.h"

namespace tovanel {
namespace {

namespace fs = std::filesystem;

class GivenFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tovanel-given-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string touch(const std::string& relative, const std::string& bytes = "x") {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << bytes;
    return path.string();
  }
  std::string at(const std::string& relative) const { return (root_ / relative).string(); }
  std::vector<std::string> paths(const GivenFiles& given) const {
    std::vector<std::string> out;
    for (const Grant& g : given.files) out.push_back(g.path.substr(root_.string().size() + 1));
    return out;
  }
  fs::path root_;
};

TEST_F(GivenFilesTest, FoldersGiveTheirAudioFilesAsTheCommandLineWalksThem) {
  touch("crate/b.mp3");
  touch("crate/A.flac");
  touch("crate/sub/c.M4A");
  touch("crate/cover.jpg");
  touch("crate/.hidden.wav");
  touch("outside/far.wav", "twelve bytes");
  fs::create_symlink(at("outside/far.wav"), at("crate/link.wav"));  // a link out of the folder
  fs::create_directory_symlink(at("crate"), at("crate/sub/up"));    // back up the tree
  fs::create_directories(at("empty"));
  const std::string named = touch("notes.txt");

  const GivenFiles given = collectGiven({at("crate"), named, at("empty"), at("crate")}, 100);
  EXPECT_EQ(paths(given), (std::vector<std::string>{"crate/A.flac", "crate/b.mp3", "crate/link.wav",
                                                    "crate/sub/c.M4A", "notes.txt"}));
  EXPECT_EQ(given.emptyFolders, std::vector<std::string>{at("empty")});
  EXPECT_EQ(given.loops, std::vector<std::string>{at("crate/sub/up")});
  EXPECT_EQ(given.leftOut, 0u);

  // The link is granted as the file it leads to: that file's identity, followed as -r follows it.
  struct stat far {};
  ASSERT_EQ(::stat(at("outside/far.wav").c_str(), &far), 0);
  ASSERT_TRUE(given.files[2].identity);
  EXPECT_EQ(*given.files[2].identity, identityOf(far));
  EXPECT_EQ(given.files[2].identity->size, 12u);
}

TEST_F(GivenFilesTest, TheCrateLimitLeavesTheRestOutAndCountsThem) {
  for (int i = 0; i < 7; ++i) touch("many/" + std::to_string(i) + ".wav");
  const std::string gone = at("gone.wav");
  const GivenFiles given = collectGiven({gone, at("many")}, 5);
  ASSERT_EQ(given.files.size(), 5u);
  EXPECT_EQ(given.leftOut, 3u);
  EXPECT_FALSE(given.files[0].identity) << "a file gone before the walk is granted as unreadable";
  EXPECT_EQ(given.files[0].error, ENOENT);
}

TEST(PageRequests, OnlyTheFixedRequestsAndSafeNamesPass) {
  EXPECT_EQ(pageRequestOf("saveText"), PageRequest::saveText);
  EXPECT_EQ(pageRequestOf("releaseAll"), PageRequest::releaseAll);
  for (const char* other : {"", "save", "writeFile", "SAVETEXT", "ready "}) {
    EXPECT_FALSE(pageRequestOf(other)) << other;
  }
  const std::pair<std::string, std::string> names[] = {
      {"crate.csv", "crate.csv"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\nb\tc.csv", "abc.csv"},
      {"", "crate.csv"},
      {"..", "crate.csv"},
      {"dir/", "crate.csv"},
      {std::string(200, 'x') + ".csv", std::string(120, 'x')},
      {std::string(119, 'x') + "é", std::string(119, 'x')},  // never half a character
  };
  for (const auto& [asked, offered] : names) EXPECT_EQ(suggestedFileName(asked), offered) << asked;
}

}  // namespace
}  // namespace tovanel
