#include "beat_exports.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "text.hpp"
#include "tovanel/json.hpp"
#include "tovanel/key_names.hpp"

namespace tovanel::cli {

namespace {

// The tempo of beat i: up to the next beat, the last one keeping its predecessor's.
double beatSeconds(const BeatMap& map, std::size_t i) {
  const std::vector<double>& b = map.beats;
  if (b.size() < 2) return map.bars.empty() ? 0.5 : 60 / map.bars.front().bpm;
  return i + 1 < b.size() ? b[i + 1] - b[i] : b[i] - b[i - 1];
}

void put16(std::string& out, unsigned v) {
  out += static_cast<char>((v >> 8) & 0xff);
  out += static_cast<char>(v & 0xff);
}

void put32(std::string& out, std::uint32_t v) {
  put16(out, v >> 16);
  put16(out, v & 0xffff);
}

// A variable-length quantity: seven bits a byte, most significant first.
void putVarLen(std::string& out, std::uint32_t v) {
  char bytes[5];
  int n = 0;
  bytes[n++] = static_cast<char>(v & 0x7f);
  while (v >>= 7) bytes[n++] = static_cast<char>(0x80 | (v & 0x7f));
  while (n) out += bytes[--n];
}

struct TrackWriter {
  std::string data;
  std::uint64_t at = 0;  // tick of the last event

  void meta(std::uint64_t tick, int type, std::string_view bytes) {
    putVarLen(data, static_cast<std::uint32_t>(tick - at));
    at = tick;
    data += '\xff';
    data += static_cast<char>(type);
    putVarLen(data, static_cast<std::uint32_t>(bytes.size()));
    data += bytes;
  }
  void tempo(std::uint64_t tick, std::uint32_t micros) {
    const char b[3] = {static_cast<char>(micros >> 16), static_cast<char>((micros >> 8) & 0xff),
                       static_cast<char>(micros & 0xff)};
    meta(tick, 0x51, std::string_view(b, 3));
  }
};

// A tempo in microseconds a beat, as a tempo event holds it (24 bits, at least 1).
std::uint32_t micros(double seconds) {
  return static_cast<std::uint32_t>(std::clamp(std::llround(seconds * 1e6), 1LL, 0xffffffLL));
}

std::string xmlAttribute(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      // Valid UTF-8 stays; a stray byte becomes U+FFFD, so the file stays well-formed.
      const std::size_t len = json::utf8Length(bytes, i);
      out += len ? std::string(bytes.substr(i, len)) : "\xef\xbf\xbd";
      i += len ? len : 1;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c < 0x20 ? std::string("\xef\xbf\xbd") : std::string(1, static_cast<char>(c));
    }
    ++i;
  }
  return out;
}

// Where a grid of constant tempos puts the beats within kStepTolerance of the map's: a new
// tempo only where the last one would stray further. Steady music keeps the answer's tempo.
struct TempoStep {
  std::size_t beat = 0;
  double bpm = 0;
};
constexpr double kStepTolerance = 0.002;  // seconds
constexpr std::size_t kLongestStep = 64;  // beats

std::vector<TempoStep> tempoSteps(const BeatMap& map, double bpm) {
  const std::vector<double>& t = map.beats;
  if (t.empty()) return {};
  if (!map.varies || t.size() < 2) return {{0, bpm}};
  std::vector<TempoStep> steps;
  for (std::size_t from = 0; from + 1 < t.size();) {
    // The furthest beat whose even spacing from `from` keeps every beat between within bounds.
    std::size_t to = from + 1;
    for (std::size_t end = from + 2; end < t.size() && end - from <= kLongestStep; ++end) {
      const double period = (t[end] - t[from]) / static_cast<double>(end - from);
      bool fits = true;
      for (std::size_t k = from + 1; k < end && fits; ++k)
        fits = std::fabs(t[from] + period * static_cast<double>(k - from) - t[k]) <= kStepTolerance;
      if (!fits) break;
      to = end;
    }
    steps.push_back({from, 60 * static_cast<double>(to - from) / (t[to] - t[from])});
    from = to;
  }
  return steps;
}

// The answer's tempo, or for music that varies the mean over its beats.
double averageBpm(const Result& r) {
  const std::vector<double>& t = r.beatMap.beats;
  if (!r.beatMap.varies || t.size() < 2 || !(t.back() > t.front())) return r.bpm;
  return 60 * static_cast<double>(t.size() - 1) / (t.back() - t.front());
}

}  // namespace

BeatPlace beatPlace(const BeatMap& map, std::size_t i) {
  const long k = static_cast<long>(i) - map.firstDownbeat;
  const long bar = k >= 0 ? k / 4 : (k - 3) / 4;
  return {bar + 1, static_cast<int>(k - 4 * bar) + 1};
}

