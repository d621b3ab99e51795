// Onset strength envelopes of the analysed stretch, and their local normalisation.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include "parallel.hpp"

namespace tovanel {

struct OnsetEnvelope {
  std::vector<float> odf;  // full-band flux, one value per frame
  std::vector<float> low;  // flux of the bands centred below 220 Hz (the kick drum)
  std::vector<float> mid;  // flux of the bands centred from 500 Hz to 4 kHz (snare and clap)
  double fps = 0;          // frames per second
  float peak = 0;          // largest absolute sample of the signal
};

OnsetEnvelope onsetEnvelope(std::span<const float> x, double sr);

// Fills `out` with the samples first, first + 1, ... of the signal.
using SampleSource = std::function<void(std::size_t first, std::span<float> out)>;

// The same envelopes over a signal of `length` samples that is produced piecewise, so a
// resampled stretch never has to be held in full: alone each sample once, with helpers (then
// `source` is called from several threads at once) a few samples twice.
OnsetEnvelope onsetEnvelope(std::size_t length, const SampleSource& source, double sr,
                            Workers& workers = Workers::serial());

// Subtract a moving average of about one second, clip below zero, scale to unit RMS.
std::vector<float> normalize(std::span<const float> e, double fps);

}  // namespace tovanel
