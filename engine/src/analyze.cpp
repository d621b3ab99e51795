// The analysis pipeline: resample to the working rate, keep the loudest 300 s, onset envelopes,
// candidates, tempo decision, loop snap or round value, then the beat grid's details; last, the
// key of the same stretch.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "candidates.hpp"
#include "constants.hpp"
#include "decision.hpp"
#include "finish.hpp"
#include "key.hpp"
#include "onset.hpp"
#include "resample.hpp"
#include "stretch.hpp"
#include "tovanel/engine.hpp"

namespace tovanel {

namespace {

Outcome fail(std::string message) { return Outcome{std::nullopt, std::move(message)}; }

Outcome run(const Request& request) {
  const double sr = request.sampleRate;
  if (!std::isfinite(sr) || sr <= 0) return fail("Sample rate is not a positive number");
  if (sr < MIN_SAMPLE_RATE || sr > MAX_SAMPLE_RATE)
    return fail("Sample rate is outside the supported range of 1 kHz to 1 MHz");
  const std::size_t count = request.samples.size();
  if (count > MAX_INPUT_SAMPLES || static_cast<double>(count) / sr > MAX_INPUT_SECONDS)
    return fail("File is too long to analyse");
  for (const float v : request.samples)
    if (!std::isfinite(v)) return fail("The audio holds samples that are not finite numbers");
  if (request.range)
    if (std::string rule = rangeError(*request.range); !rule.empty()) return fail(std::move(rule));

  const std::size_t length = resampledLength(count, sr, SR);
  if (static_cast<double>(length) < SR * MIN_INPUT_SECONDS)
    return fail("File is too short to detect a tempo");

  const Stretch stretch = analysedStretch(request.samples, sr);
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

  Decision decision = chooseWinner(odf, fps, candidates);
  const double openBpm = decision.winner.bpm;
  Result result;
  // With a range, everything from here on (rival, loop, round value, alternatives, grid) keeps
  // to it; when nothing in it holds a grid, the answer is the open one, marked as outside.
  TempoBounds bounds;
  if (request.range) {
    result.range = request.range;
    const TempoBounds asked{request.range->low, request.range->high};
    if (std::optional<Decision> kept = chooseInRange(odf, fps, mean, decision, asked)) {
      decision = std::move(*kept);
      bounds = asked;
    } else {
      result.outsideRange = true;
    }
  }
  TempoEstimate winner = decision.winner;
  const double rival = rivalRaw(decision.finals, winner.bpm);

  if (request.duration > 0 && request.duration <= LOOP_MAX_DUR) {
    winner = loopSnap(odf, fps, winner, request.duration, bounds);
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
  // The key reads the same stretch on its own and changes none of the tempo fields.
  result.key = estimateKey(stretch);
  return Outcome{result, {}};
}

}  // namespace

Outcome analyze(const Request& request) {
#if defined(__cpp_exceptions)
  try {
    return run(request);
  } catch (const std::bad_alloc&) {
    return fail("Not enough memory to analyse this file");
  } catch (const std::exception& e) {
    return fail(e.what());
  }
#else
  return run(request);
#endif
}

}  // namespace tovanel
