#include "hpss.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "chroma.hpp"

namespace tovanel {
namespace {

TEST(MovingMedian, CentredWindowCutAtTheEnds) {
  struct Case {
    std::vector<float> in;
    int width;
    std::vector<float> want;
  };
  const Case cases[] = {
      {{5, 1, 4, 2, 3}, 1, {5, 1, 4, 2, 3}},
      {{5, 1, 4, 2, 3}, 3, {5, 4, 2, 3, 3}},              // ends: the upper of two values
      {{0, 0, 9, 0, 0, 0}, 3, {0, 0, 0, 0, 0, 0}},        // a lone spike is gone
      {{1, 1, 1, 7, 7, 7, 7}, 5, {1, 1, 1, 7, 7, 7, 7}},  // a step stays where it is
      {{2, 2, 2}, 9, {2, 2, 2}},                          // wider than the input
      {{3}, 5, {3}},
  };
  for (const Case& c : cases) {
    std::vector<float> out(c.in.size());
    movingMedian(c.in, c.width, out);
    EXPECT_EQ(out, c.want) << "width " << c.width;
  }
}

double energy(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double e = 0;
  for (std::size_t i = from; i < to; ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

// A held chord (A minor, 220-660 Hz) and a kick-like hit every half second at KEY_SR.
std::vector<float> chord(std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    for (const double hz : {220.0, 261.63, 329.63, 440.0})
      x[i] += static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * hz * i / KEY_SR));
  return x;
}

std::vector<float> hits(std::size_t n) {
  std::vector<float> x(n);
  const auto every = static_cast<std::size_t>(KEY_SR / 2);
  std::uint32_t seed = 1;
  for (std::size_t at = 0; at < n; at += every)
    for (std::size_t i = 0; i < 200 && at + i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      const double noise = (seed >> 8) / double(1 << 24) * 2 - 1;
      x[at + i] += static_cast<float>(0.8 * noise * std::exp(-static_cast<double>(i) / 40));
    }
  return x;
}

TEST(HarmonicPart, KeepsHeldNotesAndDropsHits) {
  const std::size_t n = static_cast<std::size_t>(8 * KEY_SR);
  const std::size_t a = n / 8, b = n - n / 8;  // away from the ends
  const std::vector<float> notes = chord(n), drums = hits(n);
  std::vector<float> both(n);
  for (std::size_t i = 0; i < n; ++i) both[i] = notes[i] + drums[i];

  const std::vector<float> held = harmonicPart(notes);
  ASSERT_EQ(held.size(), n);
  std::vector<float> diff(n);
  for (std::size_t i = 0; i < n; ++i) diff[i] = held[i] - notes[i];
  EXPECT_LT(energy(diff, a, b), 0.01 * energy(notes, a, b)) << "a held chord passes";

  EXPECT_LT(energy(harmonicPart(drums), a, b), 0.1 * energy(drums, a, b)) << "hits are dropped";

  const std::vector<float> mixed = harmonicPart(both);
  for (std::size_t i = 0; i < n; ++i) diff[i] = mixed[i] - notes[i];
  EXPECT_LT(energy(diff, a, b), 0.1 * energy(drums, a, b)) << "the chord is what remains";
}

TEST(HarmonicPart, EmptyShortAndAboveTheBand) {
  EXPECT_TRUE(harmonicPart({}).empty());
  const std::vector<float> brief(100, 0.5f);
  EXPECT_EQ(harmonicPart(brief).size(), brief.size());
  // A held tone above the key's band is left out.
  std::vector<float> high(static_cast<std::size_t>(4 * KEY_SR));
  for (std::size_t i = 0; i < high.size(); ++i)
    high[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 2600 * i / KEY_SR));
  EXPECT_LT(energy(harmonicPart(high), 0, high.size()), 1e-4 * energy(high, 0, high.size()));
}

}  // namespace
}  // namespace tovanel
