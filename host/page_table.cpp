#include "page_table.h"

#include <brotli/decode.h>

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>

extern const unsigned char tovanel_page_br[];
extern const std::size_t tovanel_page_br_size;

namespace tovanel {
namespace {

struct Entry {
  std::string_view path;
  std::span<const unsigned char> brotli;
  std::string_view contentType;
};

}  // namespace

std::string decompressBrotli(std::span<const unsigned char> input) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) throw std::runtime_error("cannot create a Brotli decoder");

  std::string out;
  std::array<uint8_t, 64 * 1024> chunk;
  size_t availableIn = input.size();
  const uint8_t* nextIn = input.data();
  for (;;) {
    size_t availableOut = chunk.size();
    uint8_t* nextOut = chunk.data();
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &availableIn, &nextIn,
                                                      &availableOut, &nextOut, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - availableOut);
    if (result == BROTLI_DECODER_RESULT_SUCCESS && availableIn == 0) return out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // Wanting more input means the stream is cut short; bytes after its end are damage too.
    throw std::runtime_error("damaged Brotli stream");
  }
}

std::optional<Resource> findResource(std::string_view path) {
  static const std::array<Entry, 1> table{
      Entry{"/index.html", {tovanel_page_br, tovanel_page_br_size}, "text/html"}};
  for (const auto& entry : table) {
    if (entry.path == path) return Resource{decompressBrotli(entry.brotli), entry.contentType};
  }
  return std::nullopt;
}

}  // namespace tovanel
