#include "mp3_layout.hpp"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace tovanel::cli {
namespace {

// How far past the tags the first frame is looked for (some writers pad between them).
constexpr std::int64_t kSearch = 64 * 1024;

struct FrameHeader {
  int bitrate = 0;   // bits per second
  int length = 0;    // bytes, header included
  int sideInfo = 0;  // bytes of Layer III side information after the header
};

// The frame whose four header bytes are `h`, or nothing for bytes that are not one.
std::optional<FrameHeader> frameHeader(const unsigned char* h) {
  if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0) return std::nullopt;
  const int version = (h[1] >> 3) & 3;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
  const int layer = 4 - ((h[1] >> 1) & 3);
  const int bitrateIndex = h[2] >> 4;
  const int rateIndex = (h[2] >> 2) & 3;
  if (version == 1 || layer == 4 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return std::nullopt;
  static constexpr std::array<std::array<int, 15>, 5> kKbps{{
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG 1, I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG 1, II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG 1, III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG 2, I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG 2, II/III
  }};
  static constexpr std::array<int, 3> kRates{44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const int table = mpeg1 ? layer - 1 : (layer == 1 ? 3 : 4);
  FrameHeader f;
  f.bitrate = kKbps[table][bitrateIndex] * 1000;
  const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const int padding = (h[2] >> 1) & 1;
  if (layer == 1) {
    f.length = (12 * f.bitrate / rate + padding) * 4;
  } else {
    const int perFrame = layer == 3 && !mpeg1 ? 72 : 144;
    f.length = perFrame * f.bitrate / rate + padding;
  }
  const bool mono = (h[3] >> 6) == 3;
  f.sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  return f;
}

std::uint32_t syncSafe(const unsigned char* b) {
  return (std::uint32_t{b[0]} << 21) | (std::uint32_t{b[1]} << 14) | (std::uint32_t{b[2]} << 7) |
         b[3];
}

std::uint32_t littleEndian(const unsigned char* b) {
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
         (std::uint32_t{b[3]} << 24);
}

bool startsWith(std::span<const unsigned char> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

// Where the tags after the audio begin: ID3v1 last, before it APE and Lyrics3 tags, in any order.
std::int64_t endOfAudio(const ReadAt& read, std::int64_t start, std::int64_t end) {
  std::array<unsigned char, 32> b{};
  if (end - start >= 128 && read(end - 128, std::span(b).first(3)) && startsWith(b, "TAG"))
    end -= 128;
  for (bool found = true; found;) {
    found = false;
    if (end - start >= 32 && read(end - 32, b) && startsWith(b, "APETAGEX")) {
      const std::int64_t size = littleEndian(&b[12]) + ((littleEndian(&b[20]) >> 31) ? 32 : 0);
      if (size >= 32 && size <= end - start) {
        end -= size;
        found = true;
      }
    }
    if (end - start >= 15 && read(end - 15, std::span(b).first(15)) &&
        startsWith(std::span(b).subspan(6), "LYRICS200")) {
      std::int64_t size = 0;
      for (int i = 0; i < 6 && b[i] >= '0' && b[i] <= '9'; ++i) size = size * 10 + (b[i] - '0');
      if (size > 0 && size + 15 <= end - start) {
        end -= size + 15;
        found = true;
      }
    }
  }
  return end;
}

}  // namespace

std::optional<Mp3Layout> mp3Layout(const ReadAt& read, std::int64_t size) {
  Mp3Layout layout;
  // One ID3v2 tag after another (a tagger that appended instead of replacing), each with its
  // size in its header, and ten bytes more with a footer.
  std::array<unsigned char, 10> id3{};
  while (layout.audioStart + 10 <= size && read(layout.audioStart, id3) && startsWith(id3, "ID3")) {
    layout.audioStart += 10 + syncSafe(&id3[6]) + ((id3[5] & 0x10) ? 10 : 0);
  }
  layout.audioEnd = endOfAudio(read, layout.audioStart, size);
  if (layout.audioEnd <= layout.audioStart) return std::nullopt;

  // The first frame: a header whose successor starts where its length says.
  const std::int64_t window = std::min(kSearch, layout.audioEnd - layout.audioStart);
  std::vector<unsigned char> bytes(static_cast<std::size_t>(window));
  if (!read(layout.audioStart, bytes)) return std::nullopt;
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    const std::optional<FrameHeader> frame = frameHeader(&bytes[at]);
    if (!frame) continue;
    const std::size_t next = at + static_cast<std::size_t>(frame->length);
    if (next + 4 <= bytes.size() && !frameHeader(&bytes[next])) continue;
    layout.audioStart += static_cast<std::int64_t>(at);
    layout.bitrate = frame->bitrate;
    const std::span<const unsigned char> body(bytes.data() + at, std::min(next, bytes.size()) - at);
    const std::size_t xing = 4 + static_cast<std::size_t>(frame->sideInfo);
    layout.indexed = (body.size() > xing && (startsWith(body.subspan(xing), "Xing") ||
                                             startsWith(body.subspan(xing), "Info"))) ||
                     (body.size() > 36 && startsWith(body.subspan(36), "VBRI"));
    return layout;
  }
  return std::nullopt;
}

}  // namespace tovanel::cli
