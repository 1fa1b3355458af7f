// The kernel table for processors with AVX2: four doubles per register.
#include "kernels/kernels.h"

#if defined(__x86_64__) || defined(_M_X64)
#  include <immintrin.h>

#  include <algorithm>
#  include <cfenv>
#  include <cmath>
#  include <cstdint>
#  include <cstring>

#  include "kernels/log_table.h"

#  if defined(__clang__)
#    pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#  else
#    pragma GCC push_options
#    pragma GCC target("avx2")
#  endif

namespace wvk::kernels {
namespace {

struct V {
  static constexpr int kLanes = 4;
  __m256d v;
  static V Zero() noexcept { return {_mm256_setzero_pd()}; }
  static V Set1(double c) noexcept { return {_mm256_set1_pd(c)}; }
  static V Load(const double* p) noexcept { return {_mm256_loadu_pd(p)}; }
  static void Store(double* p, V x) noexcept { _mm256_storeu_pd(p, x.v); }
  // x held in a register: a value meant for several products is loaded once, not folded into each.
  static V Held(V x) noexcept {
    __asm__("" : "+x"(x.v));
    return x;
  }
  static V Add(V a, V b) noexcept { return {_mm256_add_pd(a.v, b.v)}; }
  static V Mul(V a, V b) noexcept { return {_mm256_mul_pd(a.v, b.v)}; }
  static void Split(const double* src, double* even, double* odd) noexcept {
    const __m256d a = _mm256_loadu_pd(src), b = _mm256_loadu_pd(src + 4);           // s0 s1 s2 s3, s4 s5 s6 s7
    _mm256_storeu_pd(even, _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8));  // s0 s2 s4 s6
    _mm256_storeu_pd(odd, _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xD8));   // s1 s3 s5 s7
  }
  // Class vectors c_r = (r of q0, q0+1, q0+2, q0+3) to memory as q0: c_0 .. c_{Factor-1}, q0+1: ..., and so on.
  template <int Factor>
  static void StoreClasses(unsigned char* out, const V* c) noexcept {
    if constexpr (Factor == 1) {
      std::memcpy(out, &c[0].v, 32);
    } else if constexpr (Factor == 2) {
      const __m256d e = _mm256_permute4x64_pd(c[0].v, 0xD8), o = _mm256_permute4x64_pd(c[1].v, 0xD8);
      const __m256d lo = _mm256_unpacklo_pd(e, o), hi = _mm256_unpackhi_pd(e, o);
      std::memcpy(out, &lo, 32);
      std::memcpy(out + 32, &hi, 32);
    } else {
      static_assert(Factor == 4);
      // A 4 x 4 transpose: row q holds the four classes of q.
      const __m256d t0 = _mm256_unpacklo_pd(c[0].v, c[1].v), t1 = _mm256_unpackhi_pd(c[0].v, c[1].v);
      const __m256d t2 = _mm256_unpacklo_pd(c[2].v, c[3].v), t3 = _mm256_unpackhi_pd(c[2].v, c[3].v);
      const __m256d r0 = _mm256_permute2f128_pd(t0, t2, 0x20), r1 = _mm256_permute2f128_pd(t1, t3, 0x20);
      const __m256d r2 = _mm256_permute2f128_pd(t0, t2, 0x31), r3 = _mm256_permute2f128_pd(t1, t3, 0x31);
      std::memcpy(out, &r0, 32);
      std::memcpy(out + 32, &r1, 32);
      std::memcpy(out + 64, &r2, 32);
      std::memcpy(out + 96, &r3, 32);
    }
  }
  static V LoadBytes(const unsigned char* p) noexcept {
    return {_mm256_castsi256_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(p)))};
  }
  static void StoreBytes(unsigned char* p, V x) noexcept { std::memcpy(p, &x.v, 32); }
  // rows[0 .. Factor-1] hold samples 0 .. 4 Factor - 1; afterwards rows[r] holds phase r: samples r, r + Factor, ...
  template <int Factor>
  static void SplitRows(V* rows) noexcept {
    if constexpr (Factor == 2) {
      const __m256d a = rows[0].v, b = rows[1].v;
      rows[0].v = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8);
      rows[1].v = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xD8);
    } else {
      static_assert(Factor == 4);
      const __m256d t0 = _mm256_unpacklo_pd(rows[0].v, rows[1].v), t1 = _mm256_unpackhi_pd(rows[0].v, rows[1].v);
      const __m256d t2 = _mm256_unpacklo_pd(rows[2].v, rows[3].v), t3 = _mm256_unpackhi_pd(rows[2].v, rows[3].v);
      rows[0].v = _mm256_permute2f128_pd(t0, t2, 0x20);
      rows[1].v = _mm256_permute2f128_pd(t1, t3, 0x20);
      rows[2].v = _mm256_permute2f128_pd(t0, t2, 0x31);
      rows[3].v = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
  }
  // (e0 e1 e2 e3), (o0 o1 o2 o3) to lo = (e0 o0 e1 o1) and hi = (e2 o2 e3 o3).
  static void Zip(V e, V o, V& lo, V& hi) noexcept {
    const __m256d ep = _mm256_permute4x64_pd(e.v, 0xD8), op = _mm256_permute4x64_pd(o.v, 0xD8);
    lo.v = _mm256_unpacklo_pd(ep, op);
    hi.v = _mm256_unpackhi_pd(ep, op);
  }
  static void Stream(double* p, V x) noexcept { _mm256_stream_pd(p, x.v); }
  static void Fence() noexcept { _mm_sfence(); }
  // For the FFT kernels.
  static V Sub(V a, V b) noexcept { return {_mm256_sub_pd(a.v, b.v)}; }
  // Denoising.
  static V Div(V a, V b) noexcept { return {_mm256_div_pd(a.v, b.v)}; }
  static V Abs(V a) noexcept { return {_mm256_andnot_pd(_mm256_set1_pd(-0.0), a.v)}; }
  static V Neg(V a) noexcept { return {_mm256_xor_pd(_mm256_set1_pd(-0.0), a.v)}; }
  static V LessEq(V a, V b) noexcept { return {_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)}; }
  static V Less(V a, V b) noexcept { return {_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)}; }
  static V Equal(V a, V b) noexcept { return {_mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ)}; }
  static V Select(V mask, V a, V b) noexcept { return {_mm256_blendv_pd(b.v, a.v, mask.v)}; }
};

