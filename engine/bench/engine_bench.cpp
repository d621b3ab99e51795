// Speed of the tempo analysis: the whole pipeline on synthetic signals, and decoding plus
// analysis of a real file the way tovanel-bpm does it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "audio_file.hpp"
#include "synthetic.hpp"
#include "tovanel/engine.hpp"

namespace {

using tovanel::analyze;
using tovanel::Request;

// Arguments: seconds of audio, sample rate in Hz, threads of the analysis. Time is wall time,
// CPU the whole process's (the helper threads' included).
void BM_Analyze(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  const double rate = static_cast<double>(state.range(1));
  const int threads = static_cast<int>(state.range(2));
  const std::vector<float> x = tovanel::bench::drumPattern(seconds, rate, 128);
  for (auto _ : state) {
    const tovanel::Outcome out = analyze(Request{x, rate, seconds, std::nullopt, threads});
    if (!out.ok()) {
      state.SkipWithError(out.error.c_str());
      break;
    }
    benchmark::DoNotOptimize(out.result->bpm);
  }
  state.counters["audio_s_per_s"] =
      benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Analyze)
    ->ArgNames({"seconds", "rate", "threads"})
    ->Args({30, 44100, 1})
    ->Args({30, 44100, 2})
    ->Args({30, 22050, 1})
    ->Args({300, 44100, 1})
    ->Args({300, 44100, 2})
    ->Args({360, 44100, 1})
    ->Args({360, 44100, 2})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The recorded corpus: --audio DIR (taken off the command line in main), else TOVANEL_AUDIO_DIR,
// else the audio folder beside the checkout, as for the scripts.
std::string audioOption;

std::string corpusDir() {
  if (!audioOption.empty()) return audioOption;
  const char* dir = std::getenv("TOVANEL_AUDIO_DIR");
  return dir && *dir ? dir : TOVANEL_SOURCE_DIR "/../shared/audio";
}

std::string fixture(const char* name) { return corpusDir() + "/" + name; }

constexpr const char* kRecorded[] = {"dev13_trance_126.mp3", "dev00_8beat_128.wav"};

void BM_DecodeFile(benchmark::State& state, const char* name) {
  const std::string path = fixture(name);
  for (auto _ : state) {
    const tovanel::cli::DecodeOutcome decoded = tovanel::cli::decodeMono(path);
    if (!decoded.ok()) {
      state.SkipWithError((path + ": " + decoded.error).c_str());
      break;
    }
    benchmark::DoNotOptimize(decoded.audio.samples.data());
  }
}

void BM_DecodeAndAnalyzeFile(benchmark::State& state, const char* name, int threads) {
  const std::string path = fixture(name);
  for (auto _ : state) {
    const tovanel::cli::DecodeOutcome decoded = tovanel::cli::decodeMono(path);
    if (!decoded.ok()) {
      state.SkipWithError((path + ": " + decoded.error).c_str());
      break;
    }
    const auto& a = decoded.audio;
    const tovanel::Outcome out =
        analyze(Request{a.samples, a.sampleRate, a.duration, std::nullopt, threads});
    if (!out.ok()) {
      state.SkipWithError((path + ": " + out.error).c_str());
      break;
    }
    benchmark::DoNotOptimize(out.result->bpm);
  }
}

// The six-minute MP3 is the slow case to watch; the WAV shows decoding without a codec.
BENCHMARK_CAPTURE(BM_DecodeFile, mp3_6min, kRecorded[0])->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAndAnalyzeFile, mp3_6min, kRecorded[0], 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAndAnalyzeFile, mp3_6min_2threads, kRecorded[0], 2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeAndAnalyzeFile, wav_30s, kRecorded[1], 1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // --audio DIR is ours; everything else goes to the benchmark library.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--audio" && i + 1 < argc)
      audioOption = argv[++i];
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  for (const char* name : kRecorded) {
    if (!std::filesystem::exists(fixture(name))) {
      std::fprintf(
          stderr,
          "tovanel-engine-bench: no recorded corpus at %s (%s missing); give one with --audio "
          "DIR or TOVANEL_AUDIO_DIR\n",
          corpusDir().c_str(), name);
      return 2;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
