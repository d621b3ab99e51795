// Where --export puts its files: in the folder asked for, each named after its audio file, and
// never over a file that is there unless the user said --force.
#pragma once

#include <set>
#include <string>

namespace tovanel::cli {

class ExportFolder {
 public:
  ExportFolder(std::string dir, bool force) : dir_(std::move(dir)), force_(force) {}

  // Creates the folder if it is missing; an error text, or empty.
  std::string prepare() const;

  // The name the exports of `audioPath` share: its file name without the last extension, the
  // folders and anything that could lead out of the export folder left behind; a second file of
  // the same name in one run gets " (2)", and so on.
  std::string stemFor(const std::string& audioPath);

  // Writes `bytes` to the file `name` (one path component) in the folder: as a new file, or with
  // --force in place of the old one through a copy renamed over it. An error text, or empty.
  std::string write(const std::string& name, const std::string& bytes) const;

  // Whether `name` is already in the folder (and --force was not given).
  bool blocked(const std::string& name) const;

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  bool force_;
  std::set<std::string> used_;
};

}  // namespace tovanel::cli
