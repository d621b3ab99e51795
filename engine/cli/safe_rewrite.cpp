#include "safe_rewrite.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tovanel::cli {
namespace {

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string systemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies every byte of `from` into `to`; an empty string on success.
std::string copyBytes(int from, int to) {
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("Could not read the file");
    }
    if (!writeAll(to, buffer.data(), static_cast<std::size_t>(n)))
      return systemError("Could not write the copy");
  }
}

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a path names, symbolic links resolved, so the rename replaces the file and not a link.
std::string resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

}  // namespace

std::string rewriteThroughCopy(const std::string& path,
                               const std::function<std::string(const std::string& copy)>& edit) {
  const std::string target = resolved(path);
  FdCloser source{::open(target.c_str(), O_RDONLY | O_CLOEXEC)};
  if (source.fd < 0) return systemError("Could not open the file");
  struct stat original {};
  if (::fstat(source.fd, &original) != 0) return systemError("Could not read the file");
  if (!S_ISREG(original.st_mode)) return "Not a regular file";
  // The write bits are the user's word on the file, whoever runs this (root included).
  if ((original.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
    return "File is read-only";

  std::string copy = folderOf(target) + "/.tovanel-tags-XXXXXX";
  FdCloser dest{::mkostemp(copy.data(), O_CLOEXEC)};
  if (dest.fd < 0) return systemError("Could not write next to the file");
  const auto fail = [&](std::string message) {
    ::unlink(copy.c_str());
    return message;
  };

  if (std::string error = copyBytes(source.fd, dest.fd); !error.empty()) return fail(error);
  if (std::string error = edit(copy); !error.empty()) return fail(error);
  if (::fsync(dest.fd) != 0) return fail(systemError("Could not write the copy"));
  // Owner first: changing the owner may clear set-id bits, which the mode then restores.
  if (::fchown(dest.fd, original.st_uid, original.st_gid) != 0 && errno != EPERM)
    return fail(systemError("Could not keep the owner"));
  if (::fchmod(dest.fd, original.st_mode & 07777) != 0)
    return fail(systemError("Could not keep the permissions"));
  if (::rename(copy.c_str(), target.c_str()) != 0)
    return fail(systemError("Could not replace the file"));
  // Make the rename itself durable; a failure here loses nothing already done.
  FdCloser folder{::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (folder.fd >= 0) ::fsync(folder.fd);
  return {};
}

}  // namespace tovanel::cli
