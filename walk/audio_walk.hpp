// Which files a folder gives to analyse: one rule for the window's crate and for tovanel-bpm -r.
//
// Audio files are told by their extension, from one list (what the window's card takes and the
// command line decodes), in any letter case. Each folder's entries are taken in byte order of
// their names, a folder finished before the next name; hidden entries (a leading dot) are passed
// over; symbolic links to files are followed; links to folders are followed too, but every folder
// is walked once, and a link back up the tree is reported and walked no further. Folders are
// opened relative to their parent, so a tree deeper than the longest path the system names is
// still walked whole.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovanel::walk {

inline constexpr std::string_view kAudioExtensions[] = {".wav", ".wave", ".aif",  ".aiff", ".flac",
                                                        ".ogg", ".oga",  ".opus", ".mp3",  ".m4a"};

// True when `name` ends in one of kAudioExtensions, in any case.
bool hasAudioExtension(std::string_view name);

struct Found {
  std::string path;
  std::string error;  // set when the entry cannot be analysed at all (an unreadable folder)
};

struct Walked {
  std::vector<Found> files;
  std::vector<std::string> loops;  // links that lead back to a folder above them
  std::size_t leftOut = 0;         // audio files past the limit, not taken
};

class Walker {
 public:
  // At most `limit` files are taken over all the walks of this walker.
  explicit Walker(std::size_t limit = std::numeric_limits<std::size_t>::max()) : limit_(limit) {}

  // Adds the audio files under the folder `path` to `out`; returns how many entries it added.
  // A folder this walker has walked already adds nothing.
  std::size_t walk(const std::string& path, Walked& out);

  // True when the folder `path` was walked by this walker.
  bool walked(const std::string& path) const;

  // The files taken so far by all walks, against the limit.
  std::size_t taken() const { return taken_; }
  // Counts a file taken by its caller (one named directly) against the limit.
  bool take();

 private:
  using FolderId = std::pair<dev_t, ino_t>;
  std::size_t walkOpen(int fd, const std::string& path, Walked& out);
  void add(Walked& out, std::string path, std::string error = {});

  std::set<FolderId> visited_;
  std::vector<FolderId> above_;  // the folders of the walk in progress, outermost first
  std::size_t limit_;
  std::size_t taken_ = 0;
};

}  // namespace tovanel::walk
