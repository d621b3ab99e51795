#include "audio_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tovanel::walk {
namespace {

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + '/' + name;
}

std::string folderError(int error) {
  return std::string("Could not read this folder: ") + std::strerror(error);
}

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

bool Walker::take() {
  if (taken_ >= limit_) return false;
  ++taken_;
  return true;
}

void Walker::add(Walked& out, std::string path, std::string error) {
  if (!take()) {
    ++out.leftOut;
    return;
  }
  out.files.push_back({std::move(path), std::move(error)});
}

bool Walker::walked(const std::string& path) const {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && visited_.contains({info.st_dev, info.st_ino});
}

std::size_t Walker::walk(const std::string& path, Walked& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    const std::size_t before = out.files.size();
    add(out, path, folderError(errno));
    return out.files.size() - before;
  }
  return walkOpen(fd, path, out);
}

// Takes ownership of `fd`, an open folder; every entry below is reached relative to it.
std::size_t Walker::walkOpen(int fd, const std::string& path, Walked& out) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return 0;
  }
  const FolderId id{info.st_dev, info.st_ino};
  if (std::find(above_.begin(), above_.end(), id) != above_.end()) {
    out.loops.push_back(path);
    ::close(fd);
    return 0;
  }
  if (!visited_.insert(id).second) {  // a twin reached through another link: walked once
    ::close(fd);
    return 0;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    const int error = errno;
    ::close(fd);
    const std::size_t before = out.files.size();
    add(out, path, folderError(error));
    return out.files.size() - before;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);  // hidden, ".", ".."
  }
  std::sort(names.begin(), names.end());

  above_.push_back(id);
  const int at = ::dirfd(dir);
  const std::size_t before = out.files.size();
  for (const std::string& name : names) {
    struct stat entry {};
    if (::fstatat(at, name.c_str(), &entry, 0) != 0) {
      // A broken link with an audio name is reported by the decoder, not lost.
      if (hasAudioExtension(name)) add(out, joinPath(path, name));
    } else if (S_ISDIR(entry.st_mode)) {
      const int child = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (child < 0) {
        add(out, joinPath(path, name), folderError(errno));
      } else {
        walkOpen(child, joinPath(path, name), out);
      }
    } else if (S_ISREG(entry.st_mode) && hasAudioExtension(name)) {
      add(out, joinPath(path, name));
    }
  }
  above_.pop_back();
  ::closedir(dir);
  return out.files.size() - before;
}

}  // namespace tovanel::walk
