// Lanes of doubles for the hot loops, and the builds of each loop.
//
// A hot loop is written once, as a template over a set of lanes (Scalar, Vector, Avx2,
// Simd128 below), and built for every set this program holds; run() calls the build for the
// processor. Each operation on lanes is the same IEEE operation, lane by lane, that the scalar
// code does, so the results never depend on the build: four lanes become one AVX operation in
// the Avx2 build, two SSE2 operations in the Vector build, two lanes one WebAssembly SIMD
// operation in Simd128, and Scalar does one lane at a time (the reference the tests hold every
// other build against, and the only build of the WebAssembly module without SIMD). No fused
// multiply-add is ever formed (the build turns contraction off), so both natively and in
// WebAssembly every product is rounded before it is added.
//
// Adding a set of lanes: a struct with the members of Scalar, a Variant for it, and a case in
// run() and in variant.cpp; the variant test then holds it against Scalar by itself.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)
#define TOVANEL_HAS_AVX2_BUILD 1
#include <immintrin.h>
#endif

// Lanes are passed between inline functions only: no vector crosses a call that is really made,
// so the calling convention of 32-byte vectors without AVX never applies. Left off for the rest
// of each file with a hot loop, whose bodies pass lanes too.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tovanel::simd {

typedef double f64x4 __attribute__((vector_size(32)));
typedef double f64x2 __attribute__((vector_size(16)));
typedef float f32x4 __attribute__((vector_size(16)));
typedef float f32x2 __attribute__((vector_size(8)));
typedef int i32x4 __attribute__((vector_size(16)));

