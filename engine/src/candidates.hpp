// Candidate tempos: autocorrelation peaks, their metric levels, and whole-bar loop tempos.
#pragma once

#include <span>
#include <vector>

namespace tovanel {

struct LoopCandidate {
  double bpm = 0;
  int beats = 0;  // a multiple of 4
};

// At most 10 tempos, strongest periodicity first.
std::vector<double> acfCandidates(std::span<const float> odf, double fps);

// Each tempo at every metric level within range, dropping levels within 1% of one already listed.
std::vector<double> expandOctaves(std::span<const double> bpms);

// Tempos at which a file of `duration` seconds holds whole four-beat bars, slowest first.
std::vector<LoopCandidate> loopCandidates(double duration);

}  // namespace tovanel
