#include "page_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string readAssembledPage() {
  std::ifstream in(TOVANEL_PAGE_HTML, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PageTable, ServesThePageDecompressed) {
  const auto expected = readAssembledPage();
  ASSERT_FALSE(expected.empty()) << "assembled page missing at " << TOVANEL_PAGE_HTML;
  const auto page = tovanel::findResource("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->contentType, "text/html");
  EXPECT_EQ(page->body.size(), expected.size());
  EXPECT_TRUE(page->body == expected) << "served page differs from the assembled page";
}

TEST(PageTable, RefusesEveryOtherPath) {
  for (const char* path : {"/../etc/passwd", "/sw.js", "/manifest.webmanifest", "", "/",
                           "index.html", "/index.html/", "/INDEX.HTML", "/%69ndex.html",
                           "//index.html", "/./index.html", "/../assets/icon-512.png"}) {
    EXPECT_FALSE(tovanel::findResource(path).has_value()) << "served " << path;
  }
}

std::vector<unsigned char> compress(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()));
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(PageTable, DamagedStreamsFailInsteadOfServingPart) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "<p>" + std::to_string(i * 7919 % 10007) + "</p>";
  const auto good = compress(text);
  EXPECT_EQ(tovanel::decompressBrotli(good), text);

  const std::vector<std::vector<unsigned char>> damaged{
      {good.begin(), good.begin() + static_cast<long>(good.size() / 2)},  // cut short
      {good.begin(), good.end() - 1},                                     // last byte missing
      [&] {
        auto extra = good;
        extra.push_back(0x42);  // bytes after the end
        return extra;
      }(),
      {0xff, 0xff, 0xff, 0xff},  // not Brotli at all
      {},                        // nothing
  };
  for (size_t i = 0; i < damaged.size(); ++i) {
    EXPECT_THROW(tovanel::decompressBrotli(damaged[i]), std::runtime_error) << "case " << i;
  }
}

}  // namespace
