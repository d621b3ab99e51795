// Vectors of doubles for the hot loops. Each operation on them is the same IEEE operation, lane
// by lane, that the scalar code would do, so the results never depend on the vector width: four
// lanes become one AVX operation in the copies built for processors that have it (functions
// marked TOVANEL_VECTOR_CLONES are built twice and the copy for the processor is picked when the
// program loads), two SSE2 or WebAssembly SIMD operations otherwise, or scalar code where neither
// exists. No fused multiply-add is ever formed (the build turns contraction off), so both
// natively and in WebAssembly every product is rounded before it is added.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace tovanel::simd {

typedef double f64x4 __attribute__((vector_size(32)));
typedef double f64x2 __attribute__((vector_size(16)));
typedef float f32x4 __attribute__((vector_size(16)));
typedef float f32x2 __attribute__((vector_size(8)));
typedef int i32x4 __attribute__((vector_size(16)));

// Loads and stores at any address (arrays of doubles are only 8-byte aligned). Macros rather
// than functions: a function taking or returning a 32-byte vector has a different calling
// convention with and without AVX.
#define TOVANEL_LOAD(type, p)              \
  __extension__({                          \
    type v_;                               \
    __builtin_memcpy(&v_, (p), sizeof v_); \
    v_;                                    \
  })
#define TOVANEL_STORE(p, v)                \
  do {                                     \
    const auto v_ = (v);                   \
    __builtin_memcpy((p), &v_, sizeof v_); \
  } while (0)

// The floor of 0 <= t < 2^31 without a conversion to an integer, for WebAssembly: there a
// conversion is either a scalar instruction guarded against overflow or a slow saturating vector
// one. u = t + 2^52 holds the integer nearest to t in the low bits of its mantissa; where that
// is above t, the floor is one less. Both the floor and its integer are exact.
struct Floor {
  double value;
  std::uint32_t index;
};
inline Floor floorOf(double t) {
  const double u = t + 0x1p52;
  const double n = u - 0x1p52;
  const bool up = n > t;
  return {up ? n - 1 : n, static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(u)) - up};
}

#if defined(__wasm_simd128__)
// The same for two lanes: the floors, and their integers in 32-bit lanes 0 and 2 of `index`.
struct Floor2 {
  v128_t value;
  v128_t index;
};
inline Floor2 floorOf(v128_t t) {
  const v128_t magic = wasm_f64x2_splat(0x1p52);
  const v128_t u = wasm_f64x2_add(t, magic);
  const v128_t n = wasm_f64x2_sub(u, magic);
  const v128_t up = wasm_f64x2_gt(n, t);  // all ones (-1) where t was rounded up
  return {wasm_f64x2_sub(n, wasm_v128_and(up, wasm_f64x2_splat(1.0))), wasm_i64x2_add(u, up)};
}
#endif

}  // namespace tovanel::simd

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define TOVANEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TOVANEL_VECTOR_CLONES
#endif
