#include "mp4_digest.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "byte_digest.hpp"

namespace tovanel::cli {
namespace {

// Index tables are read whole; one larger than this is not an audio file's.
constexpr std::int64_t kMaxTableBytes = std::int64_t{256} << 20;
constexpr std::size_t kChunk = kDigestChunk;

using Digest = ByteDigest;

struct Box {
  std::array<char, 4> type{};
  std::int64_t start = 0;  // of the box, header included
  std::int64_t body = 0;   // of its contents
  std::int64_t end = 0;
  bool is(std::string_view name) const { return std::string_view(type.data(), 4) == name; }
};

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
std::uint64_t be64(const unsigned char* p) { return (std::uint64_t{be32(p)} << 32) | be32(p + 4); }

// The boxes from `from` to `to`, or nothing when one does not fit.
std::optional<std::vector<Box>> boxesIn(const ReadAt& read, std::int64_t from, std::int64_t to) {
  std::vector<Box> boxes;
  for (std::int64_t at = from; at + 8 <= to;) {
    std::array<unsigned char, 16> h{};
    if (!read(at, std::span(h).first(8))) return std::nullopt;
    Box box;
    std::memcpy(box.type.data(), h.data() + 4, 4);
    box.start = at;
    std::uint64_t length = be32(h.data());
    box.body = at + 8;
    if (length == 1) {
      if (!read(at + 8, std::span(h).subspan(8, 8))) return std::nullopt;
      length = be64(h.data() + 8);
      box.body = at + 16;
    } else if (length == 0) {
      length = static_cast<std::uint64_t>(to - at);  // to the end
    }
    if (length < static_cast<std::uint64_t>(box.body - at) ||
        length > static_cast<std::uint64_t>(to - at))
      return std::nullopt;
    box.end = at + static_cast<std::int64_t>(length);
    boxes.push_back(box);
    at = box.end;
  }
  return boxes;
}

bool contents(const ReadAt& read, const Box& box, std::vector<unsigned char>& out) {
  if (box.end - box.body > kMaxTableBytes) return false;
  out.resize(static_cast<std::size_t>(box.end - box.body));
  return out.empty() || read(box.body, out);
}

// The type and contents of a box, as they are.
bool addBox(Digest& digest, const ReadAt& read, const Box& box, std::vector<unsigned char>& buf) {
  if (!contents(read, box, buf)) return false;
  digest.add(std::span(reinterpret_cast<const unsigned char*>(box.type.data()), 4));
  digest.add(buf);
  return true;
}

// What locates a track's samples: which chunks hold how many (stsc), their sizes (stsz) and
// where each chunk starts (stco or co64).
struct SampleIndex {
  std::vector<unsigned char> chunksOf, sizes;
  std::vector<std::int64_t> offsets;
  bool haveChunks = false, haveSizes = false, haveOffsets = false;
};

bool readOffsets(const std::vector<unsigned char>& t, bool wide, SampleIndex& index) {
  if (t.size() < 8) return false;
  const std::uint64_t count = be32(t.data() + 4);
  const std::size_t step = wide ? 8 : 4;
  if (count > (t.size() - 8) / step) return false;
  index.offsets.resize(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* p = t.data() + 8 + i * step;
    index.offsets[i] = wide ? static_cast<std::int64_t>(be64(p)) : std::int64_t{be32(p)};
    if (index.offsets[i] < 0) return false;
  }
  index.haveOffsets = true;
  return true;
}

// The track's boxes, but for where its chunks lie, in order; the index on the way.
bool addTrackBoxes(Digest& digest, const ReadAt& read, const Box& parent, SampleIndex& index,
                   std::vector<unsigned char>& buf) {
  const auto children = boxesIn(read, parent.body, parent.end);
  if (!children) return false;
  for (const Box& box : *children) {
    if (box.is("mdia") || box.is("minf") || box.is("stbl") || box.is("edts") || box.is("dinf")) {
      digest.add(std::span(reinterpret_cast<const unsigned char*>(box.type.data()), 4));
      if (!addTrackBoxes(digest, read, box, index, buf)) return false;
    } else if (box.is("stco") || box.is("co64")) {
      if (index.haveOffsets || !contents(read, box, buf) ||
          !readOffsets(buf, box.is("co64"), index))
        return false;
    } else if (box.is("stz2")) {
      return false;  // compact sizes: rare enough to leave to the decoder
    } else {
      if (!addBox(digest, read, box, buf)) return false;
      if (box.is("stsc")) {
        if (index.haveChunks) return false;
        index.chunksOf = buf;
        index.haveChunks = true;
      } else if (box.is("stsz")) {
        if (index.haveSizes) return false;
        index.sizes = buf;
        index.haveSizes = true;
      }
    }
  }
  return true;
}

// Every chunk's bytes, in the order of the index.
bool addChunks(Digest& digest, const ReadAt& read, std::int64_t size, const SampleIndex& index) {
  const std::vector<unsigned char>& c = index.chunksOf;
  const std::vector<unsigned char>& z = index.sizes;
  if (c.size() < 8 || z.size() < 12) return false;
  const std::uint64_t runs = be32(c.data() + 4);
  if (runs > (c.size() - 8) / 12) return false;
  const std::uint32_t fixedSize = be32(z.data() + 4);
  const std::uint64_t samples = be32(z.data() + 8);
  if (fixedSize == 0 && samples > (z.size() - 12) / 4) return false;

  std::vector<unsigned char> buffer(kChunk);
  std::uint64_t sample = 0;
  std::size_t run = 0;
  for (std::size_t chunk = 0; chunk < index.offsets.size(); ++chunk) {
    // The last run whose first chunk (counted from 1) is at or before this one.
    while (run + 1 < runs && be32(c.data() + 8 + (run + 1) * 12) <= chunk + 1) ++run;
    if (runs == 0 || be32(c.data() + 8 + run * 12) > chunk + 1) return false;
    const std::uint64_t count = be32(c.data() + 8 + run * 12 + 4);
    if (count > samples - std::min(sample, samples)) return false;
    std::int64_t bytes = 0;
    for (std::uint64_t s = sample; s < sample + count; ++s)
      bytes += fixedSize != 0 ? fixedSize : be32(z.data() + 12 + s * 4);
    sample += count;
    const std::int64_t from = index.offsets[chunk];
    if (from > size || bytes > size - from) return false;
    for (std::int64_t at = from; at < from + bytes;) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kChunk, from + bytes - at));
      const std::span<unsigned char> part(buffer.data(), n);
      if (!read(at, part)) return false;
      digest.add(part);
      at += static_cast<std::int64_t>(n);
    }
  }
  return sample == samples;
}

}  // namespace

