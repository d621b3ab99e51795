#include "given_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "audio_walk.hpp"

namespace tovanel {
namespace {

Grant grantOf(std::string path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {std::move(path), std::nullopt, errno};
  return {std::move(path), identityOf(info), 0};
}

}  // namespace

GivenFiles collectGiven(const std::vector<std::string>& paths, std::size_t room) {
  GivenFiles given;
  walk::Walker walker(room);
  for (const std::string& path : paths) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      if (walker.take())
        given.files.push_back(grantOf(path));
      else
        ++given.leftOut;
      continue;
    }
    if (walker.walked(path)) continue;  // named twice
    walk::Walked walked;
    walker.walk(path, walked);
    bool any = false;
    for (walk::Found& found : walked.files) {
      if (!found.error.empty()) {
        given.unreadable.push_back(found.path);
        continue;
      }
      given.files.push_back(grantOf(std::move(found.path)));
      any = true;
    }
    for (std::string& loop : walked.loops) given.loops.push_back(std::move(loop));
    given.leftOut += walked.leftOut;
    if (!any && walked.leftOut == 0 && walked.files.empty()) given.emptyFolders.push_back(path);
  }
  return given;
}

}  // namespace tovanel
