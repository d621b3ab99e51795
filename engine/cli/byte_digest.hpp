// A digest of the bytes a decoder reads as audio, for telling whether a rewrite kept them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tovanel::cli {

// How much of a file a digest reads at a time.
inline constexpr std::size_t kDigestChunk = std::size_t{1} << 20;

// FNV-1a over 64 bits: a changed, missing or moved byte changes it.
class ByteDigest {
 public:
  void add(std::span<const unsigned char> bytes) {
    for (const unsigned char b : bytes) value_ = (value_ ^ b) * 0x100000001b3ull;
    length_ += bytes.size();
  }
  std::uint64_t value() const { return value_ ^ (length_ * 0x9e3779b97f4a7c15ull); }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ull;
  std::uint64_t length_ = 0;
};

}  // namespace tovanel::cli
