#include "key_changes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "chords.hpp"
#include "key_track.hpp"
#include "tovanel/engine.hpp"
#include "tovanel/key_names.hpp"

namespace tovanel {
namespace {

using testing::Progression;

// Frames of a major key's I IV V I, one chord per frame, `seconds` long.
void addMajorKey(std::vector<std::array<float, 12>>& track, int tonic, double seconds) {
  const int chords[4][3] = {{0, 4, 7}, {5, 9, 0}, {7, 11, 2}, {0, 4, 7}};
  const auto frames = static_cast<std::size_t>(seconds / KEY_TRACK_FRAME_SECONDS);
  for (std::size_t f = 0; f < frames; ++f) {
    std::array<float, 12> a{};
    for (const int step : chords[(f / 2) % 4]) a[(tonic + step) % 12] += 1;
    a[(tonic + 2) % 12] += 0.3f;  // passing notes of the scale
    a[(tonic + 11) % 12] += 0.3f;
    track.push_back(a);
  }
}

std::string describe(const std::vector<KeyChange>& changes) {
  std::string out;
  for (const KeyChange& c : changes)
    out += keyName(Key{c.tonic, c.minor, 0}) + " at " + std::to_string(static_cast<int>(c.start)) +
           "; ";
  return out;
}

TEST(KeyChanges, AMoveForALongStretchIsFoundWhereItHappens) {
  std::vector<std::array<float, 12>> track;
  addMajorKey(track, 0, 90);  // C major
  addMajorKey(track, 2, 90);  // D major, a step up
  const std::vector<KeyChange> changes = keyChanges(track, Key{0, false, 0.9});
  ASSERT_EQ(changes.size(), 2u) << describe(changes);
  EXPECT_EQ(describe(changes).substr(0, 16), "C major at 0; D ");
  EXPECT_NEAR(changes[1].start, 90, 6);
  EXPECT_EQ(keyName(Key{changes[1].tonic, changes[1].minor, 0}), "D major");
}

TEST(KeyChanges, SteadyMusicAndBriefExcursionsReportNone) {
  struct Case {
    std::vector<std::pair<int, double>> keys;  // tonic, seconds
    const char* what;
  };
  const Case cases[] = {
      {{{0, 180}}, "one key throughout"},
      {{{0, 70}, {7, 15}, {0, 70}}, "15 s on the dominant"},
      {{{0, 20}, {5, 20}}, "too short to tell"},
  };
  for (const Case& c : cases) {
    std::vector<std::array<float, 12>> track;
    for (const auto& [tonic, seconds] : c.keys) addMajorKey(track, tonic, seconds);
    EXPECT_EQ(describe(keyChanges(track, Key{0, false, 0.9})), "") << c.what;
  }
}

TEST(KeyChanges, TheWholeFileIsHeardThroughTheReader) {
  // 100 s of A major then 100 s of B-flat major, comped: the analysis lists both keys, the change
  // near 100 s; the same file cut to its first half lists none.
  Progression first{.tonic = 9, .bpm = 120, .seconds = 100};
  Progression second{.tonic = 10, .bpm = 120, .seconds = 100};
  std::vector<float> x = testing::chordProgression(first);
  const std::vector<float> y = testing::chordProgression(second);
  x.insert(x.end(), y.begin(), y.end());
  const Outcome moved = analyze(Request{x, 44100, 200});
  ASSERT_TRUE(moved.ok() && moved.result->key);
  const std::vector<KeyChange>& changes = moved.result->key->changes;
  ASSERT_EQ(changes.size(), 2u) << describe(changes);
  EXPECT_EQ(keyName(Key{changes[0].tonic, changes[0].minor, 0}), "A major");
  EXPECT_EQ(keyName(Key{changes[1].tonic, changes[1].minor, 0}), "Bb major");
  EXPECT_NEAR(changes[1].start, 100, 8);
  const Outcome steady = analyze(Request{std::span(x).first(x.size() / 2), 44100, 100});
  ASSERT_TRUE(steady.ok() && steady.result->key);
  EXPECT_TRUE(steady.result->key->changes.empty()) << describe(steady.result->key->changes);
}

}  // namespace
}  // namespace tovanel
