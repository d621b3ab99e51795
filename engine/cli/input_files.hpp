// The files a run analyses: the paths given, with folders walked when asked.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovanel::cli {

struct InputFile {
  std::string path;
  std::string error;  // set when the entry cannot be analysed at all (an unreadable folder)
};

struct InputList {
  std::vector<InputFile> files;    // in the order given; each folder's entries sorted by name
  std::vector<std::string> notes;  // for standard error: folders that held no audio file
  std::string usageError;          // a folder given without recursion
};

// True for the names of the one list of audio extensions (walk/audio_walk.hpp), in any case.
bool hasAudioExtension(std::string_view name);

// Every path given is kept, whatever its name (a file named on the command line is always
// tried). With `recursive`, a folder is replaced by the audio files below it, by the walk the
// window's crate uses too (walk/audio_walk.hpp); a link back up the tree is noted. Without it, a
// folder is a usage error.
InputList collectInputs(std::span<const std::string> paths, bool recursive);

}  // namespace tovanel::cli
