#include "block_pipe.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace tovanel::cli {
namespace {

// Blocks 0, 1, 2, ... of lengths that vary, each holding its own number.
std::vector<float> block(int n) { return std::vector<float>(1 + n % 7, static_cast<float>(n)); }

TEST(BlockPipe, BlocksArriveInOrderAndAStopReachesTheDecoder) {
  struct Case {
    const char* name;
    int stopAfter;  // blocks the taking side accepts; -1: all
    bool throws;    // the taking side stops by an exception
  };
  const Case cases[] = {{"all", -1, false}, {"stop", 5, false}, {"throw", 5, true}};
  constexpr int kBlocks = 200;
  for (const Case& c : cases) {
    BlockPipe pipe(3);
    int accepted = 0;
    int put = 0;
    std::thread decoder([&] {
      while (put < kBlocks && pipe.put(block(put))) ++put;
      pipe.close();
    });
    std::vector<float> seen;
    bool threw = false;
    try {
      pipe.drain([&](std::span<const float> b) {
        EXPECT_EQ(std::vector<float>(b.begin(), b.end()), block(accepted)) << c.name;
        if (c.throws && accepted == c.stopAfter) throw std::runtime_error("stop");
        ++accepted;
        return c.throws || accepted != c.stopAfter;
      });
    } catch (const std::runtime_error&) {
      threw = true;
    }
    decoder.join();
    EXPECT_EQ(threw, c.throws) << c.name;
    if (c.stopAfter < 0) {
      EXPECT_EQ(accepted, kBlocks) << c.name;
    } else {
      EXPECT_EQ(accepted, c.stopAfter) << c.name;
      // The decoder learns of the stop before it fills more than the three buffers ahead.
      EXPECT_LE(put, c.stopAfter + 3) << c.name;
    }
  }
}

}  // namespace
}  // namespace tovanel::cli
