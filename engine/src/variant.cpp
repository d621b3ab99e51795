// Which build of the hot loops runs (simd.hpp): the widest this processor can run, unless a test
// forced another.
#include <array>
#include <atomic>

#include "simd.hpp"

namespace tovanel::simd {

namespace {

constexpr std::array kCompiled = {
    Variant::Scalar,
#if !defined(__wasm__)
    Variant::Vector,
#endif
#if defined(TOVANEL_HAS_AVX2_BUILD)
    Variant::Avx2,
#endif
#if defined(__wasm_simd128__)
    Variant::Simd128,
#endif
};

bool supported(Variant v) {
#if defined(TOVANEL_HAS_AVX2_BUILD)
  if (v == Variant::Avx2) return __builtin_cpu_supports("avx2");
#endif
  (void)v;
  return true;
}

struct Available {
  std::array<Variant, kCompiled.size()> list{};
  std::size_t count = 0;
  Available() {
    for (const Variant v : kCompiled)
      if (supported(v)) list[count++] = v;
  }
};

const Available& available() {
  static const Available a;
  return a;
}

}  // namespace

const char* variantName(Variant v) {
  switch (v) {
    case Variant::Scalar:
      return "scalar";
    case Variant::Vector:
      return "vector";
    case Variant::Avx2:
      return "avx2";
    case Variant::Simd128:
      return "simd128";
  }
  return "?";
}

std::span<const Variant> availableVariants() {
  const Available& a = available();
  return {a.list.data(), a.count};
}

namespace detail {

std::atomic<int> gActive{-1};

Variant chooseVariant() {
  const Variant best = availableVariants().back();
  gActive.store(static_cast<int>(best), std::memory_order_relaxed);
  return best;
}

}  // namespace detail

void forceVariantForTesting(std::optional<Variant> v) {
  if (v)
    detail::gActive.store(static_cast<int>(*v), std::memory_order_relaxed);
  else
    detail::chooseVariant();
}

}  // namespace tovanel::simd
