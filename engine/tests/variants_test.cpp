// The builds of the hot loops natively: each one this processor runs, against the scalar one.
#include <gtest/gtest.h>

#include <iostream>

#include "simd.hpp"
#include "variants/variant_check.hpp"

namespace tovanel {
namespace {

TEST(Variants, EveryBuildGivesTheScalarBits) {
  const auto variants = simd::availableVariants();
  ASSERT_GE(variants.size(), 2u) << "the scalar build and at least one with lanes";
  EXPECT_EQ(variants.front(), simd::Variant::Scalar);
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) {
    EXPECT_EQ(variants.back(), simd::Variant::Avx2) << "this processor has AVX2";
  }
#endif
  EXPECT_EQ(simd::activeVariant(), variants.back()) << "the widest build runs";
  std::vector<std::string> log;
  EXPECT_EQ(checkVariants(log), 0);
  for (const std::string& line : log) std::cout << line << "\n";
  EXPECT_EQ(simd::activeVariant(), variants.back()) << "the test leaves no build forced";
}

}  // namespace
}  // namespace tovanel
