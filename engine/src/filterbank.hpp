// Triangular bands spaced logarithmically over the bins of one spectrum.
#pragma once

#include <vector>

namespace tovanel {

struct BandFilter {
  int start = 0;         // first bin covered
  std::vector<float> w;  // weights of bins start, start + 1, ...
  double hz = 0;         // centre frequency
};

// The kept centre bins: one per step of 2^(1/perOctave) from fMin to fMax, repeats dropped.
std::vector<int> filterbankCentres(int fftN, double sr, int perOctave, double fMin, double fMax);

std::vector<BandFilter> logFilterbank(int fftN, double sr, int perOctave, double fMin, double fMax);

}  // namespace tovanel
