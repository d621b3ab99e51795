// Onset strength envelopes of the analysed stretch, and their local normalisation.
#pragma once

#include <span>
#include <vector>

namespace tovanel {

struct OnsetEnvelope {
  std::vector<float> odf;  // full-band flux, one value per frame
  std::vector<float> low;  // flux of the bands centred below 220 Hz (the kick drum)
  double fps = 0;          // frames per second
};

OnsetEnvelope onsetEnvelope(std::span<const float> x, double sr);

// Subtract a moving average of about one second, clip below zero, scale to unit RMS.
std::vector<float> normalize(std::span<const float> e, double fps);

}  // namespace tovanel
