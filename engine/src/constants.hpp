// Fixed values shared by the stages of the tempo analysis.
#pragma once

#include <array>
#include <cmath>

namespace tovanel {

inline constexpr double SR = 22050;  // working rate: onsets live below 11 kHz
inline constexpr int FFT_N = 1024;
inline constexpr int HOP = 256;
inline constexpr double BPM_MIN = 40;
inline constexpr double BPM_MAX = 250;
inline constexpr double MAX_ANALYSIS = 300;  // seconds
inline constexpr double LOOP_MAX_DUR = 90;   // seconds
inline constexpr double LOOP_LEVEL_MIN = 0.7;
// Ratios between beat, half beat, triplet and bar, in the order they are tried.
inline constexpr std::array<double, 7> LEVELS = {1, 0.5, 2, 2.0 / 3, 1.5, 1.0 / 3, 3};

// Nearest whole number with halves upward (the rounding of the reference arithmetic).
inline double roundHalfUp(double x) { return std::floor(x + 0.5); }

inline bool inTempoRange(double bpm) { return bpm >= BPM_MIN && bpm <= BPM_MAX; }

}  // namespace tovanel
