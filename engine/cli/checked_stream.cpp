#include "checked_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tovanel::cli {
namespace {

constexpr std::size_t kMoveChunk = std::size_t{1} << 20;

}  // namespace

std::string writeErrorText(int err) {
  switch (err) {
    case ENOSPC:
      return "no space left on the device";
    case EDQUOT:
      return "disk quota exceeded";
    case EFBIG:
      return "the file would grow past the largest size allowed";
    case EIO:
      return "input/output error on the device";
    default: {
      std::string text = std::strerror(err);
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] + 32);
      return text;
    }
  }
}

CheckedStream::CheckedStream(const std::string& path)
    : path_(path), fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
  if (fd_ < 0) error_ = errno;
}

CheckedStream::~CheckedStream() {
  if (fd_ >= 0) ::close(fd_);
}

bool CheckedStream::readAt(long offset, char* data, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd_, data + got, size - got, offset + static_cast<long>(got));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error_ == 0) error_ = errno;
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool CheckedStream::writeAt(long offset, const char* data, std::size_t size) {
  if (error_ != 0) return false;
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    if (n == 0) {
      error_ = ENOSPC;  // a write that makes no progress: nothing more will fit
      return false;
    }
    data += n;
    offset += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

TagLib::ByteVector CheckedStream::readBlock(unsigned long length) {
  // No more than the file holds: a damaged size field must not become a huge allocation.
  length = std::min<unsigned long>(
      length, static_cast<unsigned long>(std::max(0L, this->length() - position_)));
  if (fd_ < 0 || length == 0) return {};
  TagLib::ByteVector data(static_cast<unsigned int>(length), 0);
  std::size_t got = 0;
  readAt(position_, data.data(), length, got);
  data.resize(static_cast<unsigned int>(got));
  position_ += static_cast<long>(got);
  return data;
}

void CheckedStream::writeBlock(const TagLib::ByteVector& data) {
  if (fd_ < 0) return;
  if (writeAt(position_, data.data(), data.size())) position_ += static_cast<long>(data.size());
}

bool CheckedStream::moveTail(long from, long to) {
  const long end = length();
  if (end < 0 || from >= end || from == to) return error_ == 0;
  std::vector<char> buffer(kMoveChunk);
  std::size_t got = 0;
  if (to > from) {
    // Growing: from the end backwards, so that nothing is overwritten before it is read.
    for (long chunkEnd = end; chunkEnd > from;) {
      const long chunkStart = std::max(from, chunkEnd - static_cast<long>(kMoveChunk));
      const auto size = static_cast<std::size_t>(chunkEnd - chunkStart);
      if (!readAt(chunkStart, buffer.data(), size, got) || got != size) return false;
      if (!writeAt(chunkStart + (to - from), buffer.data(), size)) return false;
      chunkEnd = chunkStart;
    }
    return true;
  }
  for (long chunkStart = from; chunkStart < end;) {
    const auto size = static_cast<std::size_t>(std::min<long>(kMoveChunk, end - chunkStart));
    if (!readAt(chunkStart, buffer.data(), size, got) || got != size) return false;
    if (!writeAt(chunkStart - (from - to), buffer.data(), size)) return false;
    chunkStart += static_cast<long>(size);
  }
  return true;
}

void CheckedStream::insert(const TagLib::ByteVector& data, unsigned long start,
                           unsigned long replace) {
  if (fd_ < 0 || error_ != 0) return;
  const long at = static_cast<long>(start);
  const long size = static_cast<long>(data.size());
  const long replaced = static_cast<long>(replace);
  if (size > replaced) {
    if (!moveTail(at + replaced, at + size)) return;
  } else if (size < replaced) {
    const long end = length();
    if (!moveTail(at + replaced, at + size)) return;
    truncate(end - (replaced - size));
    if (error_ != 0) return;
  }
  if (writeAt(at, data.data(), data.size())) position_ = at + size;
}

void CheckedStream::removeBlock(unsigned long start, unsigned long length) {
  if (fd_ < 0 || error_ != 0 || length == 0) return;
  const long end = this->length();
  const long at = static_cast<long>(start);
  const long removed = std::min(static_cast<long>(length), end - at);
  if (removed <= 0) return;
  if (!moveTail(at + removed, at)) return;
  truncate(end - removed);
}

void CheckedStream::seek(long offset, Position p) {
  if (fd_ < 0) return;
  switch (p) {
    case Beginning:
      position_ = offset;
      break;
    case Current:
      position_ += offset;
      break;
    case End:
      position_ = length() + offset;
      break;
  }
  position_ = std::max(position_, 0L);
}

long CheckedStream::length() {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return 0;
  return static_cast<long>(info.st_size);
}

void CheckedStream::truncate(long length) {
  if (fd_ < 0 || error_ != 0) return;
  while (::ftruncate(fd_, length) != 0) {
    if (errno == EINTR) continue;
    error_ = errno;
    return;
  }
}

}  // namespace tovanel::cli
