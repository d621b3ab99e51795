// A TagLib stream over a file descriptor that remembers its first failed write. TagLib's own
// file stream drops write errors: on a full disk a save "succeeds" and leaves a short file.
#pragma once

#include <taglib/tiostream.h>

#include <string>

namespace tovanel::cli {

class CheckedStream : public TagLib::IOStream {
 public:
  // Opens `path` for reading and writing; isOpen() says whether that worked.
  explicit CheckedStream(const std::string& path);
  ~CheckedStream() override;
  CheckedStream(const CheckedStream&) = delete;
  CheckedStream& operator=(const CheckedStream&) = delete;

  // The errno of the first read, write or truncation that failed, or 0. Once a write has failed
  // the file's contents are unknown, and further changes are refused.
  int error() const { return error_; }

  TagLib::FileName name() const override { return path_.c_str(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override;
  void insert(const TagLib::ByteVector& data, unsigned long start = 0,
              unsigned long replace = 0) override;
  void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
  bool readOnly() const override { return false; }
  bool isOpen() const override { return fd_ >= 0; }
  void seek(long offset, Position p = Beginning) override;
  void clear() override {}
  long tell() const override { return position_; }
  long length() override;
  void truncate(long length) override;

 private:
  bool readAt(long offset, char* data, std::size_t size, std::size_t& got);
  bool writeAt(long offset, const char* data, std::size_t size);
  // Moves the bytes from `from` to the end of the file to start at `to`.
  bool moveTail(long from, long to);

  std::string path_;
  int fd_ = -1;
  long position_ = 0;
  int error_ = 0;
};

// "no space left on the device", "disk quota exceeded", or the system's text, lowercase.
std::string writeErrorText(int err);

}  // namespace tovanel::cli