// Loads and stores at any address (arrays of doubles are only 8-byte aligned).
template <class V>
inline V load(const void* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
inline void store(void* p, const V& v) {
  __builtin_memcpy(p, &v, sizeof v);
}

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

// One lane at a time. Native code truncates (t >= 0, so truncation is the floor); WebAssembly
// takes the floor without a guarded conversion.
struct Scalar {
  static constexpr int W = 1;
  using F64 = double;
  using Index = std::ptrdiff_t;

  static F64 splat(double x) { return x; }
  static F64 load(const double* p) { return *p; }
  static void store(double* p, F64 v) { *p = v; }
  // o, o + 1, ... in the lanes.
  static F64 ramp(double o) { return o; }
  static std::ptrdiff_t lane(Index i, int) { return i; }
  // The floor of t >= 0 as an index, and t less that floor.
  static void floorSplit(F64 t, F64& frac, Index& i) {
#if defined(__wasm__)
    const Floor fl = floorOf(t);
    i = fl.index;
    frac = t - fl.value;
#else
    i = static_cast<std::ptrdiff_t>(t);
    frac = t - static_cast<double>(i);
#endif
  }
  static Index floorIndex(F64 t) {
#if defined(__wasm__)
    return floorOf(t).index;
#else
    return static_cast<std::ptrdiff_t>(t);
#endif
  }
  // e[i] and e[i + 1] of each lane's index, widened.
  static void neighbours(const float* e, Index i, F64& a, F64& b) {
    a = e[i];
    b = e[i + 1];
  }
  // Element d of each lane's array p[lane], widened.
  static F64 gather(const float* const* p, std::ptrdiff_t d) { return p[0][d]; }
  static F64 gather(const double* const* p, std::ptrdiff_t d) { return p[0][d]; }
  // The lanes rounded to floats.
  static void storeFloats(float* out, F64 v) { *out = static_cast<float>(v); }
};

#if !defined(__wasm__)
// Four lanes of generic vectors: two SSE2 operations each on x86-64 without AVX.
struct Vector {
  static constexpr int W = 4;
  using F64 = f64x4;
  using Index = i32x4;

  static F64 splat(double x) { return F64{x, x, x, x}; }
  static F64 load(const double* p) { return simd::load<F64>(p); }
  static void store(double* p, F64 v) { simd::store(p, v); }
  static F64 ramp(double o) { return F64{o, o + 1, o + 2, o + 3}; }
  static std::ptrdiff_t lane(Index i, int l) { return i[l]; }
  static void floorSplit(F64 t, F64& frac, Index& i) {
    i = __builtin_convertvector(t, i32x4);  // t >= 0: truncation is the floor
    frac = t - __builtin_convertvector(i, f64x4);
  }
  static Index floorIndex(F64 t) { return __builtin_convertvector(t, i32x4); }
  static void neighbours(const float* e, Index i, F64& a, F64& b) {
    // Each lane's two neighbours in one load, widened together (exactly), then sorted into the
    // first neighbours (a) and the second (b) of the four lanes.
    const f64x2 p0 = __builtin_convertvector(simd::load<f32x2>(e + i[0]), f64x2);
    const f64x2 p1 = __builtin_convertvector(simd::load<f32x2>(e + i[1]), f64x2);
    const f64x2 p2 = __builtin_convertvector(simd::load<f32x2>(e + i[2]), f64x2);
    const f64x2 p3 = __builtin_convertvector(simd::load<f32x2>(e + i[3]), f64x2);
    const f64x2 a01 = __builtin_shufflevector(p0, p1, 0, 2);
    const f64x2 a23 = __builtin_shufflevector(p2, p3, 0, 2);
    const f64x2 b01 = __builtin_shufflevector(p0, p1, 1, 3);
    const f64x2 b23 = __builtin_shufflevector(p2, p3, 1, 3);
    a = __builtin_shufflevector(a01, a23, 0, 1, 2, 3);
    b = __builtin_shufflevector(b01, b23, 0, 1, 2, 3);
  }
  static F64 gather(const float* const* p, std::ptrdiff_t d) {
    return F64{p[0][d], p[1][d], p[2][d], p[3][d]};
  }
  static F64 gather(const double* const* p, std::ptrdiff_t d) {
    return F64{p[0][d], p[1][d], p[2][d], p[3][d]};
  }
  static void storeFloats(float* out, F64 v) {
    simd::store(out, __builtin_convertvector(v, f32x4));
  }
};
#endif

#if defined(TOVANEL_HAS_AVX2_BUILD)
// The Vector lanes built for AVX2, whose gather fetches four neighbours in one instruction.
struct Avx2 : Vector {
  // The conversions as single instructions (the generic ones take four).
  __attribute__((target("avx2"))) static void floorSplit(F64 t, F64& frac, Index& i) {
    const __m128i at = _mm256_cvttpd_epi32((__m256d)t);  // t >= 0: truncation is the floor
    i = (Index)at;
    frac = t - (F64)_mm256_cvtepi32_pd(at);
  }
  __attribute__((target("avx2"))) static void neighbours(const float* e, Index i, F64& a, F64& b) {
    const __m128i at = (__m128i)i;
    a = (F64)_mm256_cvtps_pd(_mm_i32gather_ps(e, at, 4));
    b = (F64)_mm256_cvtps_pd(_mm_i32gather_ps(e + 1, at, 4));
  }
};
#endif

#if defined(__wasm_simd128__)
// Two lanes of WebAssembly SIMD, each floor found without a conversion to an integer.
struct Simd128 {
  static constexpr int W = 2;
  using F64 = f64x2;
  using Index = i32x4;  // the lanes' indices in 32-bit lanes 0 and 2

  static F64 splat(double x) { return F64{x, x}; }
  static F64 load(const double* p) { return simd::load<F64>(p); }
  static void store(double* p, F64 v) { simd::store(p, v); }
  static F64 ramp(double o) { return F64{o, o + 1}; }
  static std::ptrdiff_t lane(Index i, int l) {
    const v128_t v = (v128_t)i;
    return static_cast<std::uint32_t>(l == 0 ? wasm_i32x4_extract_lane(v, 0)
                                             : wasm_i32x4_extract_lane(v, 2));
  }
  static void floorSplit(F64 t, F64& frac, Index& i) {
    const v128_t magic = wasm_f64x2_splat(0x1p52);
    const v128_t u = wasm_f64x2_add((v128_t)t, magic);
    const v128_t n = wasm_f64x2_sub(u, magic);
    const v128_t up = wasm_f64x2_gt(n, (v128_t)t);  // all ones (-1) where t was rounded up
    frac = t - (F64)wasm_f64x2_sub(n, wasm_v128_and(up, wasm_f64x2_splat(1.0)));
    i = (Index)wasm_i64x2_add(u, up);
  }
  static Index floorIndex(F64 t) {
    F64 frac;
    Index i;
    floorSplit(t, frac, i);
    return i;
  }
  static void neighbours(const float* e, Index i, F64& a, F64& b) {
    // Each lane's two neighbours in one 8-byte load, widened together, then sorted.
    const v128_t p0 = wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(e + lane(i, 0)));
    const v128_t p1 = wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(e + lane(i, 1)));
    a = (F64)wasm_i64x2_shuffle(p0, p1, 0, 2);
    b = (F64)wasm_i64x2_shuffle(p0, p1, 1, 3);
  }
  static F64 gather(const float* const* p, std::ptrdiff_t d) {
    return (F64)wasm_f64x2_promote_low_f32x4(
        wasm_v128_load32_lane(p[1] + d, wasm_v128_load32_zero(p[0] + d), 1));
  }
  static F64 gather(const double* const* p, std::ptrdiff_t d) { return F64{p[0][d], p[1][d]}; }
  static void storeFloats(float* out, F64 v) {
    wasm_v128_store64_lane(out, wasm_f32x4_demote_f64x2_zero((v128_t)v), 0);
  }
};
#endif

