// Key changes: each frame of the whole signal's coarse profile is heard with its neighbours over
// about 24 s and scored against the 24 keys as the key stage scores the analysed stretch. A key
// and its relative share their notes, and the choice between them is the key stage's; what
// changes here is the key signature, one of twelve, so each of the twelve scores is the better of
// its two keys (a move to the relative or the parallel key is not told apart from the key). The
// path through the twelve with the greatest score, where every move costs as much as about fifteen
// frames of a clear lead, splits the signal into stretches; a stretch shorter than
// KEY_CHANGE_MIN_SECONDS, or one that leads the stretch before it by too little, joins its
// neighbour. A stretch in the analysed key's signature takes that key, the others the one of their
// two keys that their tonic triads point to. Steady music stays one stretch.
#include "key_changes.hpp"

#include <algorithm>
#include <cmath>

#include "key.hpp"
#include "key_track.hpp"

namespace tovanel {

namespace {

constexpr std::size_t kHalfWindow = 8;  // frames on each side: 24 s heard at once
constexpr double kMove = 3;             // cost of a move, in frames times score
constexpr double kMinLead = 0.05;       // mean lead of a stretch's signature over its neighbour's

int slotOf(int tonic, bool minor) { return (7 * (minor ? tonic + 3 : tonic)) % 12; }
int majorOf(int slot) { return (7 * slot) % 12; }

struct KeySpan {
  std::size_t from, to;  // frames
  int slot;
};

}  // namespace

std::vector<KeyChange> keyChanges(std::span<const std::array<float, 12>> track, const Key& key) {
  const std::size_t n = track.size();
  const auto minFrames =
      static_cast<std::size_t>(std::ceil(KEY_CHANGE_MIN_SECONDS / KEY_TRACK_FRAME_SECONDS));
  if (n < 2 * minFrames) return {};

  // Scores of each frame's neighbourhood: per key, and per signature.
  std::vector<std::array<double, 24>> keys(n);
  std::vector<std::array<double, 12>> slots(n);
  for (std::size_t t = 0; t < n; ++t) {
    Chroma c;
    const std::size_t from = t > kHalfWindow ? t - kHalfWindow : 0;
    const std::size_t to = std::min(n, t + kHalfWindow);
    for (std::size_t f = from; f < to; ++f)
      for (int i = 0; i < 12; ++i) c.pc[i] += track[f][i];
    keys[t] = keyScores(c);
    for (int s = 0; s < 12; ++s) {
      const int major = majorOf(s);
      slots[t][s] = std::max(keys[t][major], keys[t][12 + (major + 9) % 12]);
    }
  }

  // The best path through the signatures.
  std::vector<std::array<int, 12>> from(n);
  std::array<double, 12> score = slots[0];
  for (std::size_t t = 1; t < n; ++t) {
    const int lead = static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
    std::array<double, 12> next;
    for (int s = 0; s < 12; ++s) {
      const bool stay = score[s] >= score[lead] - kMove;
      from[t][s] = stay ? s : lead;
      next[s] = (stay ? score[s] : score[lead] - kMove) + slots[t][s];
    }
    score = next;
  }
  std::vector<int> path(n);
  path[n - 1] = static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
  for (std::size_t t = n - 1; t > 0; --t) path[t - 1] = from[t][path[t]];

  std::vector<KeySpan> stretches;
  for (std::size_t t = 0; t < n; ++t)
    if (stretches.empty() || stretches.back().slot != path[t])
      stretches.push_back({t, t + 1, path[t]});
    else
      stretches.back().to = t + 1;

  // Mean lead of signature a over b across frames [from, to).
  const auto leadOver = [&](int a, int b, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t t = from; t < to; ++t) sum += slots[t][a] - slots[t][b];
    return sum / static_cast<double>(to - from);
  };
  // Joins the weakest stretch that is too short or leads too little into its neighbour, until
  // none is left.
  for (;;) {
    std::size_t worst = stretches.size();
    double worstLead = kMinLead;
    for (std::size_t i = 0; i < stretches.size() && stretches.size() > 1; ++i) {
      const KeySpan& s = stretches[i];
      const KeySpan& other = i > 0 ? stretches[i - 1] : stretches[i + 1];
      const double lead =
          s.to - s.from < minFrames ? -1 : leadOver(s.slot, other.slot, s.from, s.to);
      if (lead < worstLead) {
        worstLead = lead;
        worst = i;
      }
    }
    if (worst == stretches.size()) break;
    // Into the neighbour whose signature fits it better.
    const bool intoPrevious =
        worst > 0 && (worst + 1 == stretches.size() ||
                      leadOver(stretches[worst - 1].slot, stretches[worst + 1].slot,
                               stretches[worst].from, stretches[worst].to) >= 0);
    KeySpan& into = intoPrevious ? stretches[worst - 1] : stretches[worst + 1];
    into.from = std::min(into.from, stretches[worst].from);
    into.to = std::max(into.to, stretches[worst].to);
    stretches.erase(stretches.begin() + static_cast<std::ptrdiff_t>(worst));
    // Neighbours now in the same signature become one.
    for (std::size_t i = 1; i < stretches.size();)
      if (stretches[i].slot == stretches[i - 1].slot) {
        stretches[i - 1].to = stretches[i].to;
        stretches.erase(stretches.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
  }
  const int keySlot = slotOf(key.tonic, key.minor);
  if (stretches.size() < 2) return {};

  std::vector<KeyChange> out;
  for (const KeySpan& s : stretches) {
    KeyChange change{static_cast<double>(s.from) * KEY_TRACK_FRAME_SECONDS, key.tonic, key.minor};
    if (s.slot != keySlot) {
      // Of the signature's two keys, the one its tonic triad and first chords point to, as the
      // key stage tells a key from its relative.
      Chroma c;
      for (std::size_t t = s.from; t < s.to; ++t) {
        std::array<double, 12> f;
        for (int i = 0; i < 12; ++i) c.pc[i] += f[i] = track[t][i];
        c.frames.push_back(f);
      }
      const std::array<double, 12> opening = openingProfile(c.frames, c.frames);
      const std::array<double, 24> scores = tonicScores(c, opening, keyScores(c));
      const int major = majorOf(s.slot), minor = 12 + (major + 9) % 12;
      change.minor = scores[minor] > scores[major];
      change.tonic = change.minor ? minor - 12 : major;
    }
    out.push_back(change);
  }
  out.front().start = 0;
  return out;
}

}  // namespace tovanel
