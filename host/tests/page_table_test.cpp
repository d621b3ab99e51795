#include "page_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace
