#include "beat_track.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tovanel {

namespace {

// Periods the path may take, as a ratio to the single grid's: enough for a ramp of a fifth or a
// ritardando, not enough to slide to another metrical level.
constexpr double kWidest = 1.25;
// Above this many frames a period, the envelope is pooled by two or three first: the search
// stays a few dozen periods wide at any tempo.
constexpr double kMostFrames = 48;
// What a path pays per beat: for a change of period (times its squared log ratio), and for
// its distance from the single grid's period.
constexpr double kChange = 2000;
constexpr double kStray = 3;
// The verdict: the tempo varies when the bars spread this much and the single grid strays this
// far from the beats.
constexpr double kVariesPercent = 3;
constexpr double kVariesMs = 60;
// How far apart a tracked beat and the single grid's stand before they count as two; and how
// much more onset strength the tracked beats must find there than the grid's.
constexpr double kApart = 0.07;
constexpr double kGain = 1.3;
// Beats a smoothed beat's line is drawn through on either side.
constexpr int kSmooth = 4;
// Below this the envelope is taken as nothing heard, for where the beats begin and end.
constexpr float kHeard = 1;
// How far before the file's start a tracked beat may fall and still be its first beat.
constexpr double kHeardBefore = 0.035;

double square(double x) { return x * x; }

// Percentile p (0..1) of values, which it sorts.
double percentile(std::vector<double>& values, double p) {
  std::sort(values.begin(), values.end());
  const double at = p * static_cast<double>(values.size() - 1);
  const auto i = static_cast<std::size_t>(at);
  const std::size_t j = std::min(i + 1, values.size() - 1);
  return values[i] + (values[j] - values[i]) * (at - static_cast<double>(i));
}

// The frames of the best path's beats over `e`, whose single period is `period` frames.
std::vector<std::size_t> bestPath(std::span<const float> e, double period) {
  const auto shortest = static_cast<std::size_t>(std::max(2.0, std::floor(period / kWidest)));
  const auto longest = static_cast<std::size_t>(std::ceil(period * kWidest));
  const std::size_t states = longest - shortest + 1;
  const std::size_t n = e.size();
  if (n <= longest) return {};
  // Per state: what choosing it costs, and what each step from a neighbouring state costs.
  std::vector<double> stray(states), fromShorter(states), fromLonger(states);
  for (std::size_t k = 0; k < states; ++k) {
    const double tau = static_cast<double>(shortest + k);
    stray[k] = kStray * square(std::log(tau / period));
    fromShorter[k] = kChange * square(std::log(tau / (tau - 1)));
    fromLonger[k] = kChange * square(std::log(tau / (tau + 1)));
  }
  // The scores of the last `longest` frames, a row each; which step led to each state of each
  // frame, two bits (0: the path starts here, 1: from the shorter period, 2: the same, 3: the
  // longer), four to a byte.
  const std::size_t rows = longest + 1;
  std::vector<double> score(rows * states);
  const std::size_t stride = (states + 3) / 4;
  std::vector<std::uint8_t> step(n * stride, 0);
  for (std::size_t t = 0; t < n; ++t) {
    double* row = &score[(t % rows) * states];
    std::uint8_t* steps = &step[t * stride];
    for (std::size_t k = 0; k < states; ++k) {
      const std::size_t tau = shortest + k;
      double best = 0;
      unsigned how = 0;
      if (t >= tau) {
        const double* before = &score[((t - tau) % rows) * states];
        best = before[k];
        how = 2;
        if (k > 0 && before[k - 1] - fromShorter[k] > best) {
          best = before[k - 1] - fromShorter[k];
          how = 1;
        }
        if (k + 1 < states && before[k + 1] - fromLonger[k] > best) {
          best = before[k + 1] - fromLonger[k];
          how = 3;
        }
      }
      row[k] = best + e[t] - stray[k];
      steps[k / 4] = static_cast<std::uint8_t>(steps[k / 4] | (how << (2 * (k % 4))));
    }
  }
  // The best end: a beat within the last longest period.
  std::size_t endT = n - 1, endK = 0;
  double endScore = -1e300;
  for (std::size_t t = n - longest; t < n; ++t)
    for (std::size_t k = 0; k < states; ++k)
      if (const double s = score[(t % rows) * states + k]; s > endScore) {
        endScore = s;
        endT = t;
        endK = k;
      }
  std::vector<std::size_t> beats;
  std::size_t t = endT, k = endK;
  for (;;) {
    beats.push_back(t);
    const unsigned how = (step[t * stride + k / 4] >> (2 * (k % 4))) & 3u;
    if (how == 0) break;
    t -= shortest + k;
    k = k + how - 2;
  }
  std::reverse(beats.begin(), beats.end());
  return beats;
}

// Each beat moved onto the line through it and its kSmooth neighbours on either side: the
// frames' rounding and a player's small unevenness go, a change of tempo stays.
std::vector<double> smoothed(const std::vector<double>& t) {
  const int n = static_cast<int>(t.size());
  std::vector<double> out(t.size());
  for (int i = 0; i < n; ++i) {
    const int a = std::max(0, i - kSmooth), b = std::min(n - 1, i + kSmooth);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int j = a; j <= b; ++j) {
      const double x = j - i;
      sx += x;
      sy += t[j];
      sxx += x * x;
      sxy += x * t[j];
    }
    const double m = b - a + 1;
    const double denominator = m * sxx - sx * sx;
    const double slope = denominator > 0 ? (m * sxy - sx * sy) / denominator : 0;
    out[i] = (sy - slope * sx) / m;
  }
  return out;
}

// The envelope less its moving average over about a second either side, clipped at zero and
// scaled to unit RMS: a running sum instead of a table of sums, so a long file's envelope is
// the only large thing held.
std::vector<float> levelled(std::span<const float> x, double fps) {
  const std::size_t n = x.size();
  const auto wd = static_cast<std::size_t>(std::max(1.0, std::round(fps)));
  std::vector<float> out(n, 0.0f);
  double sum = 0, sumSq = 0;
  std::size_t a = 0, b = 0;  // the window [a, b)
  for (std::size_t i = 0; i < n; ++i) {
    for (const std::size_t to = std::min(n, i + wd + 1); b < to; ++b) sum += x[b];
    for (const std::size_t from = i > wd ? i - wd : 0; a < from; ++a) sum -= x[a];
    const double v = x[i] - sum / static_cast<double>(b - a);
    out[i] = v > 0 ? static_cast<float>(v) : 0.0f;
    sumSq += static_cast<double>(out[i]) * out[i];
  }
  const double rms = std::sqrt(sumSq / static_cast<double>(n > 0 ? n : 1));
  if (rms > 0)
    for (float& v : out) v = static_cast<float>(v / rms);
  return out;
}

// Which of every four tracked beats (0..3) carries the most low-band strength within the
// analysed stretch, or -1 without a low band to read.
int strongestOfFour(const BeatTrackInput& in, const std::vector<double>& beats) {
  constexpr std::size_t kNear = 3;
  if (in.low.size() < 2) return -1;
  double sum[4] = {0, 0, 0, 0};
  int count[4] = {0, 0, 0, 0};
  for (std::size_t i = 0; i < beats.size(); ++i) {
    // The strongest frame within a few of the beat: a tracked beat is placed to a frame or two.
    const double f = std::round((beats[i] - in.lowOrigin) * in.fps);
    if (!(f >= kNear) || !(f + kNear < static_cast<double>(in.low.size()))) continue;
    const auto k = static_cast<std::size_t>(f);
    float top = 0;
    for (std::size_t j = k - kNear; j <= k + kNear; ++j) top = std::max(top, in.low[j]);
    sum[i % 4] += top;
    ++count[i % 4];
  }
  int best = -1;
  double bestMean = 0;
  for (int k = 0; k < 4; ++k)
    if (count[k] > 0 && (best < 0 || sum[k] / count[k] > bestMean)) {
      best = k;
      bestMean = sum[k] / count[k];
    }
  return best;
}

