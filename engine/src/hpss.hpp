// The harmonic part of a signal at the key analysis rate, apart from its percussive part.
#pragma once

#include <span>
#include <vector>

namespace tovanel {

inline constexpr int HPSS_N = 256;  // 46 ms at KEY_SR: shorter than the gap between beats
inline constexpr int HPSS_HOP = HPSS_N / 2;
inline constexpr int HPSS_TIME = 17;  // frames (0.39 s) a sustained note must outlast
inline constexpr int HPSS_FREQ = 17;  // bins (370 Hz) a struck sound spreads over

// out[i] = the median of in[i - width / 2 .. i + width / 2], the window cut at the ends.
// `width` is odd; in and out have the same size and do not overlap.
void movingMedian(std::span<const float> in, int width, std::span<float> out);

// Median filtering of the short-time spectrum (Fitzgerald, 2010): what stays at one frequency
// over time is harmonic, what spreads over frequencies in one instant is percussive. Each bin
// keeps the share H^2 / (H^2 + P^2) of its value, H and P being the medians across time and
// across frequency, and the result is put back together by overlap-add of sine windows, which
// returns the signal unchanged where everything is harmonic. Only the band the key reads (up to
// KEY_F_MAX) is kept. The result is as long as x.
std::vector<float> harmonicPart(std::span<const float> x);

}  // namespace tovanel
