#include "input_files.hpp"

#include <sys/stat.h>

#include <utility>

#include "audio_walk.hpp"
#include "text.hpp"

namespace tovanel::cli {
bool hasAudioExtension(std::string_view name) { return walk::hasAudioExtension(name); }

InputList collectInputs(std::span<const std::string> paths, bool recursive) {
  InputList list;
  walk::Walker walker;
  for (const std::string& path : paths) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      list.files.push_back({path, {}});
      continue;
    }
    if (!recursive) {
      list.usageError = printable(path);
      list.usageError.insert(0, 1, '\'');
      list.usageError += "' is a folder: add -r to analyse the audio files in it";
      return list;
    }
    if (walker.walked(path)) continue;  // named twice
    walk::Walked walked;
    walker.walk(path, walked);
    for (walk::Found& found : walked.files)
      list.files.push_back({std::move(found.path), std::move(found.error)});
    for (const std::string& loop : walked.loops) {
      // Appended, not concatenated from a literal: GCC 12 misreads that form as an overlap.
      std::string note(1, '\'');
      note += printable(loop);
      note += "' leads back to a folder above it: walked once";
      list.notes.push_back(std::move(note));
    }
    if (walked.files.empty()) list.notes.push_back("no audio files in '" + printable(path) + "'");
  }
  return list;
}

}  // namespace tovanel::cli
