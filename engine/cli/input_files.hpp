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

// True for the names the decoder reads here: .wav .wave .aif .aiff .flac .ogg .oga .opus .mp3 .m4a,
// in any case.
bool hasAudioExtension(std::string_view name);

// Every path given is kept, whatever its name (a file named on the command line is always
// tried). With `recursive`, a folder is replaced by the audio files below it: hidden entries
// and files of other types are passed over, symbolic links are followed, and each folder is
// walked once, so a link back up the tree ends there. Without it, a folder is a usage error.
InputList collectInputs(std::span<const std::string> paths, bool recursive);

}  // namespace tovanel::cli
