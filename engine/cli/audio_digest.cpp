#include "audio_digest.hpp"

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "byte_digest.hpp"
#include "mp4_digest.hpp"

namespace tovanel::cli {
namespace {

constexpr std::size_t kChunk = kDigestChunk;

using Digest = ByteDigest;

bool addRange(Digest& digest, const ReadAt& read, std::int64_t from, std::int64_t to) {
  std::vector<unsigned char> buffer(kChunk);
  for (std::int64_t at = from; at < to;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kChunk, to - at));
    const std::span<unsigned char> part(buffer.data(), n);
    if (!read(at, part)) return false;
    digest.add(part);
    at += static_cast<std::int64_t>(n);
  }
  return true;
}

std::int64_t afterId3v2(const ReadAt& read, std::int64_t size) {
  std::int64_t at = 0;
  std::array<unsigned char, 10> h{};
  while (at + 10 <= size && read(at, h) && std::memcmp(h.data(), "ID3", 3) == 0) {
    at += 10 + ((std::int64_t{h[6]} << 21) | (h[7] << 14) | (h[8] << 7) | h[9]) +
          ((h[5] & 0x10) ? 10 : 0);
  }
  return at;
}

std::optional<std::uint64_t> flacDigest(const ReadAt& read, std::int64_t size) {
  std::int64_t at = afterId3v2(read, size);
  std::array<unsigned char, 4> h{};
  if (!read(at, h) || std::memcmp(h.data(), "fLaC", 4) != 0) return std::nullopt;
  at += 4;
  Digest digest;
  for (bool last = false; !last;) {
    if (!read(at, h)) return std::nullopt;
    last = (h[0] & 0x80) != 0;
    const std::int64_t length = (std::int64_t{h[1]} << 16) | (h[2] << 8) | h[3];
    if ((h[0] & 0x7f) == 0 && !addRange(digest, read, at + 4, at + 4 + length)) return std::nullopt;
    at += 4 + length;
    if (at > size) return std::nullopt;
  }
  std::int64_t end = size;
  std::array<unsigned char, 3> tag{};
  if (end - at >= 128 && read(end - 128, tag) && std::memcmp(tag.data(), "TAG", 3) == 0) end -= 128;
  if (!addRange(digest, read, at, end)) return std::nullopt;
  return digest.value();
}

std::optional<std::uint64_t> oggDigest(const ReadAt& read, std::int64_t size, int headerPackets) {
  Digest digest;
  int packets = 0;  // header packets complete so far
  std::array<unsigned char, 27> h{};
  std::array<unsigned char, 255> lacing{};
  for (std::int64_t at = 0; at < size;) {
    if (!read(at, h) || std::memcmp(h.data(), "OggS", 4) != 0) return std::nullopt;
    const std::size_t segments = h[26];
    const std::span<unsigned char> table(lacing.data(), segments);
    if (!read(at + 27, table)) return std::nullopt;
    std::int64_t body = 0;
    bool audio = packets >= headerPackets;
    for (std::size_t s = 0; s < segments; ++s) {
      body += table[s];
      if (audio || table[s] == 255) continue;
      // The last header packet ends here; audio sharing its page is not expected.
      if (++packets == headerPackets && s + 1 != segments) return std::nullopt;
    }
    const std::int64_t next = at + 27 + static_cast<std::int64_t>(segments) + body;
    if (next > size) return std::nullopt;
    if (audio) {
      // All but the page's number (18-21) and its checksum (22-25).
      digest.add(std::span(h).first(18));
      digest.add(table);
      if (!addRange(digest, read, at + 27 + static_cast<std::int64_t>(segments), next))
        return std::nullopt;
    }
    at = next;
  }
  return packets >= headerPackets ? std::optional(digest.value()) : std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> audioDigest(const ReadAt& read, std::int64_t size,
                                         Container container) {
  switch (container) {
    case Container::Mp3: {
      const std::optional<Mp3Layout> layout = mp3Layout(read, size);
      Digest digest;
      if (!layout || !addRange(digest, read, layout->audioStart, layout->audioEnd))
        return std::nullopt;
      return digest.value();
    }
    case Container::Flac:
      return flacDigest(read, size);
    case Container::OggVorbis:
      return oggDigest(read, size, 3);  // identification, comment, setup
    case Container::OggOpus:
      return oggDigest(read, size, 2);  // head, tags
    case Container::M4a:
      return mp4Digest(read, size);
    default:
      return std::nullopt;
  }
}

}  // namespace tovanel::cli
