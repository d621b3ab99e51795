// Finishing the result: rival, confidence, alternatives, downbeat and beat offset.
#pragma once

#include <span>
#include <vector>

#include "grid.hpp"
#include "tovanel/engine.hpp"

namespace tovanel {

// Raw score of the strongest finalist more than 3% away from the winner, or 0.
double rivalRaw(std::span<const TempoEstimate> finals, double winnerBpm);

double clamp01(double x);
double confidence(double winnerRaw, double mean, double rival);

// Up to three finalists more than 2% from the winner, strongest first, rounded to 0.01 BPM.
std::vector<double> alternatives(std::span<const TempoEstimate> finals, double winnerBpm);

// The grid of each alternative, in the order of `alternatives`: each finalist's own tempo and
// phase, placed and barred as the answer's grid is.
std::vector<Grid> alternativeGrids(std::span<const TempoEstimate> finals, double winnerBpm,
                                   std::span<const float> low, double fps, double startSample);

// How many beats of a grid at `fasterBpm` one beat at `slowerBpm` spans when it is their half
// or third (within 2 %), else 1.
int sharedBeats(double fasterBpm, double slowerBpm);

// The phase of a grid that spans `span` beats of a faster one: of the faster grid's beats
// within one of its own, the one with the most low-band strength (the kick) begins it, as a
// bar begins on its strongest beat. A span of 1 keeps `phase`.
double lowEndPhase(std::span<const float> low, double fps, double bpm, double phase, int span);

// The beat class (0..3) with the most low-band onset strength.
int findDownbeat(std::span<const float> low, double fps, double bpm, double phase);

// Seconds from the start of the file to one beat of the grid, corrected for analysis latency.
double beatOffset(double startSample, double phase, double fps);

}  // namespace tovanel
