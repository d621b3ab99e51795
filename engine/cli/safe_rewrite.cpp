#include "safe_rewrite.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "checked_stream.hpp"

namespace tovanel::cli {
namespace {

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::string_view kCopyPrefix = ".tovanel-tags-";

std::string systemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

std::string writeError(const char* what) {
  return std::string(what) + ": " + writeErrorText(errno);
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;  // no progress: nothing more fits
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
      return writeError("Could not write the copy");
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

// Removes the copies that killed runs left in the folder `dir` names.
void removeLeftovers(int dir) {
  const int scan = ::dup(dir);  // closedir closes the descriptor it was given
  if (scan < 0) return;
  struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  const std::unique_ptr<DIR, DirCloser> entries(::fdopendir(scan));
  if (!entries) {
    ::close(scan);
    return;
  }
  while (const dirent* entry = ::readdir(entries.get())) {
    if (!isRewriteCopyName(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
      ::unlinkat(dir, entry->d_name, 0);
  }
}

// Held for the whole of a rewrite: a shared lock on the folder, so that any number of rewrites
// (threads or processes) go on side by side while none can take the folder exclusively. Only
// with the folder to itself does one remove leftover copies, which then cannot be anyone's work
// in progress: a lock dies with its process. A folder that cannot be locked (read permission
// missing, a network file system without locks) is written in, and not swept.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) return;
    if (!alreadySwept(folder) && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      removeLeftovers(fd_);
      markSwept(folder);
    }
    // Taken while the exclusive lock is still held, so no copy appears before the sweep is done.
    if (::flock(fd_, LOCK_SH) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  // Each folder is swept once a run, not once a file: a folder of thousands is read once.
  static std::mutex& sweptMutex() {
    static std::mutex m;
    return m;
  }
  static std::set<std::string>& swept() {
    static std::set<std::string> folders;
    return folders;
  }
  static bool alreadySwept(const std::string& folder) {
    const std::lock_guard lock(sweptMutex());
    return swept().count(folder) != 0;
  }
  static void markSwept(const std::string& folder) {
    const std::lock_guard lock(sweptMutex());
    swept().insert(folder);
  }

  int fd_;
};

}  // namespace

bool isRewriteCopyName(std::string_view name) {
  if (name.size() != kCopyPrefix.size() + 6 || !name.starts_with(kCopyPrefix)) return false;
  for (const char c : name.substr(kCopyPrefix.size())) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

std::string rewriteThroughCopy(
    const std::string& path, const std::function<std::string(const std::string& copy)>& edit,
    const std::function<std::string(const std::string& original, const std::string& copy)>& check) {
  const std::string target = resolved(path);
  FdCloser source{::open(target.c_str(), O_RDONLY | O_CLOEXEC)};
  if (source.fd < 0) return systemError("Could not open the file");
  struct stat original {};
  if (::fstat(source.fd, &original) != 0) return systemError("Could not read the file");
  if (!S_ISREG(original.st_mode)) return "Not a regular file";
  // The write bits are the user's word on the file, whoever runs this (root included).
  if ((original.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
    return "File is read-only";

  const FolderLock folderLock(folderOf(target));
  std::string copy = folderOf(target) + "/" + std::string(kCopyPrefix) + "XXXXXX";
  FdCloser dest{::mkostemp(copy.data(), O_CLOEXEC)};
  if (dest.fd < 0) return writeError("Could not write next to the file");
  const auto fail = [&](std::string message) {
    ::unlink(copy.c_str());
    return message;
  };

  if (std::string error = copyBytes(source.fd, dest.fd); !error.empty()) return fail(error);
  struct stat copied {};
  if (::fstat(dest.fd, &copied) != 0 || copied.st_size != original.st_size)
    return fail("Could not write the copy: it came out shorter than the file");
  if (std::string error = edit(copy); !error.empty()) return fail(error);
  // Blocks a file system only allocates now (delayed allocation, quotas, network disks) fail here.
  if (::fsync(dest.fd) != 0) return fail(writeError("Could not write the copy"));
  if (check) {
    if (std::string error = check(target, copy); !error.empty()) return fail(error);
  }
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
