// How the key stage fares on music of known key, and how far its confidence can be trusted.
//   tovanel-key-eval [--transpose LO:HI] [--renders N] [--keyless N] [DIR ...]
// Each DIR holds keys.tsv or manifest.tsv with a column `key` ("C minor", "D# minor", "Db major").
// --transpose also hears every file shifted by LO..HI semitones: the same samples declared at
// another rate, which is what resampling them would give (the tempo moves along). --renders adds
// N produced-style tracks in random keys, --keyless N signals that hold no key (drums alone,
// noise, click tracks, sines). Prints a line per answer, then per set the exact and weighted
// scores (1 same key, 0.5 a fifth apart, 0.3 relative, 0.2 parallel) and the "no clear key"
// count, then the share of right answers by confidence.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio_file.hpp"
#include "key.hpp"
#include "produced.hpp"
#include "stretch.hpp"

namespace {

using tovanel::Key;

const char* const kNames[12] = {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

std::string nameOf(int tonic, bool minor) {
  return std::string(kNames[tonic]) + (minor ? " minor" : " major");
}

// "C minor", "D# minor", "Ab major"; nullopt when not a key.
std::optional<Key> parseKey(const std::string& s) {
  static const std::array<int, 7> kLetter = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (s.empty() || s[0] < 'A' || s[0] > 'G') return std::nullopt;
  int tonic = kLetter[s[0] - 'A'];
  std::size_t i = 1;
  if (i < s.size() && s[i] == '#') tonic += 1, ++i;
  if (i < s.size() && s[i] == 'b') tonic += 11, ++i;
  const std::string rest = s.substr(i);
  if (rest != " minor" && rest != " major") return std::nullopt;
  return Key{tonic % 12, rest == " minor", 1};
}

double weight(const std::optional<Key>& got, int tonic, bool minor) {
  if (!got) return 0;
  const int up = (got->tonic - tonic + 12) % 12;
  if (got->minor == minor) return up == 0 ? 1 : up == 5 || up == 7 ? 0.5 : 0;
  if (got->minor && up == 9) return 0.3;
  if (!got->minor && up == 3) return 0.3;
  return up == 0 ? 0.2 : 0;
}

struct Answer {
  double confidence;  // -1: no key
  double weight;
  bool keyless;  // the truth has no key
};

struct Tally {
  std::string name;
  int n = 0, exact = 0, none = 0;
  double weighted = 0;
};

std::vector<Answer> answers;

std::optional<Key> keyOf(std::span<const float> x, double rate, double& seconds) {
  // Brought to the working rate as the engine brings every signal, and cut as it cuts it.
  tovanel::ExcerptReader reader(rate);
  reader.add(x);
  const tovanel::Excerpt e = reader.finish(static_cast<double>(x.size()) / rate);
  const auto t0 = std::chrono::steady_clock::now();
  const tovanel::Stretch s{e.stretch, e.start, e.stretch.size(), e.opening};
  const std::optional<Key> k = tovanel::estimateKey(s);
  seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return k;
}

void record(Tally& t, const std::string& label, const std::optional<Key>& got, int tonic,
            bool minor) {
  ++t.n;
  if (tonic < 0) {
    t.none += !got;
    answers.push_back({got ? got->confidence : -1, got ? 0.0 : 1.0, true});
    std::printf("%-44s %-9s %-9s %5s\n", label.c_str(), "none",
                got ? nameOf(got->tonic, got->minor).c_str() : "no key",
                got ? std::to_string(got->confidence).substr(0, 4).c_str() : "-");
    return;
  }
  const double w = weight(got, tonic, minor);
  t.exact += w == 1;
  t.weighted += w;
  t.none += !got;
  answers.push_back({got ? got->confidence : -1, w, false});
  std::printf("%-44s %-9s %-9s %5s %.1f\n", label.c_str(), nameOf(tonic, minor).c_str(),
              got ? nameOf(got->tonic, got->minor).c_str() : "no key",
              got ? std::to_string(got->confidence).substr(0, 4).c_str() : "-", w);
}

std::vector<std::vector<std::string>> readTsv(const std::filesystem::path& p) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(p);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  int lo = 0, hi = 0, renders = 0, keyless = 0;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--transpose" && i + 1 < argc)
      std::sscanf(argv[++i], "%d:%d", &lo, &hi);
    else if (a == "--renders" && i + 1 < argc)
      renders = std::atoi(argv[++i]);
    else if (a == "--keyless" && i + 1 < argc)
      keyless = std::atoi(argv[++i]);
    else
      dirs.push_back(a);
  }
  std::vector<Tally> tallies;
  double seconds = 0;
  for (const std::string& dir : dirs) {
    std::filesystem::path index = std::filesystem::path(dir) / "keys.tsv";
    if (!std::filesystem::exists(index)) index = std::filesystem::path(dir) / "manifest.tsv";
    const auto rows = readTsv(index);
    if (rows.empty()) {
      std::fprintf(stderr, "tovanel-key-eval: no keys.tsv or manifest.tsv in %s\n", dir.c_str());
      return 2;
    }
    std::size_t keyCol = 0;
    while (keyCol < rows[0].size() && rows[0][keyCol] != "key") ++keyCol;
    Tally plain{std::filesystem::path(dir).filename().string()};
    Tally shifted{plain.name + " transposed"};
    for (std::size_t r = 1; r < rows.size(); ++r) {
      if (keyCol >= rows[r].size()) continue;
      const std::optional<Key> truth = parseKey(rows[r][keyCol]);
      if (!truth) continue;
      const auto decoded =
          tovanel::cli::decodeMono((std::filesystem::path(dir) / rows[r][0]).string());
      if (!decoded.ok()) {
        std::fprintf(stderr, "%s: %s\n", rows[r][0].c_str(), decoded.error.c_str());
        return 2;
      }
      const auto& a = decoded.audio;
      for (int s = std::min(lo, 0); s <= std::max(hi, 0); ++s) {
        const double rate = a.sampleRate * std::pow(2.0, s / 12.0);
        const std::optional<Key> got = keyOf(a.samples, rate, seconds);
        const std::string label = rows[r][0] + (s ? (s > 0 ? " +" : " ") + std::to_string(s) : "");
        record(s ? shifted : plain, label, got, (truth->tonic + s + 12) % 12, truth->minor);
      }
    }
    tallies.push_back(plain);
    if (shifted.n) tallies.push_back(shifted);
  }
  if (renders) {
    Tally t{"produced renders"};
    for (int i = 0; i < renders; ++i) {
      const tovanel::bench::Render r =
          tovanel::bench::producedTrack(tovanel::bench::randomProduction(1000 + i));
      record(t, "render " + std::to_string(i) + " (" + r.what + ")",
             keyOf(r.samples, r.rate, seconds), r.tonic, r.minor);
    }
    tallies.push_back(t);
  }
  if (keyless) {
    Tally t{"keyless signals"};
    for (int i = 0; i < keyless; ++i) {
      const tovanel::bench::Render r = tovanel::bench::keylessSignal(i, 5000 + i);
      record(t, r.what + " " + std::to_string(i), keyOf(r.samples, r.rate, seconds), -1, false);
    }
    tallies.push_back(t);
  }

