// What a drop or the command line gives the crate: the files named, and the audio files of the
// folders named, walked by the rule tovanel-bpm -r follows. Plain C++ without windowing: it runs
// on a worker thread, so a large or slow folder never holds up the window.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dropped_files.h"

namespace tovanel {

struct GivenFiles {
  std::vector<Grant> files;               // to grant, in order
  std::vector<std::string> emptyFolders;  // folders named that held no audio file
  std::vector<std::string> unreadable;    // folders that could not be read, with why
  std::vector<std::string> loops;         // links back up a tree, walked once
  std::size_t leftOut = 0;                // audio files past `room`
};

// Files named are always taken (as on the command line, the decoder says what they are); a
// folder gives its audio files. At most `room` files are taken in all.
GivenFiles collectGiven(const std::vector<std::string>& paths, std::size_t room);

}  // namespace tovanel
