#include "input_files.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "text.hpp"

namespace tovanel::cli {
namespace {

constexpr std::string_view kAudioExtensions[] = {".wav", ".wave", ".aif",  ".aiff", ".flac",
                                                 ".ogg", ".oga",  ".opus", ".mp3",  ".m4a"};

using FolderId = std::pair<dev_t, ino_t>;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

struct Walker {
  InputList& list;
  std::set<FolderId> visited;

  // Adds the audio files under `folder`; returns how many it found.
  std::size_t walk(const std::string& folder, const struct stat& info) {
    if (!visited.insert({info.st_dev, info.st_ino}).second) return 0;  // seen: a loop or a twin
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) {
      list.files.push_back(
          {folder, std::string("Could not read this folder: ") + std::strerror(errno)});
      return 0;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);  // hidden, ".", ".."
    }
    dir.reset();
    std::sort(names.begin(), names.end());

    std::size_t found = 0;
    for (const std::string& name : names) {
      const std::string path = joinPath(folder, name);
      struct stat entry {};
      if (::stat(path.c_str(), &entry) != 0) {
        // A broken link with an audio name is reported by the decoder, not lost.
        if (hasAudioExtension(name)) {
          list.files.push_back({path, {}});
          ++found;
        }
      } else if (S_ISDIR(entry.st_mode)) {
        found += walk(path, entry);
      } else if (S_ISREG(entry.st_mode) && hasAudioExtension(name)) {
        list.files.push_back({path, {}});
        ++found;
      }
    }
    return found;
  }
};

}  // namespace

bool hasAudioExtension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(name.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return std::find(std::begin(kAudioExtensions), std::end(kAudioExtensions), extension) !=
         std::end(kAudioExtensions);
}

InputList collectInputs(std::span<const std::string> paths, bool recursive) {
  InputList list;
  Walker walker{list, {}};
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
    if (walker.visited.contains({info.st_dev, info.st_ino})) continue;  // named twice
    const std::size_t before = list.files.size();
    if (walker.walk(path, info) == 0 && list.files.size() == before) {
      list.notes.push_back("no audio files in '" + printable(path) + "'");
    }
  }
  return list;
}

}  // namespace tovanel::cli