  std::printf("\n%-28s %5s %7s %9s %12s\n", "set", "n", "exact", "weighted", "no clear key");
  for (const Tally& t : tallies)
    std::printf("%-28s %5d %7d %9.1f %12d\n", t.name.c_str(), t.n, t.exact, t.weighted, t.none);

  // Calibration: of the answers in each confidence band, how many are exactly right.
  const std::array<double, 6> edges = {0, 0.45, 0.7, 0.8, 0.9, 1.0001};
  std::printf("\n%-12s %8s %8s %9s %8s\n", "confidence", "answers", "right", "weighted", "keyless");
  for (std::size_t b = 0; b + 1 < edges.size(); ++b) {
    int n = 0, right = 0, fake = 0;
    double w = 0;
    for (const Answer& a : answers)
      if (a.confidence >= edges[b] && a.confidence < edges[b + 1]) {
        if (a.keyless) {
          ++fake;
          continue;
        }
        ++n;
        right += a.weight == 1;
        w += a.weight;
      }
    std::printf("%.2f-%.2f    %8d %7.0f%% %8.0f%% %8d\n", edges[b], std::min(1.0, edges[b + 1]), n,
                n ? 100.0 * right / n : 0, n ? 100.0 * w / n : 0, fake);
  }
  std::printf("\nkey stage: %.2f s in all\n", seconds);
  return 0;
}
