// "Write tags" from the crate: the tempo and key the window found, written into the granted file
// by the same rewrite tovanel-bpm --write-tags uses. Only in a build with the engine.
#pragma once

#include <optional>
#include <string>

#include "dropped_files.h"

namespace tovanel {

struct TagRequest {
  Grant grant;  // the file as it was given
  double bpm = 0;
  std::optional<int> tonic;  // pitch class, C = 0; none for no clear key
  bool minor = false;
};

struct TagAnswer {
  std::string status;                    // "written", "skipped" or "failed"
  std::string message;                   // the fields written, or why not
  std::optional<FileIdentity> identity;  // the rewritten file's, to grant it anew
};

// Checks that the file is still the one given, then rewrites it. Runs on a worker thread.
TagAnswer writeTagsFor(const TagRequest& request);

}  // namespace tovanel
