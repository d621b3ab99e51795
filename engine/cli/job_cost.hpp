// A rough cost for each file, so the longest start first and no long file runs alone at the end.
#pragma once

#include <string>

namespace tovanel::cli {

// The file's length in seconds of audio, guessed from its size and its name's extension
// (uncompressed, lossless or lossy bytes per second); 0 when it cannot be read.
double estimatedSeconds(const std::string& path);

}  // namespace tovanel::cli
