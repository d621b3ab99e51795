// Vectors of doubles for the hot loops. Each operation on them is the same IEEE operation, lane
// by lane, that the scalar code would do, so the results never depend on the vector width: four
// lanes become one AVX operation in the copies built for processors that have it (functions
// marked TOVANEL_VECTOR_CLONES are built twice and the copy for the processor is picked when the
// program loads), two SSE2 or WebAssembly SIMD operations otherwise, or scalar code where neither
// exists. No fused multiply-add is ever formed (the build turns contraction off), so both
// natively and in WebAssembly every product is rounded before it is added.
#pragma once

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

}  // namespace tovanel::simd

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define TOVANEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TOVANEL_VECTOR_CLONES
#endif