// The logarithm's lanes (kernels/lanes_entropy.h): 64-bit integer lanes beside the double ones.
struct LogV {
  static constexpr int kLanes = 4;
  using D = __m256d;
  using I = __m256i;
  static D Load(const double* p) noexcept { return _mm256_loadu_pd(p); }
  static void Store(double* p, D x) noexcept { _mm256_storeu_pd(p, x); }
  static D Set1(double c) noexcept { return _mm256_set1_pd(c); }
  static I SetI(uint64_t c) noexcept { return _mm256_set1_epi64x(static_cast<long long>(c)); }
  static I AsI(D x) noexcept { return _mm256_castpd_si256(x); }
  static D AsD(I x) noexcept { return _mm256_castsi256_pd(x); }
  static D AddD(D a, D b) noexcept { return _mm256_add_pd(a, b); }
  static D SubD(D a, D b) noexcept { return _mm256_sub_pd(a, b); }
  static D MulD(D a, D b) noexcept { return _mm256_mul_pd(a, b); }
  static I AndI(I a, I b) noexcept { return _mm256_and_si256(a, b); }
  static I OrI(I a, I b) noexcept { return _mm256_or_si256(a, b); }
  static I XorI(I a, I b) noexcept { return _mm256_xor_si256(a, b); }
  static I SubI(I a, I b) noexcept { return _mm256_sub_epi64(a, b); }
  template <int N>
  static I Shr(I a) noexcept {
    return _mm256_srli_epi64(a, N);
  }
  // The rows of the four values at x: indices from the values in memory by integer instructions (beside
  // the vector work, not after it), four row loads and a transpose (cheaper than three gathers).
  static void Rows(const double* x, D& c, D& tHi, D& tLo) noexcept {
    const D r0 = _mm256_load_pd(logtable::kRowsCT[logtable::RowOf(x)]);
    const D r1 = _mm256_load_pd(logtable::kRowsCT[logtable::RowOf(x + 1)]);
    const D r2 = _mm256_load_pd(logtable::kRowsCT[logtable::RowOf(x + 2)]);
    const D r3 = _mm256_load_pd(logtable::kRowsCT[logtable::RowOf(x + 3)]);
    const D t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);  // c0 c1 tl0 tl1, th0 th1 0 0
    const D t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    c = _mm256_permute2f128_pd(t0, t2, 0x20);
    tLo = _mm256_permute2f128_pd(t0, t2, 0x31);
    tHi = _mm256_permute2f128_pd(t1, t3, 0x20);
  }
  static D GeD(D a, D b) noexcept { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
  static D LeD(D a, D b) noexcept { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
  static D EqD(D a, D b) noexcept { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
  static D AndM(D a, D b) noexcept { return _mm256_and_pd(a, b); }
  static unsigned MaskBits(D m) noexcept { return static_cast<unsigned>(_mm256_movemask_pd(m)); }
};

}  // namespace
}  // namespace wvk::kernels

#  include "kernels/vector_table.h"

namespace wvk::kernels {

const Kernels* detail::Avx2Kernels() noexcept {
  static constexpr Kernels kTable = VectorTable<V, LogV, 12>();
  return &kTable;
}

}  // namespace wvk::kernels

#  if defined(__clang__)
#    pragma clang attribute pop
#  else
#    pragma GCC pop_options
#  endif

#else
const wvk::kernels::Kernels* wvk::kernels::detail::Avx2Kernels() noexcept { return nullptr; }
#endif
