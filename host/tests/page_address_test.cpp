// The address the window loads the page from, and which addresses its view may show.
#include "page_address.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tovanel {
namespace {

TEST(PageAddress, CarriesTheMemoryAndWhyThePageWasReloaded) {
  const std::uint64_t eightGb = 8ull << 30;
  const struct {
    PageEnding ending;
    std::uint64_t memory;
    const char* address;
  } cases[] = {
      {PageEnding::none, eightGb, "tovanel://localhost/index.html#memory=8589934592"},
      {PageEnding::none, 0, "tovanel://localhost/index.html"},
      {PageEnding::crashed, eightGb,
       "tovanel://localhost/index.html#reloaded=crashed&memory=8589934592"},
      {PageEnding::outOfMemory, eightGb,
       "tovanel://localhost/index.html#reloaded=memory&memory=8589934592"},
      {PageEnding::ended, 0, "tovanel://localhost/index.html#reloaded=ended"},
  };
  for (const auto& c : cases) EXPECT_EQ(pageAddress(c.ending, c.memory), c.address);
}

TEST(PageAddress, OnlyThePageItselfIsOwn) {
  const struct {
    const char* uri;
    bool own;
  } cases[] = {
      {"tovanel://localhost/index.html", true},
      {"tovanel://localhost/index.html#memory=8589934592", true},
      {"tovanel://localhost/index.html#reloaded=crashed&memory=1", true},
      {"tovanel://localhost/index.html?x=1", true},
      {"tovanel://localhost/index.html#", true},
      {"", false},
      {"tovanel://localhost/", false},
      {"tovanel://localhost/index.htm", false},
      {"tovanel://localhost/index.html.evil", false},
      {"tovanel://localhost/index.html/../other.html", false},
      {"tovanel://localhost/index.htmlx#y", false},
      {"tovanel://evil.example/index.html", false},
      {"TOVANEL://localhost/index.html", false},
      {"https://localhost/index.html", false},
      {"file:///home/user/song.wav", false},
      {"https://example.org/#tovanel://localhost/index.html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOwnPage(c.uri), c.own) << c.uri;
  for (const auto& address :
       {pageAddress(PageEnding::none, 1), pageAddress(PageEnding::crashed, 0)})
    EXPECT_TRUE(isOwnPage(address)) << address;
}

}  // namespace
}  // namespace tovanel
