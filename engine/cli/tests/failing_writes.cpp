#include "failing_writes.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "safe_rewrite.hpp"

namespace {

// The size no copy may grow past, or -1.
std::atomic<long long> gLimit{-1};

bool isCopy(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  const std::string path(target, static_cast<std::size_t>(n));
  return tovanel::cli::isRewriteCopyName(path.substr(path.rfind('/') + 1));
}

// How many of `size` bytes may go into `fd` at `offset`: all of them for other files.
std::size_t allowed(int fd, long long offset, std::size_t size) {
  const long long limit = gLimit.load();
  if (limit < 0 || !isCopy(fd)) return size;
  return static_cast<std::size_t>(
      std::max(0LL, std::min(limit - offset, static_cast<long long>(size))));
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace tovanel::cli {

void failCopyWritesPast(long long bytes) { gLimit = bytes; }

}  // namespace tovanel::cli

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
  const std::size_t n = allowed(fd, ::lseek(fd, 0, SEEK_CUR), size);
  if (n == 0 && size > 0) {
    errno = ENOSPC;
    return -1;
  }
  return next(fd, data, n);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static const auto next = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  const std::size_t n = allowed(fd, offset, size);
  if (n == 0 && size > 0) {
    errno = ENOSPC;
    return -1;
  }
  return next(fd, data, n, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  return pwrite(fd, data, size, offset);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static const auto next = real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  const int fd = ::fileno(stream);
  if (size == 0) return next(data, size, count, stream);
  const std::size_t items = allowed(fd, std::ftell(stream), size * count) / size;
  if (items < count) errno = ENOSPC;
  return items > 0 ? next(data, size, items, stream) : 0;
}

}  // extern "C"
