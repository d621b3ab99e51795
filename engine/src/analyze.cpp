// The analysis pipeline. Every signal, a file in memory or one read in blocks, first becomes an
// excerpt (ExcerptReader: brought to the working rate, its loudest 300 s and its opening kept);
// then onset envelopes, candidates, tempo decision, loop snap or round value, the beat grid's
// details; last, the key of the same stretch.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <vector>

#include "candidates.hpp"
#include "constants.hpp"
#include "decision.hpp"
#include "finish.hpp"
#include "key.hpp"
#include "onset.hpp"
#include "stretch.hpp"
#include "tovanel/engine.hpp"

namespace tovanel {

namespace {

Outcome fail(const char* message) { return Outcome{std::nullopt, message}; }

// Everything after the stretch is chosen: the one pipeline of files in memory and files read in
// blocks.
Outcome run(const Excerpt& excerpt) {
  const std::size_t maxLen = static_cast<std::size_t>(MAX_ANALYSIS * SR);
  const std::size_t stretchLen = std::min(excerpt.length, maxLen);
  if (excerpt.stretch.size() != stretchLen || excerpt.start > excerpt.length - stretchLen ||
      excerpt.opening.size() !=
          std::min(excerpt.length, static_cast<std::size_t>(OPENING_SECONDS * SR)))
    return fail("The excerpt does not match its signal's length");
  if (static_cast<double>(excerpt.length) < SR * MIN_INPUT_SECONDS)
    return fail("File is too short to detect a tempo");
  for (const auto part : {excerpt.stretch, excerpt.opening})
    for (const float v : part)
      if (!std::isfinite(v)) return fail("The audio holds samples that are not finite numbers");

  const Stretch stretch{excerpt.stretch, excerpt.start, excerpt.stretch.size(), excerpt.opening};
  const OnsetEnvelope env = onsetEnvelope(
      stretch.length,
      [&stretch](std::size_t first, std::span<float> out) { stretch.read(first, out); }, SR);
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

  const Decision decision = chooseWinner(odf, fps, candidates);
  TempoEstimate winner = decision.winner;
  const double rival = rivalRaw(decision.finals, winner.bpm);

  Result result;
  if (excerpt.duration > 0 && excerpt.duration <= LOOP_MAX_DUR) {
    winner = loopSnap(odf, fps, winner, excerpt.duration);
    if (winner.beats > 0) result.snapped = Snap{winner.beats, winner.beats / 4};
  }
  if (!result.snapped) winner = roundValue(odf, fps, winner);

  result.bpm = winner.bpm;
  result.confidence = confidence(winner.raw, mean, rival);
  result.alternatives = alternatives(decision.finals, winner.bpm);
  result.downbeat = findDownbeat(low, fps, winner.bpm, winner.phase);
  result.beatOffset = beatOffset(static_cast<double>(stretch.start), winner.phase, fps);
  // The key reads the same stretch on its own and changes none of the tempo fields.
  result.key = estimateKey(stretch);
  return Outcome{result, {}};
}

// A file in memory goes through the same reader as a file read in blocks, in one block.
Outcome run(const Request& request) {
  ExcerptReader reader(request.sampleRate);
  if (!reader.ok()) return fail(reader.error().c_str());
  const std::size_t count = request.samples.size();
  if (count > MAX_INPUT_SAMPLES ||
      static_cast<double>(count) / request.sampleRate > MAX_INPUT_SECONDS)
    return fail("File is too long to analyse");
  reader.add(request.samples);
  if (!reader.ok()) return fail(reader.error().c_str());
  // The request's settings travel on the excerpt: a new one is copied here.
  const Excerpt excerpt = reader.finish(request.duration);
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
