#include "resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "stretch.hpp"

namespace tovanel {
namespace {

std::vector<float> ramp(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<float>((i * 7919) % 101) / 101.0f;
  return x;
}

TEST(Resample, OutputLengths) {
  struct Case {
    double rate;
    std::size_t in, want;
  };
  for (const Case c : {Case{44100, 1001, 500}, Case{48000, 48000, 22050}, Case{48000, 57600, 26460},
                       Case{16000, 100, 137}, Case{22050.5, 999, 999}, Case{22049.2, 999, 999},
                       Case{96000, 3, 0}}) {
    EXPECT_EQ(resampledLength(c.in, c.rate, 22050), c.want) << c.rate << " Hz, " << c.in;
    EXPECT_EQ(resample(ramp(c.in), c.rate, 22050).size(), c.want) << c.rate << " Hz, " << c.in;
  }
}

TEST(Resample, BlockWiseGivesTheSameBitsAsWhole) {
  // Each rate's own formula (linear up to 1.5 times the working rate, box averages above), fed
  // in blocks of every awkward size, including blocks shorter than one output step.
  const auto x = ramp(20011);
  for (const double rate :
       {8000.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    const std::vector<float> whole = resample(x, rate, 22050);
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{3}, std::size_t{1000}, std::size_t{4097}, x.size()}) {
      BlockResampler r(rate, 22050);
      std::vector<float> out;
      for (std::size_t at = 0; at < x.size(); at += block)
        r.push(std::span(x).subspan(at, std::min(block, x.size() - at)), out);
      r.finish(out);
      ASSERT_EQ(out.size(), whole.size()) << rate << " Hz, blocks of " << block;
      EXPECT_EQ(std::memcmp(out.data(), whole.data(), out.size() * sizeof(float)), 0)
          << rate << " Hz, blocks of " << block;
    }
  }
}

TEST(Resample, WithinOneHertzTheStretchIsACallersView) {
  const auto x = ramp(30000);
  EXPECT_TRUE(resampleIsIdentity(22050.5, 22050));
  EXPECT_FALSE(resampleIsIdentity(22051, 22050));
  const Stretch s = analysedStretch(x, 22050.5);
  EXPECT_EQ(s.view().data(), x.data()) << "no copy when no resampling is needed";
  EXPECT_EQ(s.view().size(), x.size());
}

TEST(Resample, HalvingAveragesThreeNeighbours) {
  const auto x = ramp(11);
  const auto y = resample(x, 44100, 22050);
  ASSERT_EQ(y.size(), 5u);
  EXPECT_FLOAT_EQ(y[0], (x[0] + x[1]) / 2.0) << "output 0 averages inputs 0 and 1 only";
  for (std::size_t i = 1; i < y.size(); ++i)
    EXPECT_FLOAT_EQ(y[i], (double(x[2 * i - 1]) + x[2 * i] + x[2 * i + 1]) / 3) << "output " << i;
}

TEST(Resample, WindowWidthsByRate) {
  // A single one in a sea of zeros shows which inputs each output averages.
  struct Case {
    double rate;
    int halfWidth;
  };
  for (const Case c : {Case{44100, 1}, Case{48000, 1}, Case{88200, 2}, Case{96000, 2},
                       Case{176400, 4}, Case{192000, 4}}) {
    std::vector<float> x(4000, 0.0f);
    const double ratio = c.rate / 22050;
    const std::size_t out = 100;
    const auto centre = static_cast<std::size_t>(std::floor(out * ratio + 0.5));
    x[centre] = 1;
    const auto y = resample(x, c.rate, 22050);
    EXPECT_FLOAT_EQ(y[out], 1.0f / (2 * c.halfWidth + 1)) << c.rate << " Hz";
  }
}

TEST(Resample, UpsamplingInterpolatesAndHoldsTheLastSample) {
  const std::vector<float> x = {0, 1, 0.5f};
  const auto y = resample(x, 16000, 22050);
  const double ratio = 16000.0 / 22050;
  ASSERT_EQ(y.size(), 4u);
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double pos = i * ratio;
    const auto i0 = static_cast<std::size_t>(pos);
    const double b = i0 + 1 < x.size() ? x[i0 + 1] : x[i0];
    EXPECT_FLOAT_EQ(y[i], x[i0] + (b - x[i0]) * (pos - i0)) << "output " << i;
  }
  EXPECT_FLOAT_EQ(y[3], 0.5f) << "past the last input the last sample is held";
}

TEST(Resample, PiecewiseEqualsWhole) {
  const auto x = ramp(50000);
  for (const double rate : {44100.0, 32000.0, 96000.0, 8000.0}) {
    const auto whole = resample(x, rate, 22050);
    std::vector<float> part(1000);
    resampleInto(x, rate, 22050, 777, part);
    for (std::size_t i = 0; i < part.size() && 777 + i < whole.size(); ++i)
      ASSERT_EQ(part[i], whole[777 + i]) << rate << " Hz at " << i;
  }
}

}  // namespace
}  // namespace tovanel
