// Speed of the analysis stages one by one on 30 s and 300 s of synthetic drums, to see where
// the time of a whole analysis goes. Uses the engine's internal stage headers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <span>
#include <vector>

#include "beat_envelope.hpp"
#include "beat_track.hpp"
#include "candidates.hpp"
#include "constants.hpp"
#include "decision.hpp"
#include "fft.hpp"
#include "gacf.hpp"
#include "key.hpp"
#include "key_changes.hpp"
#include "key_track.hpp"
#include "level.hpp"
#include "onset.hpp"
#include "parallel.hpp"
#include "resample.hpp"
#include "stretch.hpp"
#include "synthetic.hpp"

namespace {

using namespace tovanel;

// The normalised envelopes of `seconds` of drums at the working rate: full band, low and mid.
struct Envelope {
  std::vector<float> signal;
  std::vector<float> odf, low, mid;
  double fps = 0;
  explicit Envelope(double seconds) : signal(bench::drumPattern(seconds, SR, 128)) {
    const OnsetEnvelope env = onsetEnvelope(signal, SR);
    fps = env.fps;
    odf = normalize(env.odf, fps);
    low = normalize(env.low, fps);
    mid = normalize(env.mid, fps);
  }
  double mean() const {
    double sum = 0;
    for (const float v : odf) sum += v;
    return sum / static_cast<double>(odf.size());
  }
};

const Envelope& envelope(long seconds) {
  static const Envelope e30(30), e300(300);
  return seconds == 30 ? e30 : e300;
}

void BM_Transform(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const FFT fft(n);
  std::vector<double> re(n), im(n);
  for (int i = 0; i < n; ++i) re[i] = (i * 7919 % 1000) / 1000.0;
  for (auto _ : state) {
    fft.forward(re, im);
    benchmark::DoNotOptimize(re.data());
  }
}
BENCHMARK(BM_Transform)->Arg(1024)->Arg(65536);

void BM_Resample(benchmark::State& state) {
  const std::vector<float> x = bench::drumPattern(static_cast<double>(state.range(0)), 44100, 128);
  for (auto _ : state) benchmark::DoNotOptimize(resample(x, 44100, SR).data());
}
BENCHMARK(BM_Resample)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

// The stages an analysis spreads over threads take a second argument, the threads; their time is
// wall time, their CPU the whole process's.
void BM_OnsetEnvelope(benchmark::State& state) {
  const Envelope& e = envelope(state.range(0));
  Workers workers(static_cast<int>(state.range(1)));
  const SampleSource source = [&e](std::size_t first, std::span<float> out) {
    std::copy_n(e.signal.begin() + static_cast<std::ptrdiff_t>(first), out.size(), out.begin());
  };
  for (auto _ : state)
    benchmark::DoNotOptimize(onsetEnvelope(e.signal.size(), source, SR, workers).odf.data());
}
BENCHMARK(BM_OnsetEnvelope)
    ->ArgsProduct({{30, 300}, {1, 2}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Normalize(benchmark::State& state) {
  const Envelope& e = envelope(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(normalize(e.odf, e.fps).data());
}
BENCHMARK(BM_Normalize)->Arg(30)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_Candidates(benchmark::State& state) {
  const Envelope& e = envelope(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(expandOctaves(acfCandidates(e.odf, e.fps)).data());
}
BENCHMARK(BM_Candidates)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_ChooseWinner(benchmark::State& state) {
  const Envelope& e = envelope(state.range(0));
  const std::vector<double> candidates = expandOctaves(acfCandidates(e.odf, e.fps));
  Workers workers(static_cast<int>(state.range(1)));
  for (auto _ : state)
    benchmark::DoNotOptimize(chooseWinner(e.odf, e.fps, candidates, workers).winner.bpm);
}
BENCHMARK(BM_ChooseWinner)
    ->ArgsProduct({{30, 300}, {1, 2}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The metrical level after the decision, with the mid band's normalisation it needs: its cost
// beside BM_ChooseWinner's.
void BM_ChooseLevel(benchmark::State& state) {
  const Envelope& e = envelope(state.range(0));
  const std::vector<double> candidates = expandOctaves(acfCandidates(e.odf, e.fps));
  const Decision open = chooseWinner(e.odf, e.fps, candidates);
  const OnsetEnvelope env = onsetEnvelope(e.signal, SR);
  const double mean = e.mean();
  for (auto _ : state) {
    const std::vector<float> mid = normalize(env.mid, e.fps);
    benchmark::DoNotOptimize(chooseLevel(e.odf, e.low, mid, e.fps, mean, open).chosen);
  }
}
BENCHMARK(BM_ChooseLevel)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

// The key stage as the pipeline runs it: on the analysed stretch of a 44.1 kHz signal. On the
// 300 s drums it is the share of BM_Analyze/300/44100 (engine bench) that the key costs.
void BM_Key(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  const std::vector<float> x = bench::drumPattern(seconds, 44100, 128);
  const Stretch stretch = analysedStretch(x, 44100);
  for (auto _ : state) benchmark::DoNotOptimize(estimateKey(stretch));
}
BENCHMARK(BM_Key)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

// What finding key changes adds: the coarse profile of the whole signal as the excerpt reader
// streams it (at the working rate, in one-second blocks), and the search through it.
void BM_KeyTrack(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  const std::vector<float> x = bench::drumPattern(seconds, SR, 128);
  for (auto _ : state) {
    KeyTrack track;
    for (std::size_t at = 0; at < x.size(); at += 22050)
      track.push(std::span(x).subspan(at, std::min<std::size_t>(22050, x.size() - at)));
    const std::vector<std::array<float, 12>> frames = track.finish();
    benchmark::DoNotOptimize(keyChanges(frames, Key{0, false, 1}));
  }
}
BENCHMARK(BM_KeyTrack)->Arg(30)->Arg(300)->Arg(1800)->Unit(benchmark::kMillisecond);
// The whole file's coarse envelope for the beat tracker, as the excerpt reader builds it from
// blocks of the signal at the working rate.
void BM_BeatEnvelope(benchmark::State& state) {
  const Envelope& e = envelope(state.range(0));
  for (auto _ : state) {
    BeatEnvelope env;
    for (std::size_t at = 0; at < e.signal.size(); at += 22050)
      env.add(std::span(e.signal).subspan(at, std::min<std::size_t>(22050, e.signal.size() - at)));
    benchmark::DoNotOptimize(env.values().data());
  }
}
BENCHMARK(BM_BeatEnvelope)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond);

// The beat tracker over the envelope of `seconds` (10800: three hours, the 300 s drums again and
// again), from the drums' own grid.
void BM_TrackBeats(benchmark::State& state) {
  const Envelope& e = envelope(300);
  BeatEnvelope env;
  env.add(e.signal);
  std::vector<float> onsets;
  const auto frames = static_cast<std::size_t>(static_cast<double>(state.range(0)) * SR / HOP);
  while (onsets.size() < frames)
    onsets.insert(onsets.end(), env.values().begin(),
                  env.values().begin() + static_cast<std::ptrdiff_t>(std::min(
                                             env.values().size(), frames - onsets.size())));
  BeatTrackInput in;
  in.onsets = onsets;
  in.fps = SR / HOP;
  in.bpm = 128;
  in.anchor = 150;
  for (auto _ : state) benchmark::DoNotOptimize(trackBeats(in).beats.data());
}
BENCHMARK(BM_TrackBeats)->Arg(30)->Arg(300)->Arg(10800)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
