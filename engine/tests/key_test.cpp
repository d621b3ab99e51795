#include "key.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "chords.hpp"
#include "produced.hpp"
#include "signals.hpp"

namespace tovanel {
namespace {

using testing::Progression;

const char* const kNames[12] = {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

std::string nameOf(const std::optional<Key>& k) {
  if (!k) return "no key";
  return std::string(kNames[k->tonic]) + (k->minor ? " minor" : " major");
}

std::string nameOf(int tonic, bool minor) { return nameOf(Key{tonic, minor, 1}); }

// A chroma of `frames` identical frames with the given weight per pitch class.
Chroma chromaWith(const std::array<double, 12>& pc, double tonal = 0.3, std::size_t frames = 20) {
  Chroma c;
  c.pc = pc;
  c.tonal = tonal;
  c.frames.assign(frames, pc);
  return c;
}

std::array<double, 12> notes(std::initializer_list<int> pcs, double w = 1) {
  std::array<double, 12> a{};
  for (const int p : pcs) a[((p % 12) + 12) % 12] += w;
  return a;
}

TEST(KeyScores, EachKeysScaleWithItsTriadStressedPointsToThatKey) {
  // The scale, the tonic triad twice as loud: every one of the 24 keys is found.
  for (int tonic = 0; tonic < 12; ++tonic)
    for (const bool minor : {false, true}) {
      const int third = minor ? 3 : 4;
      std::array<double, 12> pc{};
      for (const int step :
           minor ? std::array{0, 2, 3, 5, 7, 8, 11} : std::array{0, 2, 4, 5, 7, 9, 11})
        pc[(tonic + step) % 12] = 1;
      for (const int step : {0, third, 7}) pc[(tonic + step) % 12] = 2;
      const std::optional<Key> k = decideKey(chromaWith(pc), {});
      EXPECT_EQ(nameOf(k), nameOf(tonic, minor));
    }
}

TEST(DecideKey, OpeningTellsAKeyFromItsRelative) {
  // G natural minor and B-flat major hold the same notes; the chords heard first decide.
  const std::array<double, 12> scale = notes({10, 0, 2, 3, 5, 7, 9});
  struct Case {
    std::array<double, 12> opening;
    const char* want;
  };
  const Case cases[] = {
      {notes({7, 10, 2}), "G minor"},
      {notes({10, 2, 5}), "Bb major"},
      {notes({7, 10, 2, 3}), "G minor"},  // G minor then E-flat major
  };
  for (const Case& c : cases) EXPECT_EQ(nameOf(decideKey(chromaWith(scale), c.opening)), c.want);
  // The opening never moves the key anywhere but to the relative: C major opening on a D minor
  // chord (ii) stays C major.
  const std::array<double, 12> cMajor = notes({0, 4, 7, 0, 4, 7, 2, 5, 9, 11});
  EXPECT_EQ(nameOf(decideKey(chromaWith(cMajor), notes({2, 5, 9}))), "C major");
}

// A chroma of chords one frame each, repeated: each chord's notes at full weight, its root's
// fifth harmonic (the major third two octaves up) at `overtone`, and every note's twelfth.
Chroma progressionChroma(std::initializer_list<std::initializer_list<int>> chords,
                         double overtone = 0.3, int times = 6) {
  Chroma c;
  c.tonal = 0.3;
  for (int t = 0; t < times; ++t)
    for (const auto& chord : chords) {
      std::array<double, 12> f{};
      for (const int p : chord) {
        f[p % 12] += 1;
        f[(p + 7) % 12] += 0.3;
      }
      f[(*chord.begin() + 4) % 12] += overtone;
      for (int i = 0; i < 12; ++i) c.pc[i] += f[i];
      c.frames.push_back(f);
    }
  return c;
}

TEST(DecideKey, ModeOfATonicHeldUnderAMajorDominant) {
  // Minor progressions whose dominant is a major chord (the raised seventh) or whose fourth is
  // one (the raised sixth), the tonic held, its fifth harmonic sounding the major third: the
  // profiles alone lean to the major key of the same tonic.
  struct Case {
    Chroma chroma;
    std::array<double, 12> opening;
    const char* want;
  };
  const Case cases[] = {
      {progressionChroma({{6, 9, 1}, {6, 9, 1}, {11, 2, 6}, {1, 5, 8, 11}}), notes({6, 9, 1}),
       "F# minor"},  // i i iv V7
      {progressionChroma({{9, 0, 4}, {2, 6, 9}, {4, 8, 11}, {9, 0, 4}}), notes({9, 0, 4}),
       "A minor"},  // i IV V i
      {progressionChroma({{6, 10, 1}, {6, 10, 1}, {11, 3, 6}, {1, 5, 8}}), notes({6, 10, 1}),
       "F# major"},  // I I IV V: still major
  };
  for (const Case& c : cases) EXPECT_EQ(nameOf(decideKey(c.chroma, c.opening)), c.want);
}

TEST(DecideKey, RunnerUpWhenUnsure) {
  // Five seconds of a scale: the key is unsure and names the next most likely one.
  const std::optional<Key> vague = decideKey(chromaWith(notes({0, 2, 4, 5, 7, 9, 11}), 0.3, 6), {});
  ASSERT_TRUE(vague && vague->alternative);
  EXPECT_LT(vague->confidence, KEY_SURE);
  const Key first{vague->tonic, vague->minor, 1};
  const Key second{vague->alternative->tonic, vague->alternative->minor, 1};
  EXPECT_NE(nameOf(first), nameOf(second));
  EXPECT_GT(vague->alternative->confidence, 0);
  EXPECT_LT(vague->alternative->confidence, 1 - vague->confidence);
  // A clear key with its triad stressed names none.
  const std::optional<Key> clear =
      decideKey(chromaWith(notes({0, 4, 7, 0, 4, 7, 0, 2, 5, 9, 11})), notes({0, 4, 7}));
  ASSERT_TRUE(clear);
  EXPECT_GE(clear->confidence, KEY_SURE);
  EXPECT_FALSE(clear->alternative);
}

TEST(DecideKey, NoTonalCentre) {
  struct Case {
    Chroma chroma;
    const char* what;
  };
  const Case cases[] = {
      {chromaWith(notes({9})), "a single pitch class"},
      {chromaWith(notes({9, 4})), "two pitch classes"},
      {chromaWith(notes({0, 4, 7, 2, 5, 9, 11}, 1), 0.05), "a scale in a noisy spectrum"},
      {chromaWith(notes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})), "every pitch class alike"},
      {chromaWith(notes({0, 1, 2, 6, 7, 8})), "two clusters a tritone apart"},
      {chromaWith({}), "nothing at all"},
  };
  for (const Case& c : cases) EXPECT_EQ(nameOf(decideKey(c.chroma, {})), "no key") << c.what;
}

TEST(DecideKey, ConfidenceFollowsFitLeadAndLength) {
  const std::array<double, 12> clear = notes({0, 4, 7, 0, 4, 7, 0, 2, 5, 9, 11});
  const std::array<double, 12> vague = notes({0, 2, 4, 5, 7, 9, 11});  // C major or A minor?
  const double full = decideKey(chromaWith(clear), {})->confidence;
  const double tied = decideKey(chromaWith(vague), {})->confidence;
  const double brief = decideKey(chromaWith(clear, 0.3, 1), {})->confidence;
  EXPECT_GT(full, 0.8);
  EXPECT_LE(full, 1.0);
  EXPECT_LT(tied, full) << "a scale alone fits its relative as well";
  EXPECT_LT(brief, 0.2) << "one frame of music";
}

TEST(EstimateKey, ChordProgressionsInSeveralKeys) {
  // Comped progressions at several rates and tunings, both modes, each opening on its tonic
  // chord as most music does; E-flat minor is the key whose spelling the hosts test.
  const Progression cases[] = {
      {.tonic = 0, .degrees = {1, 4, 5, 1}},
      {.tonic = 9, .minor = true, .degrees = {1, 4, 5, 1}, .rate = 48000},
      {.tonic = 3, .minor = true, .degrees = {1, 6, 4, 5}, .bpm = 92},
      {.tonic = 6, .degrees = {1, 6, 4, 5}, .rate = 22050, .cents = 30},
      {.tonic = 7, .minor = true, .degrees = {1, 6, 3, 7}, .bpm = 105},
      {.tonic = 2, .degrees = {1, 5, 6, 4}, .rate = 48000, .cents = -40},
      {.tonic = 1, .degrees = {4, 5, 1, 6}, .bpm = 125},
      {.tonic = 11, .minor = true, .degrees = {1, 2, 5, 1}, .bpm = 80},
  };
  for (const Progression& p : cases) {
    const std::vector<float> x = testing::chordProgression(p);
    const Outcome o = analyze({x, p.rate, p.seconds});
    ASSERT_TRUE(o.ok()) << o.error;
    EXPECT_EQ(nameOf(o.result->key), nameOf(p.tonic, p.minor)) << "at " << p.rate << " Hz";
    if (o.result->key) {
      EXPECT_GT(o.result->key->confidence, 0.3) << nameOf(p.tonic, p.minor);
    }
  }
}

TEST(EstimateKey, ProducedTracksUnderLoudDrums) {
  // Loud drums whose kick and snare ring at a pitch, sub or distorted bass, pads and arpeggios
  // ducked under every kick, some with a drums-only intro: the notes decide, not the drums.
  using bench::Bass;
  using bench::Chord;
  using bench::Production;
  const std::vector<Chord> i_VI_III_VII = {{0, true}, {8, false}, {3, false}, {10, false}};
  const std::vector<Chord> i_iv_VI_V = {{0, true}, {5, true}, {8, false}, {7, false}};
  const std::vector<Chord> I_V_vi_IV = {{0, false}, {7, false}, {9, true}, {5, false}};
  const std::vector<Chord> I_IV_V_IV = {{0, false}, {5, false}, {7, false}, {5, false}};
  const Production cases[] = {
      {.tonic = 1, .chords = i_VI_III_VII, .introBars = 8, .duck = 0.8},
      {.tonic = 5,
       .minor = false,
       .chords = I_V_vi_IV,
       .bpm = 140,
       .breakbeat = true,
       .kickHz = 47,
       .bass = Bass::Distorted,
       .pad = false,
       .arp = true},
      {.tonic = 9,
       .chords = i_iv_VI_V,
       .bpm = 124,
       .bass = Bass::Detuned,
       .offbeatBass = true,
       .lead = true,
       .seed = 2},
      {.tonic = 7,
       .minor = false,
       .chords = I_IV_V_IV,
       .introBars = 4,
       .kickHz = 58,
       .bass = Bass::Detuned,
       .seed = 4},
  };
  for (const Production& p : cases) {
    const bench::Render r = bench::producedTrack(p);
    const Outcome o = analyze({r.samples, r.rate, p.seconds});
    ASSERT_TRUE(o.ok()) << o.error;
    EXPECT_EQ(nameOf(o.result->key), nameOf(p.tonic, p.minor)) << r.what;
  }
}

std::vector<float> noise(std::size_t n, double level, std::uint32_t seed) {
  std::vector<float> x(n);
  for (float& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(level * ((seed >> 8) / double(1 << 24) * 2 - 1));
  }
  return x;
}

// A kick with a 55 Hz body on each beat, hi-hat noise between: a tuned drum, not a key.
std::vector<float> kickAndHats(double seconds, double rate) {
  std::vector<float> x = noise(static_cast<std::size_t>(seconds * rate), 0.02, 7);
  const std::vector<float> hat = noise(x.size(), 0.4, 8);
  const double half = 30.0 / 128;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = i / rate, k = std::floor(t / half), since = t - k * half;
    if (static_cast<long>(k) % 2 == 0)
      x[i] += static_cast<float>(0.8 * std::exp(-since * 18) *
                                 std::sin(2 * std::numbers::pi * 55 * since));
    else
      x[i] += static_cast<float>(std::exp(-since * 60) * hat[i]);
  }
  return x;
}

