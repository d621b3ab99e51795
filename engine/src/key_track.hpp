// A coarse pitch-class profile of a whole signal, kept as it streams: what tells where its key
// changes, at a small cost beside the resampling.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "chroma.hpp"
#include "decimate.hpp"

namespace tovanel {

// One profile per frame of KEY_FFT_N samples at KEY_SR, the frames end to end (not overlapping).
inline constexpr double KEY_TRACK_FRAME_SECONDS = KEY_FFT_N / KEY_SR;  // 1.49 s

class KeyTrack {
 public:
  KeyTrack();
  // The next samples of the signal at the working rate.
  void push(std::span<const float> x);
  // The profiles of every whole frame, retuned by the whole signal's tuning; an unfinished last
  // frame is left out.
  std::vector<std::array<float, 12>> finish();

 private:
  HalfBandDecimator first_, second_;
  std::vector<float> mid_, frame_;
  ChromaFrames chroma_;
};

}  // namespace tovanel
