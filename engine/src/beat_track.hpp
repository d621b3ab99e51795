// The beat tracker for music whose tempo moves: from the answer's single grid, the beats of the
// whole file that best fit its onset envelope while the beat period changes smoothly.
//
// Method: dynamic programming over the envelope's frames with the beat period as state (a
// tempo-state Viterbi pass). A path scores the envelope at each of its beats, pays for every
// change of period from one beat to the next (so the tempo glides rather than jumps) and, far
// more gently, for straying from the single grid's period (so it keeps the metrical level the
// engine chose). The best path is traced back, its beats are placed on the frame of the
// strongest onset and smoothed by a local line through their neighbours, and the bars carry the
// single grid's downbeat.
#pragma once

#include <span>

#include "tovanel/engine.hpp"

namespace tovanel {

struct BeatTrackInput {
  std::span<const float> onsets;  // one value per frame, not yet normalised
  double fps = 0;                 // frames per second
  double origin = 0;              // seconds from the file's start to frame 0's onset
  // The single grid.
  double bpm = 0;
  double beatOffset = 0;
  int downbeat = 0;
  double anchor = 0;  // seconds: where the single grid was measured (the analysed stretch's centre)
  // The analysed stretch's low-band (kick) envelope, normalised, with its own frame rate and
  // origin: a tempo that moves leaves the single grid's downbeat to chance, so the bars of the
  // tracked beats start on the beat of four with the most of it.
  std::span<const float> low;
  double lowOrigin = 0;
};

BeatMap trackBeats(const BeatTrackInput& input);

}  // namespace tovanel
