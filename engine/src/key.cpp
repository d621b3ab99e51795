// Key finding by profile correlation (Krumhansl & Schmuckler): the pitch-class profile of the
// stretch is correlated with a profile of each of the 24 keys, and the best one wins.
//
// Key profiles: the mean of two published sets, Krumhansl & Kessler's probe-tone ratings (1982)
// and Aarden's note counts of the Essen folk song collection (2003). The first rates the tonic
// triad highly, the second the scale; together they are less prone to either's typical slip
// (a fifth away, or the relative). Temperley's profiles did worse on accompaniments in every
// style we tried; profiles fitted to electronic dance music suit one genre, and this tool
// assumes none. As audio profiles also hold every note's overtones, each profile is
// spread over the pitch classes of harmonics 1 to 4 (octave, twelfth, double octave) with
// weights falling by 0.6 per harmonic before it is compared (Gomez, 2006). The pitch-class
// profile itself is compressed by a cube root, so the loudest notes (a sub bass, a pad held
// under everything) do not outvote the rest; a square root still let them decide in produced
// music.
//
// The profile is built from the harmonic part of the signal only (hpss.cpp): the drums of a
// produced track are loud, struck on every beat, and would otherwise bury the notes.
//
// A key and its relative share their scale, and correlation with profiles barely tells them
// apart. Between those two only, the tonic triad decides as well: how well it matches the
// frames of the whole stretch, and the first chords heard (music most often starts on its
// tonic chord).
//
// No key is reported when the profile carries no tonal centre: little of the harmonic spectrum
// in stable peaks (noise), too few pitch classes (a single tone, a tuned kick drum, drums
// alone), or too weak a correlation with the best key. The confidence is the share of answers
// that were right, on music of known key, among those with the same fit, lead over the next key
// and margin over the relative; it falls for stretches shorter than about ten seconds.
//
// A stretch longer than a minute is heard in six pieces of 10 s spread over the whole of it,
// which bounds the cost of the stage and still samples every part of the song.
#include "key.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "constants.hpp"
#include "decimate.hpp"
#include "hpss.hpp"

