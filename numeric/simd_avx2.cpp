// The kernels for processors with AVX2: four doubles per register.
#include "numeric/simd.h"

#if defined(__x86_64__) || defined(_M_X64)
#  include <immintrin.h>

#  if defined(__clang__)
#    pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#  else
#    pragma GCC push_options
#    pragma GCC target("avx2")
#  endif

namespace wvk::simd {
namespace {

struct V {
  static constexpr int kLanes = 4;
  __m256d v;
  static V Zero() noexcept { return {_mm256_setzero_pd()}; }
  static V Set1(double c) noexcept { return {_mm256_set1_pd(c)}; }
  static V Load(const double* p) noexcept { return {_mm256_loadu_pd(p)}; }
  static void Store(double* p, V x) noexcept { _mm256_storeu_pd(p, x.v); }
  static V Add(V a, V b) noexcept { return {_mm256_add_pd(a.v, b.v)}; }
  static V Mul(V a, V b) noexcept { return {_mm256_mul_pd(a.v, b.v)}; }
  static void Split(const double* src, double* even, double* odd) noexcept {
    const __m256d a = _mm256_loadu_pd(src), b = _mm256_loadu_pd(src + 4);           // s0 s1 s2 s3, s4 s5 s6 s7
    _mm256_storeu_pd(even, _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8));  // s0 s2 s4 s6
    _mm256_storeu_pd(odd, _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xD8));   // s1 s3 s5 s7
  }
  static void Stream(double* p, V x) noexcept { _mm256_stream_pd(p, x.v); }
  static void Fence() noexcept { _mm_sfence(); }
  static void Join(double* out, const double* even, const double* odd) noexcept {
    const __m256d e = _mm256_permute4x64_pd(_mm256_loadu_pd(even), 0xD8);  // e0 e2 e1 e3
    const __m256d o = _mm256_permute4x64_pd(_mm256_loadu_pd(odd), 0xD8);   // o0 o2 o1 o3
    _mm256_storeu_pd(out, _mm256_unpacklo_pd(e, o));                       // e0 o0 e1 o1
    _mm256_storeu_pd(out + 4, _mm256_unpackhi_pd(e, o));                   // e2 o2 e3 o3
  }
};

}  // namespace
}  // namespace wvk::simd

#  include "numeric/simd_lanes.h"

namespace wvk::simd {
namespace {

const Kernels kAvx2 = {lanes::DotRows<V, 4>,   lanes::DotRows2<V, 4>, lanes::SumDotRows2<V, 4>, lanes::DotOffsets<V, 3>,
                       lanes::Deinterleave<V>, lanes::Interleave<V>,  lanes::StreamCopy<V>};

}  // namespace

const Kernels* detail::Avx2Kernels() noexcept { return &kAvx2; }

}  // namespace wvk::simd

#  if defined(__clang__)
#    pragma clang attribute pop
#  else
#    pragma GCC pop_options
#  endif

#else
const wvk::simd::Kernels* wvk::simd::detail::Avx2Kernels() noexcept { return nullptr; }
#endif
