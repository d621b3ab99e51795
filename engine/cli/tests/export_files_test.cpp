// Where the exports go: names that stay inside the export folder, and files never replaced
// without --force.
#include "export_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "beat_exports.hpp"
#include "test_folder.hpp"

namespace tovanel::cli {
namespace {

TEST(ExportFolder, NamesStayInsideTheFolderAndNeverCollide) {
  ExportFolder folder("/tmp/unused", false);
  const struct {
    const char* audio;
    const char* stem;
  } cases[] = {
      {"/music/Live set.flac", "Live set"},
      {"relative/track.mp3", "track"},
      {"/music/no extension", "no extension"},
      {"/music/.hidden", ".hidden"},
      {"/music/..wav", "audio."},  // never "." or ".." once joined
      {"/music/...", "audio.."},
      {"/other/Live set.wav", "Live set (2)"},  // a second file of the same name in one run
      {"/third/Live set.ogg", "Live set (3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(folder.stemFor(c.audio), c.stem) << c.audio;
}

std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ExportFolder, WritesNewFilesAndReplacesOnlyWithForce) {
  const std::filesystem::path root = makeTestFolder("tovanel-exports-");
  const std::filesystem::path out = root / "exports" / "deeper";
  ExportFolder folder(out.string(), false);
  ASSERT_EQ(folder.prepare(), "");
  EXPECT_EQ(folder.write("a.txt", "first"), "");
  EXPECT_TRUE(folder.blocked("a.txt"));
  EXPECT_NE(folder.write("a.txt", "second").find("exists (--force replaces it)"),
            std::string::npos);
  EXPECT_EQ(contents(out / "a.txt"), "first");
  // A link of that name is never followed: the file it points to stays as it was.
  std::ofstream(root / "target.txt") << "theirs";
  std::filesystem::create_symlink(root / "target.txt", out / "b.txt");
  EXPECT_NE(folder.write("b.txt", "ours"), "");
  const ExportFolder forced(out.string(), true);
  EXPECT_FALSE(forced.blocked("a.txt"));
  EXPECT_EQ(forced.write("a.txt", "second"), "");
  EXPECT_EQ(contents(out / "a.txt"), "second");
  EXPECT_EQ(forced.write("b.txt", "ours"), "");
  EXPECT_EQ(contents(root / "target.txt"), "theirs");
  EXPECT_FALSE(std::filesystem::is_symlink(out / "b.txt"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 2) << "no copies left";
  std::filesystem::remove_all(root);
}

TEST(BeatExports, BarsCountFromTheFirstDownbeatWithAPickupBefore) {
  BeatMap map;
  map.beats = {0.5, 1, 1.5, 2, 2.5, 3, 3.5};
  map.firstDownbeat = 2;
  const std::string pickup =
      "0.500000\t0.500000\t0.3\n1.000000\t1.000000\t0.4\n1.500000\t1.500000\t1.1\n";
  EXPECT_EQ(labelTrack(map).substr(0, pickup.size()), pickup);
  EXPECT_EQ(beatPlace(map, 6).bar, 2);
  EXPECT_EQ(beatPlace(map, 6).beat, 1);
  EXPECT_EQ(fileUrl("/a b/ü#?%.wav"), "file://localhost/a%20b/%C3%BC%23%3F%25.wav");
}

}  // namespace
}  // namespace tovanel::cli
