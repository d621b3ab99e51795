#include "mp3_layout.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tovanel::cli {
namespace {

using Bytes = std::vector<unsigned char>;

// MPEG-1 Layer III frames at 128 kbit/s, 44.1 kHz, joint stereo: 417 bytes each.
Bytes frames(int count, const char* indexTag = nullptr) {
  Bytes b;
  for (int i = 0; i < count; ++i) {
    Bytes frame(417, 0);
    frame[0] = 0xff;
    frame[1] = 0xfb;
    frame[2] = 0x90;
    frame[3] = 0x40;
    if (i == 0 && indexTag) std::memcpy(&frame[4 + 32], indexTag, 4);
    b.insert(b.end(), frame.begin(), frame.end());
  }
  return b;
}

Bytes id3v2(std::size_t body) {
  Bytes tag = {'I', 'D', '3', 3, 0, 0};
  for (int shift : {21, 14, 7, 0})
    tag.push_back(static_cast<unsigned char>((body >> shift) & 0x7f));
  tag.resize(10 + body, 0);
  return tag;
}

Bytes ape(std::size_t items) {
  Bytes footer(32, 0);
  std::memcpy(footer.data(), "APETAGEX", 8);
  const auto size = static_cast<std::uint32_t>(items + 32);
  std::memcpy(&footer[12], &size, 4);  // little-endian, as on the machines we build for
  Bytes tag(items, 'x');
  tag.insert(tag.end(), footer.begin(), footer.end());
  return tag;
}

Bytes lyrics3(std::size_t body) {
  const std::string size = std::to_string(body);
  const std::string tag =
      std::string(body, 'y') + std::string(6 - size.size(), '0') + size + "LYRICS200";
  return {tag.begin(), tag.end()};
}

Bytes id3v1() {
  Bytes tag(128, 0);
  std::memcpy(tag.data(), "TAG", 3);
  return tag;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(Mp3Layout, TheAudioBetweenTheTagsAndWhetherItIsIndexed) {
  struct Case {
    const char* what;
    Bytes file;
    std::int64_t start, end;
    bool indexed;
  };
  const Case cases[] = {
      {"bare frames", frames(20), 0, 20 * 417, false},
      {"cover art in front, APE and ID3v1 after",
       join({id3v2(200000), frames(20), ape(50), id3v1()}), 200010, 200010 + 20 * 417, false},
      {"two ID3v2 tags, Lyrics3 and APE after",
       join({id3v2(100), id3v2(300), frames(20), lyrics3(40), ape(10), id3v1()}), 420,
       420 + 20 * 417, false},
      {"padding between tag and audio", join({id3v2(100), Bytes(700, 0), frames(20)}), 810,
       810 + 20 * 417, false},
      {"a Xing index", join({id3v2(100), frames(20, "Xing")}), 110, 110 + 20 * 417, true},
      {"an Info index", frames(20, "Info"), 0, 20 * 417, true},
  };
  for (const Case& c : cases) {
    const ReadAt read = [&](std::int64_t offset, std::span<unsigned char> into) {
      if (offset < 0 || offset + static_cast<std::int64_t>(into.size()) >
                            static_cast<std::int64_t>(c.file.size()))
        return false;
      std::memcpy(into.data(), c.file.data() + offset, into.size());
      return true;
    };
    const auto layout = mp3Layout(read, static_cast<std::int64_t>(c.file.size()));
    ASSERT_TRUE(layout) << c.what;
    EXPECT_EQ(layout->audioStart, c.start) << c.what;
    EXPECT_EQ(layout->audioEnd, c.end) << c.what;
    EXPECT_EQ(layout->indexed, c.indexed) << c.what;
    EXPECT_EQ(layout->bitrate, 128000) << c.what;
    EXPECT_NEAR(layout->constantBitrateSeconds(), 20 * 417 * 8 / 128000.0, 1e-9) << c.what;
  }
  const Bytes text(5000, 'a');
  const ReadAt readText = [&](std::int64_t offset, std::span<unsigned char> into) {
    if (offset + static_cast<std::int64_t>(into.size()) > 5000) return false;
    std::memcpy(into.data(), text.data() + offset, into.size());
    return true;
  };
  EXPECT_FALSE(mp3Layout(readText, 5000)) << "text has no MPEG frames";
}

}  // namespace
}  // namespace tovanel::cli
