// Produced-style music for the key stage's tests and checks, beyond hand-made progressions: loud
// drums with pitched kicks and snares, sub or distorted bass, detuned-saw pads, plucked arpeggios
// and a lead, sidechained under the kick, often with a drums-only intro. Every render follows from
// its seed, so a check can be repeated exactly. Also the signals that hold no key at all.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace tovanel::bench {

class Dice {
 public:
  explicit Dice(std::uint32_t seed) : state_(seed * 2654435761u + 12345u) {
    for (int i = 0; i < 4; ++i) (*this)();
  }
  std::uint32_t operator()() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  double uniform() { return ((*this)() >> 8) / 16777216.0; }  // [0, 1)
  double range(double a, double b) { return a + (b - a) * uniform(); }
  int pick(int n) { return static_cast<int>(uniform() * n); }
  bool chance(double p) { return uniform() < p; }
  double noise() { return 2 * uniform() - 1; }

 private:
  std::uint32_t state_;
};

struct Chord {
  int root = 0;  // semitones above the tonic
  bool minor = false;
};

struct Render {
  std::vector<float> samples;
  double rate = 44100;
  int tonic = -1;  // -1: no key
  bool minor = false;
  std::string what;
};

namespace produced {

constexpr double kTau = 2 * std::numbers::pi;

inline double hz(double midi) { return 440 * std::pow(2.0, (midi - 69) / 12); }

// A band-limited sawtooth step (polyBLEP): phase in [0, 1), dt = frequency / rate.
inline double saw(double phase, double dt) {
  double v = 2 * phase - 1;
  if (phase < dt) {
    const double t = phase / dt;
    v -= t + t - t * t - 1;
  } else if (phase > 1 - dt) {
    const double t = (phase - 1) / dt;
    v -= t * t + t + t + 1;
  }
  return v;
}

// A one-pole low-pass, run in place.
inline void lowPass(std::vector<double>& x, double cutoff, double rate) {
  const double a = 1 - std::exp(-kTau * cutoff / rate);
  double y = 0;
  for (double& v : x) v = y += a * (v - y);
}

// Progressions as chords over the tonic; the first of each list starts on the tonic chord.
inline const std::vector<std::vector<Chord>>& progressions(bool minor) {
  static const std::vector<std::vector<Chord>> kMinor = {
      {{0, true}, {8, false}, {3, false}, {10, false}},   // i VI III VII
      {{0, true}, {5, true}, {8, false}, {7, false}},     // i iv VI V
      {{0, true}, {10, false}, {8, false}, {10, false}},  // i VII VI VII
      {{0, true}, {8, false}, {5, true}, {7, true}},      // i VI iv v
      {{8, false}, {10, false}, {0, true}, {0, true}},    // VI VII i i
      {{0, true}, {0, true}, {5, true}, {5, true}},       // i i iv iv
      {{5, true}, {8, false}, {0, true}, {10, false}},    // iv VI i VII
      {{0, true}, {3, false}, {10, false}, {5, true}},    // i III VII iv
  };
  static const std::vector<std::vector<Chord>> kMajor = {
      {{0, false}, {7, false}, {9, true}, {5, false}},   // I V vi IV
      {{0, false}, {5, false}, {7, false}, {5, false}},  // I IV V IV
      {{0, false}, {9, true}, {5, false}, {7, false}},   // I vi IV V
      {{5, false}, {7, false}, {0, false}, {0, false}},  // IV V I I
      {{0, false}, {2, true}, {5, false}, {7, false}},   // I ii IV V
      {{0, false}, {4, true}, {5, false}, {7, false}},   // I iii IV V
  };
  return minor ? kMinor : kMajor;
}

}  // namespace produced

enum class Bass { Sub, Distorted, Detuned };

// What a produced track holds: its key and chords (each a bar long, looped), the drums, the bass
// and which of the pad, arpeggio and lead play.
struct Production {
  int tonic = 0;  // pitch class, C = 0
  bool minor = true;
  std::vector<Chord> chords = {{0, true}, {8, false}, {3, false}, {10, false}};
  double bpm = 128;
  double seconds = 40;
  int introBars = 0;  // of drums alone before the music
  bool breakbeat = false;
  double kickHz = 0;  // the kick's body; 0 puts it on the tonic
  double drumLevel = 1;
  Bass bass = Bass::Sub;
  bool offbeatBass = false;
  bool pad = true, arp = false, lead = false;
  double duck = 0.6;       // how far the kick ducks the tonal parts, 0..1
  std::uint32_t seed = 1;  // of the hats, the levels and the lead's notes
};

