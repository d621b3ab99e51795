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
#include "finite.hpp"
#include "key.hpp"
#include "key_changes.hpp"
#include "level.hpp"
#include "onset.hpp"
#include "parallel.hpp"
#include "stretch.hpp"
#include "tovanel/engine.hpp"

namespace tovanel {

namespace {

Outcome fail(Failure reason, std::string detail = {}) {
  return Outcome::failed(reason, std::move(detail));
}

// The rule a tempo range breaks, or empty (also without a range).
std::string rangeRuleBroken(const std::optional<TempoRange>& range) {
  return range ? rangeError(*range) : std::string();
}

// Whether two tempos lie on the same metrical level (within the loop snap's 2.5 %).
bool sameLevel(double a, double b) { return std::abs(a - b) / b <= 0.025; }

// The chance that `bpm` is the level a listener taps: the weighed level it lies on, among the
// levels that the bounds leave (a range rules out the others). 0 when it lies on none.
double levelProbability(const std::vector<LevelCandidate>& levels, double bpm, TempoBounds bounds) {
  double inside = 0, mine = 0;
  for (const LevelCandidate& c : levels) {
    if (!bounds.holdsShown(c.estimate.bpm)) continue;
    inside += c.probability;
    if (sameLevel(bpm, c.estimate.bpm)) mine = std::max(mine, c.probability);
  }
  return inside > 0 ? mine / inside : 0;
}

// The normalised envelopes the tempo is decided on, and the full band's mean.
struct Envelopes {
  std::span<const float> odf, low, mid;  // mid: only for the perceived level
  double fps = 0;
  double mean = 0;
};

// The tempo and grid of the answer, from the candidates to the last step that moves them.
struct TempoAnswer {
  TempoEstimate winner;                // bpm, raw strength and phase (frames) of the answer's grid
  std::vector<TempoEstimate> finals;   // the finalists the alternatives come from
  double rival = 0;                    // the strongest rival's raw strength, or 0
  std::vector<LevelCandidate> levels;  // the levels weighed (perceived level only)
  std::optional<double> levelConfidence;
  std::optional<Snap> snapped;
  bool outsideRange = false;
  std::string levelRule = "grid";
};

// The strongest grid among the candidates; then the level a listener taps (perceived level);
// then the range's rule; then the loop snap or the round value on that level; and the phase a
// grid moved to a half or a third takes (the beat with the kick). Its winner's bpm and phase are
// the answer's tempo and beat grid: what everything after it starts from.
TempoAnswer answerTempo(const Envelopes& e, std::span<const double> candidates,
                        const Excerpt& excerpt, Workers& workers) {
  TempoAnswer out;
  Decision decision = chooseWinner(e.odf, e.fps, candidates, workers);
  const double gridBpm = decision.winner.bpm;
  const bool perceived = excerpt.metricLevel == MetricLevel::Perceived;
  if (perceived) {
    LevelChoice choice = chooseLevel(e.odf, e.low, e.mid, e.fps, e.mean, decision);
    decision = std::move(choice.decision);
    out.levels = std::move(choice.candidates);
    out.levelRule = "level";
  }
  const double levelBpm = decision.winner.bpm;
  // With a range, everything from here on (rival, loop, round value, alternatives, grid) keeps
  // to it; when nothing in it holds a grid, the answer is the open one, marked as outside.
  TempoBounds bounds;
  if (excerpt.range) {
    const TempoBounds asked{excerpt.range->low, excerpt.range->high};
    if (std::optional<Decision> kept =
            chooseInRange(e.odf, e.fps, e.mean, decision, asked, workers)) {
      decision = std::move(*kept);
      bounds = asked;
      if (!sameLevel(decision.winner.bpm, levelBpm)) out.levelRule = "range";
    } else {
      out.outsideRange = true;
    }
  }
  TempoEstimate winner = decision.winner;
  out.rival = rivalRaw(decision.finals, winner.bpm);

  if (excerpt.duration > 0 && excerpt.duration <= LOOP_MAX_DUR) {
    const double before = winner.bpm;
    winner = loopSnap(e.odf, e.fps, winner, excerpt.duration, bounds, perceived);
    if (winner.beats > 0) {
      out.snapped = Snap{winner.beats, winner.beats / 4};
      if (!sameLevel(winner.bpm, before)) out.levelRule = "loop";
    }
  }
  if (!out.snapped) winner = roundValue(e.odf, e.fps, winner, bounds);
  if (perceived) out.levelConfidence = levelProbability(out.levels, winner.bpm, bounds);
  // An answer moved to a half or a third of the strongest grid (by the level choice or by a
  // range) shares its beats: it starts on the one with the kick, as the strongest grid's bars do.
  if ((excerpt.range && !out.outsideRange) || !sameLevel(levelBpm, gridBpm))
    winner.phase =
        lowEndPhase(e.low, e.fps, winner.bpm, winner.phase, sharedBeats(gridBpm, winner.bpm));
  out.winner = winner;
  out.finals = std::move(decision.finals);
  return out;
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
    return fail(Failure::ExcerptMismatch);
  if (std::string rule = rangeRuleBroken(excerpt.range); !rule.empty())
    return fail(Failure::TempoRange, std::move(rule));
  if (static_cast<double>(excerpt.length) < SR * MIN_INPUT_SECONDS) return fail(Failure::TooShort);
  if (!allFinite(excerpt.stretch) || !allFinite(excerpt.opening)) return fail(Failure::NotFinite);

  const Stretch stretch{excerpt.stretch, excerpt.start, excerpt.stretch.size(), excerpt.opening};
  // The key reads the same stretch on its own and changes none of the tempo fields: a free
  // helper works it out beside the tempo; alone, it is worked out last.
  std::optional<Key> key;
  Workers::Background keyJob(workers, [&key, &stretch, &excerpt] {
    key = estimateKey(stretch);
    if (key) key->changes = keyChanges(excerpt.keyTrack, *key);
  });
  const OnsetEnvelope env = onsetEnvelope(
      stretch.length,
      [&stretch](std::size_t first, std::span<float> out) { stretch.read(first, out); }, SR,
      workers);
  // The envelopes are scaled to unit level, so even the dither of a silent file would read as
  // rhythm; a stretch that never rises above SILENCE_PEAK is silence.
  if (env.peak <= SILENCE_PEAK) return fail(Failure::NoRhythm);
  const double fps = env.fps;
  const std::vector<float> odf = normalize(env.odf, fps);
  const std::vector<float> low = normalize(env.low, fps);

  double total = 0;
  for (const float v : odf) total += v;
  const double mean = total / static_cast<double>(odf.size());
  if (!(mean > 0)) return fail(Failure::NoRhythm);

  const std::vector<double> candidates = expandOctaves(acfCandidates(odf, fps));
  if (candidates.empty()) return fail(Failure::NoRhythm);

  const std::vector<float> mid = excerpt.metricLevel == MetricLevel::Perceived
                                     ? normalize(env.mid, fps)
                                     : std::vector<float>();
  const Envelopes envelopes{odf, low, mid, fps, mean};
  const TempoAnswer answer = answerTempo(envelopes, candidates, excerpt, workers);
  const TempoEstimate& winner = answer.winner;
  Result result;
  result.range = excerpt.range;
  result.outsideRange = answer.outsideRange;
  result.snapped = answer.snapped;
  result.levelRule = answer.levelRule;
  result.bpm = winner.bpm;
  if (answer.levelConfidence) {
    const std::array<double, 3> evidence =
        tempoEvidence(*answer.levelConfidence, winner.raw, mean, answer.rival);
    result.levelConfidence = answer.levelConfidence;
    result.confidence = tempoProbability(evidence);
    result.confidenceEvidence.assign(evidence.begin(), evidence.end());
    for (const LevelCandidate& c : answer.levels)
      result.levelsWeighed.push_back(
          {c.estimate.bpm, c.probability, {c.features.begin(), c.features.end()}});
  } else {
    result.confidence = confidence(winner.raw, mean, answer.rival);
  }
  result.alternatives = alternatives(answer.finals, winner.bpm);
  result.alternativeGrids =
      alternativeGrids(answer.finals, winner.bpm, low, fps, static_cast<double>(stretch.start));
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
  if (std::string rule = rangeRuleBroken(request.range); !rule.empty())
    return fail(Failure::TempoRange, std::move(rule));
  ExcerptReader reader(request.sampleRate);
  if (!reader.ok()) return fail(reader.failure());
  const std::size_t count = request.samples.size();
  if (count > MAX_INPUT_SAMPLES ||
      static_cast<double>(count) / request.sampleRate > MAX_INPUT_SECONDS)
    return fail(Failure::TooLong);
  reader.add(request.samples);
  if (!reader.ok()) return fail(reader.failure());
  // The request's settings travel on the excerpt: a new one is copied here.
  Excerpt excerpt = reader.finish(request.duration);
  excerpt.range = request.range;
  excerpt.threads = request.threads;
  excerpt.metricLevel = request.metricLevel;
  return run(excerpt);
}

template <class Input>
Outcome guarded(const Input& input) {
#if defined(__cpp_exceptions)
  try {
    return run(input);
  } catch (const std::bad_alloc&) {
    return fail(Failure::OutOfMemory);
  } catch (const std::exception& e) {
    return fail(Failure::Internal, e.what());
  }
#else
  return run(input);
#endif
}

}  // namespace

std::string failureText(Failure reason, const std::string& detail) {
  const char* text = failureEntry(reason).text;
  return *text != '\0' ? std::string(text) : detail;
}

Outcome analyze(const Request& request) { return guarded(request); }

Outcome analyze(const Excerpt& excerpt) { return guarded(excerpt); }

}  // namespace tovanel