namespace tovanel {

namespace {

using Profile = std::array<double, 12>;

// Krumhansl & Kessler (1982), index 0 = tonic.
constexpr Profile kKKMajor = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                              2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr Profile kKKMinor = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                              2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
// Aarden (2003), Essen collection, per cent of notes.
constexpr Profile kAardenMajor = {17.7661,  0.145624, 14.9265,  0.160186, 19.8049,  11.3587,
                                  0.291248, 22.062,   0.145624, 8.15494,  0.232998, 4.95122};
constexpr Profile kAardenMinor = {18.2648,  0.737619, 14.0499, 16.8599, 0.702494, 14.4362,
                                  0.702494, 18.6161,  4.56621, 1.93186, 7.37619,  1.75623};

constexpr int kHarmonics = 4;
constexpr double kHarmonicDecay = 0.6;
constexpr double kOpeningWeight = 0.25;  // of the opening triad's correlation, relatives only
constexpr double kTriadWeight = 0.25;    // of the whole stretch's, likewise
// Confidence: a logistic curve over the best key's fit, its lead over the next key and the margin
// of the choice between it and its relative, fitted to how often answers were right on the
// check set (tovanel-key-eval: the keyed fixtures and produced tracks, transposed, and
// produced-style renders), rounded.
constexpr double kConfBias = -8.5;
constexpr double kConfFit = 10.5;
constexpr double kConfLead = 20;
constexpr double kConfRelative = 4;
constexpr int kConfidentFrames = 12;  // 9.7 s of frames: enough chords to be sure
constexpr int kOpeningFrames = 3;     // 3 s: two or three chords at most
constexpr double kMostSeconds = 60;   // of the stretch read for the key
constexpr std::size_t kPieces = 6;    // of 10 s each, when the stretch is longer

// The profile as heard: each scale degree also sounds at its harmonics' pitch classes.
Profile withHarmonics(const Profile& p) {
  constexpr std::array<int, kHarmonics> kOffset = {0, 0, 7, 0};  // harmonics 1..4
  Profile out{};
  for (int j = 0; j < 12; ++j) {
    double w = 1;
    for (int h = 0; h < kHarmonics; ++h, w *= kHarmonicDecay)
      out[(j + kOffset[h]) % 12] += p[j] * w;
  }
  return out;
}

double correlation(const Profile& x, const Profile& profile, int tonic) {
  const double mx = std::accumulate(x.begin(), x.end(), 0.0) / 12;
  const double mp = std::accumulate(profile.begin(), profile.end(), 0.0) / 12;
  double sxy = 0, sxx = 0, syy = 0;
  for (int i = 0; i < 12; ++i) {
    const double a = x[(tonic + i) % 12] - mx, b = profile[i] - mp;
    sxy += a * b;
    sxx += a * a;
    syy += b * b;
  }
  return sxx > 0 && syy > 0 ? sxy / std::sqrt(sxx * syy) : 0;
}

Profile triad(bool minor) {
  Profile t{};
  t[0] = t[minor ? 3 : 4] = t[7] = 1;
  return t;
}

// Mean correlation of the frames (compressed as the whole profile is) with the key's tonic triad.
double triadShare(std::span<const Profile> frames, int key) {
  const Profile t = triad(key >= 12);
  double sum = 0;
  int n = 0;
  for (const Profile& f : frames) {
    Profile g;
    for (int i = 0; i < 12; ++i) g[i] = std::cbrt(f[i]);
    if (std::accumulate(g.begin(), g.end(), 0.0) <= 0) continue;
    sum += correlation(g, t, key % 12);
    ++n;
  }
  return n ? sum / n : 0.0;
}

int relativeOf(int key) { return key < 12 ? 12 + (key + 9) % 12 : (key - 12 + 3) % 12; }

}  // namespace

std::array<double, 24> keyScores(const Chroma& c) {
  static const std::array<Profile, 4> templates = {
      withHarmonics(kKKMajor), withHarmonics(kAardenMajor), withHarmonics(kKKMinor),
      withHarmonics(kAardenMinor)};
  Profile x;
  for (int i = 0; i < 12; ++i) x[i] = std::cbrt(c.pc[i]);
  std::array<double, 24> s{};
  for (int t = 0; t < 12; ++t) {
    s[t] = 0.5 * (correlation(x, templates[0], t) + correlation(x, templates[1], t));
    s[12 + t] = 0.5 * (correlation(x, templates[2], t) + correlation(x, templates[3], t));
  }
  return s;
}

std::optional<Key> decideKey(const Chroma& c, const Profile& opening) {
  if (c.tonal < KEY_MIN_TONAL) return std::nullopt;
  const double loudest = *std::max_element(c.pc.begin(), c.pc.end());
  const auto classes =
      std::count_if(c.pc.begin(), c.pc.end(), [&](double v) { return v >= 0.2 * loudest; });
  if (classes < KEY_MIN_CLASSES) return std::nullopt;

  const std::array<double, 24> s = keyScores(c);
  const int top = static_cast<int>(std::max_element(s.begin(), s.end()) - s.begin());
  if (s[top] < KEY_MIN_FIT) return std::nullopt;
  double rival = -1;
  for (int k = 0; k < 24; ++k)
    if (k != top) rival = std::max(rival, s[k]);

  // Between the key and its relative, the tonic triad decides as well: how well it matches the
  // frames of the whole stretch on average, and the first chords heard.
  const int rel = relativeOf(top);
  const auto withTonic = [&](int k) {
    return s[k] + kTriadWeight * triadShare(c.frames, k) +
           kOpeningWeight * correlation(opening, triad(k >= 12), k % 12);
  };
  const double byTonic = withTonic(top) - withTonic(rel);
  const int best = byTonic < 0 ? rel : top;

  // The share of answers that were right, among those with the same fit, lead over the next key
  // and margin between the key and its relative (a logistic fit over music of known key).
  const double z = kConfBias + kConfFit * s[top] + kConfLead * (s[top] - rival) +
                   kConfRelative * std::abs(byTonic);
  // A few seconds of music hold a chord or two, which fit several keys.
  const double evidence = std::min(1.0, static_cast<double>(c.frames.size()) / kConfidentFrames);
  return Key{best % 12, best >= 12, evidence / (1 + std::exp(-z))};
}

Profile openingProfile(std::span<const Profile> frames, std::span<const Profile> typical) {
  // Frames before the music starts (silence, a lone drum) are skipped: the opening is the first
  // kOpeningFrames whose notes are at least a quarter as strong as a typical frame's.
  std::vector<double> level;
  for (const Profile& f : typical) level.push_back(std::accumulate(f.begin(), f.end(), 0.0));
  if (level.empty()) return {};
  std::nth_element(level.begin(), level.begin() + level.size() / 2, level.end());
  const double floor = 0.25 * level[level.size() / 2];
  Profile sum{};
  int taken = 0;
  for (const Profile& f : frames) {
    if (taken == kOpeningFrames) break;
    if (std::accumulate(f.begin(), f.end(), 0.0) < floor) continue;
    for (int i = 0; i < 12; ++i) sum[i] += f[i];
    ++taken;
  }
  return sum;
}

Chroma stretchChroma(const Stretch& stretch) {
  // A long stretch is heard in kPieces pieces spread evenly over it: the key of a song does not
  // need every one of its minutes, and the analysis time stays bounded.
  const auto whole = static_cast<std::size_t>(kMostSeconds * SR);
  const auto piece = whole / kPieces;
  const bool sampled = stretch.length > whole;
  const std::size_t pieces = sampled ? kPieces : 1;
  ChromaFrames frames;
  for (std::size_t i = 0; i < pieces; ++i) {
    const std::size_t from = sampled ? i * ((stretch.length - piece) / (kPieces - 1)) : 0;
    const std::size_t length = sampled ? piece : stretch.length;
    frames.add(harmonicPart(decimateBy4(length, [&](std::size_t first, std::span<float> out) {
      stretch.read(from + first, out);
    })));
  }
  return frames.finish();
}

std::optional<Key> estimateKey(const Stretch& stretch) {
  const Chroma c = stretchChroma(stretch);
  if (stretch.start == 0) return decideKey(c, openingProfile(c.frames, c.frames));
  // A long file is analysed on its loudest stretch: its opening is read apart.
  const Chroma h = chromaOf(harmonicPart(decimateBy4(stretch.opening)));
  return decideKey(c, openingProfile(h.frames, c.frames));
}

}  // namespace tovanel