int floorMod(long a, int m) { return static_cast<int>(((a % m) + m) % m); }

double rounded(double x, double perUnit) { return std::round(x * perUnit) / perUnit; }

BeatMap track(const BeatTrackInput& in) {
  BeatMap map;
  const double beat = 60 / in.bpm;  // seconds
  if (!(in.bpm > 0) || !(in.fps > 0) || in.onsets.empty()) return map;
  const std::vector<float> e = levelled(in.onsets, in.fps);
  const double period = in.fps * beat;
  const int pool = static_cast<int>(std::ceil(period / kMostFrames));
  std::vector<float> pooled;
  if (pool > 1) {
    pooled.assign((e.size() + pool - 1) / pool, 0.0f);
    for (std::size_t i = 0; i < e.size(); ++i) pooled[i / pool] = std::max(pooled[i / pool], e[i]);
  }
  const std::vector<std::size_t> path = bestPath(pool > 1 ? pooled : e, period / pool);

  // Where something is heard: the path's beats before and after are dropped.
  std::size_t heardFrom = e.size(), heardTo = 0;
  for (std::size_t i = 0; i < e.size(); ++i)
    if (e[i] >= kHeard) {
      heardFrom = std::min(heardFrom, i);
      heardTo = i;
    }
  std::vector<double> times;
  const double half = period / 2;
  for (const std::size_t p : path) {
    // The strongest frame of the pooled one.
    std::size_t at = p * pool;
    for (std::size_t i = at; i < std::min(e.size(), (p + 1) * pool); ++i)
      if (e[i] > e[at]) at = i;
    const double f = static_cast<double>(at);
    if (f + half < static_cast<double>(heardFrom) || f > static_cast<double>(heardTo) + half)
      continue;
    times.push_back(in.origin + f / in.fps);
  }

  // The single grid's beats, counted from the one nearest the anchor.
  const double anchorIndex = std::round((in.anchor - in.beatOffset) / beat);
  const double anchorTime = in.beatOffset + anchorIndex * beat;
  const auto fixedBars = [&](std::vector<double>& beats, int& first) {
    if (beats.empty()) return;
    const long m0 = std::lround((beats[0] - in.beatOffset) / beat);
    first = floorMod(in.downbeat - m0, 4);
  };
  if (times.size() < 8) {
    // Too little to follow: the single grid over what is heard.
    const double from = times.empty() ? in.origin : times.front();
    const double to = times.empty() ? from : times.back();
    for (double m = std::ceil((from - in.beatOffset) / beat - 0.5);
         in.beatOffset + m * beat <= to + beat / 2; ++m)
      map.beats.push_back(in.beatOffset + m * beat);
    fixedBars(map.beats, map.firstDownbeat);
    for (std::size_t i = map.firstDownbeat; i < map.beats.size(); i += 4)
      map.bars.push_back({map.beats[i], in.bpm});
    map.low = map.high = in.bpm;
    return map;
  }
  times = smoothed(times);
  // A first beat the line puts a hair before the file's start is the file's start.
  while (!times.empty() && times.front() < -kHeardBefore) times.erase(times.begin());
  for (double& t : times) t = std::max(t, 0.0);

  // The tracked beat nearest the anchor is the grid's beat there; the bars follow from it.
  std::size_t nearest = 0;
  for (std::size_t i = 1; i < times.size(); ++i)
    if (std::fabs(times[i] - anchorTime) < std::fabs(times[nearest] - anchorTime)) nearest = i;
  int firstTracked =
      floorMod(static_cast<long>(nearest) + in.downbeat - static_cast<long>(anchorIndex), 4);
  double drift = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double grid = anchorTime + (static_cast<double>(i) - static_cast<double>(nearest)) * beat;
    drift = std::max(drift, std::fabs(times[i] - grid));
  }

  std::vector<double> barBpm;
  for (std::size_t i = firstTracked; i + 4 < times.size(); i += 4)
    barBpm.push_back(240 / (times[i + 4] - times[i]));
  if (barBpm.empty()) barBpm.push_back(60 * (times.size() - 1) / (times.back() - times.front()));
  std::vector<double> typical(barBpm.size());
  for (std::size_t i = 0; i < barBpm.size(); ++i) {
    const double a = barBpm[i > 0 ? i - 1 : i], b = barBpm[i],
                 c = barBpm[i + 1 < barBpm.size() ? i + 1 : i];
    typical[i] = std::max(std::min(a, b), std::min(std::max(a, b), c));
  }
  map.low = percentile(typical, 0.05);
  map.high = percentile(typical, 0.95);
  const double median = percentile(typical, 0.5);
  map.spreadPercent = 100 * (map.high - map.low) / median;
  map.driftMs = 1000 * drift;
  // The tracked beats must also find more onset strength than the single grid does where they
  // part, or their wandering is the tracker's, not the music's.
  const auto strength = [&](double t) {
    const double f = std::round((t - in.origin) * in.fps);
    if (!(f >= 2) || !(f + 2 < static_cast<double>(e.size()))) return 0.0f;
    const auto k = static_cast<std::size_t>(f);
    return std::max({e[k - 2], e[k - 1], e[k], e[k + 1], e[k + 2]});
  };
  // Where the tracked beats and the single grid part (by more than a beat's tolerance), which of
  // them lies on the onsets.
  double tracked = 0, fixed = 0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    const double grid = anchorTime + (static_cast<double>(i) - static_cast<double>(nearest)) * beat;
    if (std::fabs(times[i] - grid) <= kApart) continue;
    tracked += strength(times[i]);
    fixed += strength(grid);
  }
  const double gain = fixed > 0 ? tracked / fixed : tracked > 0 ? 1e9 : 0;
  map.varies = map.spreadPercent >= kVariesPercent && map.driftMs >= kVariesMs && gain >= kGain;

  if (map.varies) {
    if (const int kick = strongestOfFour(in, times); kick >= 0) firstTracked = kick;
    map.beats = std::move(times);
    map.firstDownbeat = firstTracked;
    for (std::size_t i = map.firstDownbeat, b = 0; i < map.beats.size(); i += 4, ++b)
      map.bars.push_back({map.beats[i], barBpm[std::min(b, barBpm.size() - 1)]});
    return map;
  }
  // Steady: the single grid's own beats, from the first beat heard to the last.
  for (double m = std::ceil((times.front() - in.beatOffset) / beat - 0.5);
       in.beatOffset + m * beat <= times.back() + beat / 2; ++m)
    map.beats.push_back(in.beatOffset + m * beat);
  fixedBars(map.beats, map.firstDownbeat);
  for (std::size_t i = map.firstDownbeat; i < map.beats.size(); i += 4)
    map.bars.push_back({map.beats[i], in.bpm});
  return map;
}

}  // namespace

// Rounded as they are written: beat times to the microsecond, tracked tempos to the thousandth.
BeatMap trackBeats(const BeatTrackInput& in) {
  BeatMap map = track(in);
  for (double& t : map.beats) t = rounded(t, 1e6);
  for (Bar& bar : map.bars) {
    bar.time = rounded(bar.time, 1e6);
    if (map.varies) bar.bpm = rounded(bar.bpm, 1e3);  // steady bars keep the answer's tempo
  }
  map.low = rounded(map.low, 100);
  map.high = rounded(map.high, 100);
  map.spreadPercent = rounded(map.spreadPercent, 100);
  map.driftMs = rounded(map.driftMs, 10);
  return map;
}

}  // namespace tovanel