// A production in a random key with random parts.
inline Production randomProduction(std::uint32_t seed) {
  Dice d(seed);
  Production p;
  p.tonic = d.pick(12);
  p.minor = d.chance(0.6);
  p.bpm = std::round(d.range(100, 176));
  const auto& list = produced::progressions(p.minor);
  p.chords = list[d.pick(static_cast<int>(list.size()))];
  p.introBars = std::array{0, 0, 4, 8}[d.pick(4)];
  p.duck = d.range(0.2, 0.85);
  p.breakbeat = d.chance(0.3);
  p.kickHz = d.chance(0.5) ? 0 : d.range(42, 62);
  p.bass = static_cast<Bass>(d.pick(3));
  p.offbeatBass = d.chance(0.35);
  p.pad = d.chance(0.75);
  p.arp = d.chance(0.6);
  p.lead = d.chance(0.45);
  p.drumLevel = d.range(0.6, 1.0);
  p.seed = seed;
  return p;
}

// The production rendered at 44.1 kHz, peaking at 0.9.
inline Render producedTrack(const Production& track) {
  using namespace produced;
  Dice d(track.seed);
  Render r;
  r.tonic = track.tonic;
  r.minor = track.minor;
  const double rate = r.rate, seconds = track.seconds;
  const double bpm = track.bpm;
  const double beat = 60 / bpm;
  const std::vector<Chord>& prog = track.chords;
  const int introBars = track.introBars;
  const auto n = static_cast<std::size_t>(seconds * rate);
  // The tonic's pitch class somewhere from E1 to D#2 for the bass.
  const int bassBase = 28 + ((r.tonic - 4 + 12) % 12);
  const auto chordAt = [&](double t) -> const Chord& {
    const auto bar = static_cast<long>(t / (4 * beat));
    return prog[static_cast<std::size_t>(bar - introBars + 4096) % prog.size()];
  };
  const double musicFrom = introBars * 4 * beat;
  // The kick ducks everything tonal: the gain over each beat.
  const double duck = track.duck;
  const auto sidechain = [&](double t) {
    const double since = std::fmod(t, beat);
    return 1 - duck * std::exp(-since / (0.25 * beat));
  };

  std::vector<double> tonal(n, 0.0), drums(n, 0.0);
  const bool breakbeat = track.breakbeat;

  // Kick: a sine falling to a body pitch that may or may not be in the key.
  const double kickBody = track.kickHz > 0 ? track.kickHz : hz(bassBase);
  const double kickDecay = d.range(5, 12);
  const std::string kickSteps = breakbeat ? "x.........x....." : "x...x...x...x...";
  const double step = beat / 4;
  for (std::size_t s = 0;; ++s) {
    const double at = static_cast<double>(s) * step;
    if (at >= seconds) break;
    const std::size_t first = static_cast<std::size_t>(at * rate);
    const char kick = kickSteps[s % 16];
    const bool snare = (s % 16 == 4 || s % 16 == 12);
    const bool hat = breakbeat ? (s % 2 == 0) : (s % 4 == 2) || d.chance(0.3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(0.5 * rate) && first + i < n; ++i) {
      const double t = static_cast<double>(i) / rate;
      double v = 0;
      if (kick == 'x') {
        const double sweep = 0.03;
        const double ph = kickBody * t + (160 - kickBody) * sweep * (1 - std::exp(-t / sweep));
        v += 1.0 * std::sin(kTau * ph) * std::exp(-t * kickDecay);
      }
      if (snare && t < 0.3)
        v += 0.45 * std::sin(kTau * 185 * t) * std::exp(-t * 25) +
             0.5 * d.noise() * std::exp(-t * 18);
      if (hat && t < 0.08) v += 0.18 * d.noise() * std::exp(-t * 60);
      drums[first + i] += v;
    }
  }

  // Bass: sub sine, distorted saw, or two detuned saws, on each chord's root.
  const int bassKind = static_cast<int>(track.bass);
  const bool offbeatBass = track.offbeatBass;
  const double drive = d.range(2, 6);
  {
    double p1 = 0, p2 = 0;
    std::vector<double> b(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / rate;
      if (t < musicFrom) continue;
      const Chord& c = chordAt(t);
      const double f = hz(bassBase + c.root % 12 - (c.root % 12 > 7 ? 12 : 0));
      double env = 1;
      if (offbeatBass) {
        const double since = std::fmod(t + beat / 2, beat);
        env = since < 0.45 * beat ? std::min(1.0, since * 300) : 0.0;
      }
      p1 = std::fmod(p1 + f / rate, 1.0);
      p2 = std::fmod(p2 + f * 1.006 / rate, 1.0);
      double v;
      if (bassKind == 0)
        v = std::sin(kTau * p1) + 0.15 * std::sin(2 * kTau * p1);
      else if (bassKind == 1)
        v = std::tanh(drive * saw(p1, f / rate)) / std::tanh(drive);
      else
        v = 0.5 * (saw(p1, f / rate) + saw(p2, f * 1.006 / rate));
      b[i] = 0.45 * env * v;
    }
    if (bassKind != 0) lowPass(b, d.range(300, 1200), rate);
    for (std::size_t i = 0; i < n; ++i) tonal[i] += b[i] * sidechain(static_cast<double>(i) / rate);
  }

  // Pad: a chord of detuned saws, four voices each.
  if (track.pad) {
    const double level = d.range(0.05, 0.14);
    const int octave = 55 + d.pick(6);
    std::vector<double> pad(n, 0.0);
    std::array<double, 16> ph{};
    for (double& p : ph) p = d.uniform();
    const std::array<double, 4> detune = {-0.12, -0.04, 0.05, 0.13};  // semitones
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / rate;
      if (t < musicFrom) continue;
      const Chord& c = chordAt(t);
      const std::array<int, 3> notes = {c.root, c.root + (c.minor ? 3 : 4), c.root + 7};
      double v = 0;
      for (int k = 0; k < 3; ++k) {
        // Each note in the octave above `octave`: a close voicing that moves little.
        const int m = octave + ((r.tonic + notes[k] - octave) % 12 + 12) % 12;
        for (int j = 0; j < 4; ++j) {
          const double f = hz(m + detune[j]);
          double& p = ph[k * 4 + j];
          p = std::fmod(p + f / rate, 1.0);
          v += saw(p, f / rate);
        }
      }
      pad[i] = level * v;
    }
    lowPass(pad, d.range(800, 2500), rate);
    lowPass(pad, 4000, rate);
    for (std::size_t i = 0; i < n; ++i)
      tonal[i] += pad[i] * sidechain(static_cast<double>(i) / rate);
  }

  // Arpeggio: plucked chord tones in sixteenths, up an octave or two.
  if (track.arp) {
    const double level = d.range(0.06, 0.15);
    const int base = 64 + d.pick(8);
    std::vector<double> arp(n, 0.0);
    const std::array<int, 4> order = {0, 1, 2, 1};
    for (std::size_t s = 0;; ++s) {
      const double at = static_cast<double>(s) * step;
      if (at >= seconds) break;
      if (at < musicFrom) continue;
      const Chord& c = chordAt(at);
      const std::array<int, 3> notes = {c.root, c.root + (c.minor ? 3 : 4), c.root + 7};
      const int m =
          base + ((r.tonic + notes[order[s % 4]] - base) % 12 + 12) % 12 + (s % 8 >= 4 ? 12 : 0);
      const double f = hz(m);
      const std::size_t first = static_cast<std::size_t>(at * rate);
      double p = 0;
      for (std::size_t i = 0; i < static_cast<std::size_t>(step * rate) && first + i < n; ++i) {
        p = std::fmod(p + f / rate, 1.0);
        arp[first + i] += level * saw(p, f / rate) * std::exp(-static_cast<double>(i) / rate * 14);
      }
    }
    lowPass(arp, d.range(1500, 4000), rate);
    for (std::size_t i = 0; i < n; ++i) tonal[i] += arp[i];
  }

  // Lead: a melody on the key's scale (dorian in some minor tracks), mostly chord tones.
  if (track.lead) {
    const double level = d.range(0.04, 0.1);
    const bool dorian = r.minor && d.chance(0.4);
    const std::array<int, 7> scale =
        r.minor ? (dorian ? std::array{0, 2, 3, 5, 7, 9, 10} : std::array{0, 2, 3, 5, 7, 8, 10})
                : std::array{0, 2, 4, 5, 7, 9, 11};
    const int base = 72 + r.tonic - (r.tonic > 5 ? 12 : 0);
    for (std::size_t s = 0;; s += 2) {
      const double at = static_cast<double>(s) * step;
      if (at >= seconds) break;
      if (at < musicFrom || d.chance(0.3)) continue;
      const Chord& c = chordAt(at);
      int interval;
      if (d.chance(0.6)) {
        const std::array<int, 3> notes = {c.root, c.root + (c.minor ? 3 : 4), c.root + 7};
        interval = notes[d.pick(3)] % 12;
      } else {
        interval = scale[d.pick(7)];
      }
      const double f = hz(base + interval);
      const std::size_t first = static_cast<std::size_t>(at * rate);
      double p = 0;
      for (std::size_t i = 0; i < static_cast<std::size_t>(2 * step * rate) && first + i < n; ++i) {
        p = std::fmod(p + f / rate, 1.0);
        const double t = static_cast<double>(i) / rate;
        tonal[first + i] += level * (p < 0.5 ? 1 : -1) * std::min(1.0, t * 100) * std::exp(-t * 3);
      }
    }
  }

  const double drumLevel = track.drumLevel;
  r.samples.resize(n);
  double peak = 0;
  for (std::size_t i = 0; i < n; ++i)
    peak = std::max(peak, std::abs(tonal[i] + drumLevel * drums[i]));
  for (std::size_t i = 0; i < n; ++i)
    r.samples[i] = static_cast<float>(0.9 * (tonal[i] + drumLevel * drums[i]) / peak);
  static const char* const kBass[] = {"sub", "distorted", "detuned"};
  std::string parts;
  for (const auto& [on, name] :
       {std::pair{track.pad, " pad"}, {track.arp, " arp"}, {track.lead, " lead"}})
    if (on) parts += name;
  r.what = std::string(breakbeat ? "breakbeat" : "four-on-floor") + ", " + kBass[bassKind] +
           " bass, " + std::to_string(static_cast<int>(bpm)) + " BPM, intro " +
           std::to_string(introBars) + " bars," + (parts.empty() ? " bass alone" : parts);
  return r;
}

