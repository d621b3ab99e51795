// The analysis pipeline. Every signal, a file in memory or one read in blocks, first becomes an
// excerpt (ExcerptReader: brought to the working rate, its loudest 300 s and its opening kept);
// then onset envelopes, candidates, tempo decision, loop snap or round value, the beat grid's
// details; and the key of the same stretch (last, or on a helper thread beside the tempo). The
// stages that spread over threads (Request::threads) combine their pieces in the serial order.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "beat_envelope.hpp"
#include "beat_track.hpp"
#include "candidates.hpp"
#include "constants.hpp"
#include "decision.hpp"
#include "finish.hpp"
#include "key.hpp"
#include "onset.hpp"
#include "parallel.hpp"
#include "stretch.hpp"
#include "tovanel/engine.hpp"

namespace tovanel {

namespace {

Outcome fail(std::string message) { return Outcome{std::nullopt, std::move(message)}; }

// The rule a tempo range breaks, or empty (also without a range).
std::string rangeRuleBroken(const std::optional<TempoRange>& range) {
  return range ? rangeError(*range) : std::string();
}

// Whether every sample is a finite number. Checked on the bits (an exponent of all ones is an
// infinity or not a number), a block at a time without an early exit, so the loop runs on the
// vector unit.
bool allFinite(std::span<const float> x) {
  constexpr std::size_t kBlock = 4096;
  for (std::size_t from = 0; from < x.size(); from += kBlock) {
    const std::size_t to = std::min(x.size(), from + kBlock);
    std::uint32_t special = 0;
    for (std::size_t i = from; i < to; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, &x[i], sizeof bits);
      special |= (~bits & 0x7f800000u) == 0 ? 1u : 0u;
    }
    if (special) return false;
  }
  return true;
}

// What the beat tracker follows: the whole file's envelope when the reader made one, else the
// stretch's own; from the answer's grid as the reply gives it.
BeatTrackInput beatTrackInput(const Excerpt& excerpt, const Stretch& stretch,
                              const OnsetEnvelope& env, std::span<const float> low,
                              const Result& result) {
  BeatTrackInput in;
  in.fps = env.fps;
  in.low = low;
  in.lowOrigin = beatOffset(static_cast<double>(stretch.start), 0, env.fps);
  if (!excerpt.onsets.empty()) {
    in.onsets = excerpt.onsets;
    in.origin = WHOLE_ONSET_LATENCY;
  } else {
    in.onsets = env.odf;
    in.origin = beatOffset(static_cast<double>(stretch.start), 0, env.fps);
  }
  in.bpm = result.bpm;
  in.beatOffset = result.beatOffset;
  in.downbeat = result.downbeat;
  in.anchor = (static_cast<double>(stretch.start) + static_cast<double>(stretch.length) / 2) / SR;
  return in;
}

// Everything after the stretch is chosen: the one pipeline of files in memory and files read in
// blocks.
Outcome pipeline(const Excerpt& excerpt, Workers& workers) {
  const std::size_t maxLen = static_cast<std::size_t>(MAX_ANALYSIS * SR);
  const std::size_t stretchLen = std::min(excerpt.length, maxLen);
  if (excerpt.stretch.size() != stretchLen || excerpt.start > excerpt.length - stretchLen ||
      excerpt.opening.size() !=
          std::min(excerpt.length, static_cast<std::size_t>(OPENING_SECONDS * SR)) ||
      excerpt.onsets.size() > excerpt.length / HOP + 1)
    return fail("The excerpt does not match its signal's length");
  if (std::string rule = rangeRuleBroken(excerpt.range); !rule.empty()) return fail(rule);
  if (static_cast<double>(excerpt.length) < SR * MIN_INPUT_SECONDS)
    return fail("File is too short to detect a tempo");
  if (!allFinite(excerpt.stretch) || !allFinite(excerpt.opening))
    return fail("The audio holds samples that are not finite numbers");

  const Stretch stretch{excerpt.stretch, excerpt.start, excerpt.stretch.size(), excerpt.opening};
  // The key reads the same stretch on its own and changes none of the tempo fields: a free
  // helper works it out beside the tempo; alone, it is worked out last.
  std::optional<Key> key;
  Workers::Background keyJob(workers, [&key, &stretch] { key = estimateKey(stretch); });
  const OnsetEnvelope env = onsetEnvelope(
      stretch.length,
      [&stretch](std::size_t first, std::span<float> out) { stretch.read(first, out); }, SR,
      workers);
  // The envelopes are scaled to unit level, so even the dither of a silent file would read as
  // rhythm; a stretch that never rises above SILENCE_PEAK is silence.
  if (env.peak <= SILENCE_PEAK) return fail("No rhythmic content found in this file");
  const double fps = env.fps;
  const std::vector<float> odf = normalize(env.odf, fps);
  const std::vector<float> low = normalize(env.low, fps);

  double total = 0;
  for (const float v : odf) total += v;
  const double mean = total / static_cast<double>(odf.size());
  if (!(mean > 0)) return fail("No rhythmic content found in this file");

  const std::vector<double> candidates = expandOctaves(acfCandidates(odf, fps));
  if (candidates.empty()) return fail("No rhythmic content found in this file");

  Decision decision = chooseWinner(odf, fps, candidates, workers);
  const double openBpm = decision.winner.bpm;
  Result result;
  // With a range, everything from here on (rival, loop, round value, alternatives, grid) keeps
  // to it; when nothing in it holds a grid, the answer is the open one, marked as outside.
  TempoBounds bounds;
  if (excerpt.range) {
    result.range = excerpt.range;
    const TempoBounds asked{excerpt.range->low, excerpt.range->high};
    if (std::optional<Decision> kept = chooseInRange(odf, fps, mean, decision, asked, workers)) {
      decision = std::move(*kept);
      bounds = asked;
    } else {
      result.outsideRange = true;
    }
  }
  TempoEstimate winner = decision.winner;
  const double rival = rivalRaw(decision.finals, winner.bpm);

  if (excerpt.duration > 0 && excerpt.duration <= LOOP_MAX_DUR) {
    winner = loopSnap(odf, fps, winner, excerpt.duration, bounds);
    if (winner.beats > 0) result.snapped = Snap{winner.beats, winner.beats / 4};
  }
  if (!result.snapped) winner = roundValue(odf, fps, winner, bounds);

  result.bpm = winner.bpm;
  result.confidence = confidence(winner.raw, mean, rival);
  result.alternatives = alternatives(decision.finals, winner.bpm);
  result.alternativeGrids =
      alternativeGrids(decision.finals, winner.bpm, low, fps, static_cast<double>(stretch.start));
  // A range that moved the answer to a half or a third of the open one shares its beats: it
  // starts on the one with the kick, as the open grid's bars do.
  if (result.range && !result.outsideRange)
    winner.phase =
        lowEndPhase(low, fps, winner.bpm, winner.phase, sharedBeats(openBpm, winner.bpm));
  result.downbeat = findDownbeat(low, fps, winner.bpm, winner.phase);
  result.beatOffset = beatOffset(static_cast<double>(stretch.start), winner.phase, fps);
  result.beatMap = trackBeats(beatTrackInput(excerpt, stretch, env, low, result));
  keyJob.wait();
  result.key = key;
  return Outcome{result, {}};
}

Outcome run(const Excerpt& excerpt) {
  Workers workers(excerpt.threads);
  Outcome outcome = pipeline(excerpt, workers);
  outcome.helperCpuSeconds = workers.helperCpuSeconds();
  return outcome;
}

// A file in memory goes through the same reader as a file read in blocks, in one block.
Outcome run(const Request& request) {
  if (std::string rule = rangeRuleBroken(request.range); !rule.empty()) return fail(rule);
  ExcerptReader reader(request.sampleRate);
  if (!reader.ok()) return fail(reader.error().c_str());
  const std::size_t count = request.samples.size();
  if (count > MAX_INPUT_SAMPLES ||
      static_cast<double>(count) / request.sampleRate > MAX_INPUT_SECONDS)
    return fail("File is too long to analyse");
  reader.add(request.samples);
  if (!reader.ok()) return fail(reader.error().c_str());
  // The request's settings travel on the excerpt: a new one is copied here.
  Excerpt excerpt = reader.finish(request.duration);
  excerpt.range = request.range;
  excerpt.threads = request.threads;
  return run(excerpt);
}

template <class Input>
Outcome guarded(const Input& input) {
#if defined(__cpp_exceptions)
  try {
    return run(input);
  } catch (const std::bad_alloc&) {
    return fail("Not enough memory to analyse this file");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
#else
  return run(input);
#endif
}

}  // namespace

Outcome analyze(const Request& request) { return guarded(request); }

Outcome analyze(const Excerpt& excerpt) { return guarded(excerpt); }

}  // namespace tovanel
