// "Export…" from the window: a file's beats (or a crate's, for the collection) in the formats
// tovanel-bpm --export writes, by the same writers. Only in a build with the engine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "page_requests.h"

namespace tovanel {

struct BeatExportFile {
  BeatValues values;
  std::optional<int> tonic;  // pitch class, C = 0; none for no clear key
  bool minor = false;
  std::string name;  // as the track is listed
  std::string path;  // the granted file's, for the collection's Location
};

// The bytes of the one file `format` makes: the first file's map, or all of them in one collection.
std::string beatExportBytes(BeatFormat format, const std::vector<BeatExportFile>& files);

}  // namespace tovanel