std::string midiTempoMap(const BeatMap& map) {
  TrackWriter track;
  track.meta(0, 0x03, "Tempo map");
  track.meta(0, 0x58, std::string_view("\x04\x02\x18\x08", 4));  // 4/4
  const std::vector<double>& beats = map.beats;
  const std::uint64_t ppq = kMidiTicksPerBeat;
  std::uint64_t end = 0;
  if (beats.empty()) {
    track.tempo(0, 500000);
  } else {
    // Lead-in beats: enough that the first downbeat starts a bar, and one bar more when the
    // first beat comes so late that they would be slower than the music.
    const int pickup = map.firstDownbeat % 4;
    std::uint64_t lead = (4 - pickup) % 4;
    const double first = beats.front();
    while (first > 0 &&
           (lead == 0 || first / static_cast<double>(lead) > 1.5 * beatSeconds(map, 0)))
      lead += 4;
    double reached = 0;  // seconds the file's tempo events have reached, rounded as they are
    std::uint32_t current = 0;
    if (lead > 0) {
      current = micros(first / static_cast<double>(lead));
      track.tempo(0, current);
      reached = static_cast<double>(lead) * current / 1e6;
    }
    for (std::size_t i = 0; i < beats.size(); ++i) {
      // The beat's length so that the next beat lands where it is, whatever the rounding so far.
      const double next = i + 1 < beats.size() ? beats[i + 1] : beats[i] + beatSeconds(map, i);
      std::uint32_t m = micros(next - reached);
      // A steady grid holds one tempo, its mean beat to the microsecond; a moving one is followed
      // beat by beat, the rounding carried on.
      if (!map.varies && beats.size() > 1)
        m = micros((beats.back() - beats.front()) / static_cast<double>(beats.size() - 1));
      else if (current != 0 && std::fabs(reached + current / 1e6 - next) <= 2e-6)
        m = current;
      const std::uint64_t tick = (lead + i) * ppq;
      if (m != current || tick == 0) {
        track.tempo(tick, m);
        current = m;
      }
      if (i == static_cast<std::size_t>(map.firstDownbeat)) track.meta(tick, 0x06, "Bar 1");
      reached += m / 1e6;
    }
    end = (lead + beats.size()) * ppq;
  }
  // The track ends a beat after the last beat, so the file spans all of them.
  track.meta(std::max<std::uint64_t>(track.at, end), 0x2f, "");
  std::string out = "MThd";
  put32(out, 6);
  put16(out, 1);  // format 1
  put16(out, 1);  // one track
  put16(out, kMidiTicksPerBeat);
  out += "MTrk";
  put32(out, static_cast<std::uint32_t>(track.data.size()));
  return out + track.data;
}

std::string labelTrack(const BeatMap& map) {
  std::string out;
  char line[96];
  for (std::size_t i = 0; i < map.beats.size(); ++i) {
    const BeatPlace p = beatPlace(map, i);
    std::snprintf(line, sizeof line, "%.6f\t%.6f\t%ld.%d\n", map.beats[i], map.beats[i], p.bar,
                  p.beat);
    out += line;
  }
  return out;
}

std::string beatsCsv(const BeatMap& map) {
  std::string out = "beat,time,bar,beat_in_bar,bpm\n";
  char line[128];
  for (std::size_t i = 0; i < map.beats.size(); ++i) {
    const BeatPlace p = beatPlace(map, i);
    std::snprintf(line, sizeof line, "%zu,%.6f,%ld,%d,%.3f\n", i + 1, map.beats[i], p.bar, p.beat,
                  60 / beatSeconds(map, i));
    out += line;
  }
  return out;
}

std::string fileUrl(std::string_view path) {
  std::string out = "file://localhost";
  if (path.empty() || path.front() != '/') out += '/';
  static const char* kHex = "0123456789ABCDEF";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string collectionXml(const std::vector<CollectionTrack>& tracks, std::string_view version) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n";
  out += "  <PRODUCT Name=\"Tovanel Calculator\" Version=\"" + xmlAttribute(version) +
         "\" Company=\"Tovanel\"/>\n";
  out += "  <COLLECTION Entries=\"" + std::to_string(tracks.size()) + "\">\n";
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const CollectionTrack& track = tracks[t];
    const Result& r = track.result;
    const BeatMap& map = r.beatMap;
    out += "    <TRACK TrackID=\"" + std::to_string(t + 1) + "\" Name=\"" +
           xmlAttribute(track.name) + "\" Location=\"" + xmlAttribute(fileUrl(track.path)) +
           "\" TotalTime=\"" + std::to_string(std::lround(std::floor(track.seconds))) +
           "\" AverageBpm=\"" + fixed(averageBpm(r), 2) + "\" Tonality=\"" +
           (r.key ? xmlAttribute(shortKeyName(*r.key)) : std::string()) + "\">\n";
    for (const TempoStep& step : tempoSteps(map, r.bpm))
      out += "      <TEMPO Inizio=\"" + fixed(map.beats[step.beat], 3) + "\" Bpm=\"" +
             fixed(step.bpm, 2) + "\" Metro=\"4/4\" Battito=\"" +
             std::to_string(beatPlace(map, step.beat).beat) + "\"/>\n";
    out += "    </TRACK>\n";
  }
  out += "  </COLLECTION>\n</DJ_PLAYLISTS>\n";
  return out;
}

}  // namespace tovanel::cli
