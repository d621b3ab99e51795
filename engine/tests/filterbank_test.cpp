#include "filterbank.hpp"

#include <gtest/gtest.h>

namespace tovanel {
namespace {

const std::vector<int> kCentres = {
    1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,
    20,  21,  22,  24,  25,  27,  28,  30,  32,  33,  35,  37,  40,  42,  45,  47,  50,  53,  56,
    60,  63,  67,  71,  75,  79,  84,  89,  94,  100, 106, 112, 119, 126, 134, 142, 150, 159, 168,
    178, 189, 200, 212, 225, 238, 252, 267, 283, 300, 318, 337, 357, 378, 400, 424, 449, 476, 504};

TEST(Filterbank, EngineBandsAtTheWorkingRate) {
  EXPECT_EQ(filterbankCentres(1024, 22050, 12, 30, 10925), kCentres);
  const auto bands = logFilterbank(1024, 22050, 12, 30, 10925);
  ASSERT_EQ(bands.size(), 74u);
  int below220 = 0;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const int lo = kCentres[i], mid = kCentres[i + 1], hi = kCentres[i + 2];
    const BandFilter& b = bands[i];
    EXPECT_EQ(b.start, lo) << "band " << i;
    EXPECT_DOUBLE_EQ(b.hz, mid * 22050.0 / 1024) << "band " << i;
    ASSERT_EQ(b.w.size(), static_cast<std::size_t>(hi - lo + 1)) << "band " << i;
    EXPECT_EQ(b.w.front(), 0.0f) << "band " << i;
    EXPECT_EQ(b.w[mid - lo], 1.0f) << "band " << i;
    EXPECT_EQ(b.w.back(), 0.0f) << "band " << i;
    if (b.hz < 220) ++below220;
  }
  EXPECT_EQ(below220, 9);
  EXPECT_NEAR(bands.back().hz, 10249.8, 0.1);
}

TEST(Filterbank, TriangleWeights) {
  const auto bands = logFilterbank(1024, 22050, 12, 30, 10925);
  const BandFilter& b = bands[61];  // bins 225 .. 238 .. 252
  ASSERT_EQ(b.start, 225);
  EXPECT_FLOAT_EQ(b.w[5], 5.0f / 13);
  EXPECT_FLOAT_EQ(b.w[13 + 7], 7.0f / 14);
}

}  // namespace
}  // namespace tovanel