TEST(EstimateKey, DrumsNoiseAndLoneTonesHaveNoKey) {
  struct Case {
    const char* what;
    std::vector<float> x;
  };
  std::vector<float> sine(20 * 44100);
  for (std::size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * i / 44100));
  std::vector<float> pulsedNoise = noise(20 * 44100, 0.5, 3);
  const std::vector<float> clicks = testing::clickTrack({.bpm = 120, .seconds = 20});
  for (std::size_t i = 0; i < pulsedNoise.size(); ++i) pulsedNoise[i] += clicks[i];
  const Case cases[] = {
      {"click track", clicks},
      {"kick and hi-hats", kickAndHats(20, 44100)},
      {"white noise over clicks", pulsedNoise},
      {"a single sine", sine},
      {"produced drums: tuned kick, snare, hats", bench::keylessSignal(0, 11, 20).samples},
      {"rumble and a kick", bench::keylessSignal(4, 12, 20).samples},
  };
  for (const Case& c : cases) {
    const Outcome o = analyze({c.x, 44100, 20});
    ASSERT_TRUE(o.ok()) << c.what << ": " << o.error;
    EXPECT_EQ(nameOf(o.result->key), "no key") << c.what;
  }
}

TEST(EstimateKey, ShortAndClippedMusic) {
  std::vector<float> x = testing::chordProgression({.tonic = 5, .degrees = {1, 4, 5, 1}});
  std::vector<float> clipped = x;
  for (float& v : clipped) v = std::clamp(v * 8, -1.0f, 1.0f);
  const Outcome loud = analyze({clipped, 44100, 20});
  ASSERT_TRUE(loud.ok()) << loud.error;
  EXPECT_EQ(nameOf(loud.result->key), "F major") << "clipping adds overtones, not a new key";

  x.resize(static_cast<std::size_t>(1.2 * 44100));  // the shortest file analysed
  const Outcome brief = analyze({x, 44100, 1.2});
  ASSERT_TRUE(brief.ok()) << brief.error;
  if (brief.result->key) {
    EXPECT_LT(brief.result->key->confidence, 0.2) << "one chord";
  }
}

TEST(EstimateKey, LongFileOpeningReadFromTheFileStart) {
  // 330 s: the analysed stretch starts after the opening, which is read apart. A minor comped
  // as i-VI-III-VII (the notes of C major), softer for its first 30 s so the loudest stretch
  // starts later; its opening i chord still names A minor.
  Progression p{.tonic = 9, .minor = true, .degrees = {1, 6, 3, 7}, .seconds = 330, .rate = 22050};
  std::vector<float> x = testing::chordProgression(p);
  for (std::size_t i = 0; i < static_cast<std::size_t>(30 * p.rate); ++i) x[i] *= 0.5f;
  const Stretch s = analysedStretch(x, p.rate);
  ASSERT_GT(s.start, 0u);
  EXPECT_EQ(nameOf(estimateKey(s)), "A minor");
}

}  // namespace
}  // namespace tovanel