std::optional<std::uint64_t> mp4Digest(const ReadAt& read, std::int64_t size) {
  const auto top = boxesIn(read, 0, size);
  if (!top) return std::nullopt;
  const Box* moov = nullptr;
  for (const Box& box : *top) {
    if (box.is("moof")) return std::nullopt;  // fragments: samples outside the index
    if (box.is("moov")) {
      if (moov) return std::nullopt;
      moov = &box;
    }
  }
  if (!moov) return std::nullopt;
  const auto children = boxesIn(read, moov->body, moov->end);
  if (!children) return std::nullopt;
  Digest digest;
  std::vector<unsigned char> buf;
  int tracks = 0;
  for (const Box& box : *children) {
    if (box.is("mvex")) return std::nullopt;
    if (box.is("mvhd")) {
      // The movie's time scale counts the edit lists' durations.
      if (!addBox(digest, read, box, buf)) return std::nullopt;
    } else if (box.is("trak")) {
      SampleIndex index;
      digest.add(std::span(reinterpret_cast<const unsigned char*>(box.type.data()), 4));
      if (!addTrackBoxes(digest, read, box, index, buf)) return std::nullopt;
      if (!index.haveChunks || !index.haveSizes || !index.haveOffsets) return std::nullopt;
      if (!addChunks(digest, read, size, index)) return std::nullopt;
      ++tracks;
    }
  }
  if (tracks == 0) return std::nullopt;
  return digest.value();
}

}  // namespace tovanel::cli
