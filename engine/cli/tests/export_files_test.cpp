// Where the exports go: names that stay inside the export folder, and files never replaced
// without --force.
#include "export_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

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

namespace tovanel::cli {
namespace {

// The tempo map read back as a Standard MIDI File is laid out: the header
// chunk, one track chunk of delta-timed events, meta events FF type length data.
struct ReadMidi {
  int format = -1, tracks = -1, division = -1;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos;  // tick, microseconds a beat
  std::vector<std::pair<std::uint64_t, std::string>> markers;
  std::uint64_t endTick = 0;
  bool ended = false;
};

ReadMidi readMidi(const std::string& b) {
  ReadMidi m;
  std::size_t at = 0;
  const auto u = [&](int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(b.at(at++));
    return v;
  };
  const auto varLen = [&] {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const auto c = static_cast<unsigned char>(b.at(at++));
      v = v << 7 | (c & 0x7f);
      if (!(c & 0x80)) return v;
    }
    ADD_FAILURE() << "a variable-length quantity of more than four bytes";
    return v;
  };
  EXPECT_EQ(b.substr(0, 4), "MThd");
  at = 4;
  EXPECT_EQ(u(4), 6u);
  m.format = static_cast<int>(u(2));
  m.tracks = static_cast<int>(u(2));
  m.division = static_cast<int>(u(2));
  EXPECT_EQ(b.substr(at, 4), "MTrk");
  at += 4;
  const std::uint32_t length = u(4);
  EXPECT_EQ(length, b.size() - at) << "the track chunk's length is the rest of the file";
  std::uint64_t tick = 0;
  while (at < b.size() && !m.ended) {
    tick += varLen();
    EXPECT_EQ(static_cast<unsigned char>(b.at(at++)), 0xff) << "only meta events";
    const int type = static_cast<unsigned char>(b.at(at++));
    const std::uint32_t len = varLen();
    const std::string data = b.substr(at, len);
    at += len;
    if (type == 0x51) {
      EXPECT_EQ(len, 3u);
      m.tempos.push_back(
          {tick, static_cast<std::uint32_t>(static_cast<unsigned char>(data[0])) << 16 |
                     static_cast<unsigned char>(data[1]) << 8 |
                     static_cast<unsigned char>(data[2])});
    } else if (type == 0x06) {
      m.markers.push_back({tick, data});
    } else if (type == 0x2f) {
      m.ended = true;
      m.endTick = tick;
    }
  }
  EXPECT_EQ(at, b.size()) << "nothing after the end of the track";
  return m;
}

TEST(BeatExports, MidiTempoMapOfHoursHoldsOneTempoAndEndsAfterTheLastBeat) {
  // Three hours of steady beats after a pickup of one beat: the lead-in is three beats, one
  // tempo for them and one for the music, and the track runs a beat past the last one.
  BeatMap map;
  const double beat = 60.0 / 124;
  for (int i = 0; i < 22320; ++i) map.beats.push_back(0.4 + i * beat);
  map.firstDownbeat = 1;
  const ReadMidi m = readMidi(midiTempoMap(map));
  EXPECT_EQ(m.format, 1);
  EXPECT_EQ(m.tracks, 1);
  EXPECT_EQ(m.division, kMidiTicksPerBeat);
  ASSERT_TRUE(m.ended);
  // A tempo for the lead-in and one for the music.
  ASSERT_EQ(m.tempos.size(), 2u);
  EXPECT_EQ(m.tempos[0].first, 0u);
  EXPECT_EQ(m.tempos[0].second, std::lround(0.4 / 3 * 1e6));
  EXPECT_EQ(m.tempos[1].first, 3u * kMidiTicksPerBeat);
  // Every beat where the map has it: the tempo events integrated up to each beat's tick.
  double seconds = 0;
  std::uint64_t at = 0;
  std::uint32_t tempo = m.tempos[0].second;
  std::size_t next = 1;
  double worst = 0;
  for (std::size_t i = 0; i < map.beats.size(); ++i) {
    const std::uint64_t tick = (3 + i) * kMidiTicksPerBeat;
    for (; next < m.tempos.size() && m.tempos[next].first <= tick; ++next) {
      seconds += static_cast<double>(m.tempos[next].first - at) * tempo / 1e6 / kMidiTicksPerBeat;
      at = m.tempos[next].first;
      tempo = m.tempos[next].second;
    }
    const double t = seconds + static_cast<double>(tick - at) * tempo / 1e6 / kMidiTicksPerBeat;
    worst = std::max(worst, std::fabs(t - map.beats[i]));
  }
  EXPECT_LT(worst, 0.001) << "a beat's half microsecond of rounding, 22320 times at most";
  ASSERT_EQ(m.markers.size(), 1u);
  EXPECT_EQ(m.markers[0].second, "Bar 1");
  EXPECT_EQ(m.markers[0].first, 4u * kMidiTicksPerBeat) << "the first downbeat on a bar line";
  EXPECT_EQ(m.endTick, (3u + 22320u) * kMidiTicksPerBeat);
}

}  // namespace
}  // namespace tovanel::cli
