#include "export_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "text.hpp"

namespace tovanel::cli {

namespace {

std::string joined(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + '/' + name;
}

// Writes all of `bytes` to `fd`; false on an error (errno set).
bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string ExportFolder::prepare() const {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return printable(dir_) + ": " + ec.message();
  if (!std::filesystem::is_directory(dir_, ec)) return printable(dir_) + ": not a folder";
  return {};
}

std::string ExportFolder::stemFor(const std::string& audioPath) {
  std::string name = audioPath.substr(audioPath.find_last_of('/') + 1);
  if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
    name.erase(dot);
  // A name of dots alone would read as this folder or the one above once joined.
  if (name.find_first_not_of('.') == std::string::npos) name = "audio" + name;
  std::string stem = name;
  for (int n = 2; used_.count(stem); ++n) stem = name + " (" + std::to_string(n) + ")";
  used_.insert(stem);
  return stem;
}

bool ExportFolder::blocked(const std::string& name) const {
  struct stat st {};
  return !force_ && ::lstat(joined(dir_, name).c_str(), &st) == 0;
}

std::string ExportFolder::write(const std::string& name, const std::string& bytes) const {
  const std::string path = joined(dir_, name);
  const std::string shown = printable(path);
  if (!force_) {
    // O_EXCL: a file, a link or anything else already there is left alone.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
      return errno == EEXIST ? shown + " exists (--force replaces it)"
                             : shown + ": " + std::strerror(errno);
    const bool ok = writeAll(fd, bytes);
    const int saved = errno;
    if (::close(fd) != 0 || !ok) {
      ::unlink(path.c_str());
      return shown + ": " + std::strerror(ok ? errno : saved);
    }
    return {};
  }
  // A copy beside it, renamed over the old file (or a link of that name, never its target).
  std::string temp = joined(dir_, "." + name + ".XXXXXX");
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return shown + ": " + std::strerror(errno);
  ::fchmod(fd, 0644);
  const bool ok = writeAll(fd, bytes);
  const int saved = errno;
  if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = ok ? errno : saved;
    ::unlink(temp.c_str());
    return shown + ": " + std::strerror(e);
  }
  return {};
}

}  // namespace tovanel::cli