// The builds of the hot loops, and which of them runs.
enum class Variant { Scalar, Vector, Avx2, Simd128 };

const char* variantName(Variant v);
// The builds this program holds that this processor can run, Scalar first.
std::span<const Variant> availableVariants();
namespace detail {
// The build that runs, once chosen (-1 before): read on every call of a hot loop, so inline.
extern std::atomic<int> gActive;
Variant chooseVariant();
}  // namespace detail

// The build that runs: the last available one, unless a test forced another.
inline Variant activeVariant() {
  const int v = detail::gActive.load(std::memory_order_relaxed);
  return v >= 0 ? static_cast<Variant>(v) : detail::chooseVariant();
}
// For tests only: run `v` (one of availableVariants()) from now on, or the default again.
void forceVariantForTesting(std::optional<Variant> v);

// Calls body(Lanes{}, args...) with the lanes of the active build; the body is a lambda that
// captures nothing, so the arguments travel in registers. Each call is flattened into a function
// built for its lanes' processor, so the body is compiled once per build.
template <class Body, class... A>
__attribute__((flatten)) inline auto runWith(Scalar lanes, A... args) {
  return Body{}(lanes, args...);
}
#if !defined(__wasm__)
template <class Body, class... A>
__attribute__((flatten)) inline auto runWith(Vector lanes, A... args) {
  return Body{}(lanes, args...);
}
#endif
#if defined(TOVANEL_HAS_AVX2_BUILD)
template <class Body, class... A>
__attribute__((target("avx2"), flatten)) inline auto runWith(Avx2 lanes, A... args) {
  return Body{}(lanes, args...);
}
#endif
#if defined(__wasm_simd128__)
template <class Body, class... A>
__attribute__((flatten)) inline auto runWith(Simd128 lanes, A... args) {
  return Body{}(lanes, args...);
}
#endif

template <class Body, class... A>
auto run(Body, A... args) {
  switch (activeVariant()) {
#if !defined(__wasm__)
    case Variant::Vector:
      return runWith<Body>(Vector{}, args...);
#endif
#if defined(TOVANEL_HAS_AVX2_BUILD)
    case Variant::Avx2:
      return runWith<Body>(Avx2{}, args...);
#endif
#if defined(__wasm_simd128__)
    case Variant::Simd128:
      return runWith<Body>(Simd128{}, args...);
#endif
    default:
      return runWith<Body>(Scalar{}, args...);
  }
}

}  // namespace tovanel::simd
