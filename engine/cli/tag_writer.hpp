// --write-tags: the detected tempo (and key) written into an analysed file with TagLib.
#pragma once

#include <string>

#include "audio_file.hpp"
#include "tovanel/engine.hpp"

namespace tovanel::cli {

enum class TagStatus { Written, WouldWrite, Skipped, Failed };

struct TagOutcome {
  TagStatus status = TagStatus::Skipped;
  std::string message;  // the fields written ("TBPM 128"), or why nothing was
};

// Sets the tempo fields of `path` and leaves every other tag and the audio as they were. The
// file is replaced atomically (see rewriteThroughCopy). With `dryRun` nothing is touched and
// the outcome says what would be written.
TagOutcome writeTags(const std::string& path, Container container, const Result& result,
                     bool dryRun);

}  // namespace tovanel::cli