// Signals with no key: drum patterns (tuned kick, snare, hats), noise, a click track, one sine.
inline Render keylessSignal(int kind, std::uint32_t seed, double seconds = 30) {
  using namespace produced;
  Dice d(seed);
  Render r;
  const double rate = r.rate;
  const auto n = static_cast<std::size_t>(seconds * rate);
  r.samples.assign(n, 0.0f);
  switch (kind % 5) {
    case 0: {  // drums alone, from a produced track
      const double bpm = std::round(d.range(100, 176)), beat = 60 / bpm, step = beat / 4;
      const double body = d.range(42, 62), decay = d.range(5, 12);
      for (std::size_t s = 0;; ++s) {
        const double at = static_cast<double>(s) * step;
        if (at >= seconds) break;
        const auto first = static_cast<std::size_t>(at * rate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.5 * rate) && first + i < n; ++i) {
          const double t = static_cast<double>(i) / rate;
          double v = 0;
          if (s % 4 == 0) {
            const double ph = body * t + (160 - body) * 0.03 * (1 - std::exp(-t / 0.03));
            v += std::sin(kTau * ph) * std::exp(-t * decay);
          }
          if ((s % 16 == 4 || s % 16 == 12) && t < 0.3)
            v += 0.45 * std::sin(kTau * 185 * t) * std::exp(-t * 25) +
                 0.5 * d.noise() * std::exp(-t * 18);
          if (s % 2 == 0 && t < 0.08) v += 0.18 * d.noise() * std::exp(-t * 60);
          r.samples[first + i] += static_cast<float>(0.6 * v);
        }
      }
      r.what = "drums alone";
      break;
    }
    case 1:
      for (float& v : r.samples) v = static_cast<float>(0.3 * d.noise());
      r.what = "white noise";
      break;
    case 2: {
      const double beat = 60 / std::round(d.range(80, 160));
      for (std::size_t i = 0; i < n; ++i) {
        const double t = std::fmod(static_cast<double>(i) / rate, beat);
        r.samples[i] = static_cast<float>(t < 0.02 ? 0.8 * std::sin(kTau * 1000 * t) : 0.0);
      }
      r.what = "click track";
      break;
    }
    case 3: {
      const double f = d.range(100, 1000);
      for (std::size_t i = 0; i < n; ++i)
        r.samples[i] = static_cast<float>(0.5 * std::sin(kTau * f * static_cast<double>(i) / rate));
      r.what = "single sine";
      break;
    }
    case 4: {  // brown-ish noise with a kick
      double y = 0;
      const double beat = 60 / std::round(d.range(100, 150));
      for (std::size_t i = 0; i < n; ++i) {
        y = 0.995 * y + 0.05 * d.noise();
        const double t = std::fmod(static_cast<double>(i) / rate, beat);
        r.samples[i] =
            static_cast<float>(0.5 * y + 0.7 * std::sin(kTau * 55 * t) * std::exp(-t * 8));
      }
      r.what = "rumble and kick";
      break;
    }
  }
  return r;
}

}  // namespace tovanel::bench
