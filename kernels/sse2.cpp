// The kernel table for processors with SSE2 (every x86-64 processor): two doubles per register.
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
#    pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#  else
#    pragma GCC push_options
#    pragma GCC target("sse2")
#  endif

namespace wvk::kernels {
namespace {

struct V {
  static constexpr int kLanes = 2;
  __m128d v;
  static V Zero() noexcept { return {_mm_setzero_pd()}; }
  static V Set1(double c) noexcept { return {_mm_set1_pd(c)}; }
  static V Load(const double* p) noexcept { return {_mm_loadu_pd(p)}; }
  static void Store(double* p, V x) noexcept { _mm_storeu_pd(p, x.v); }
  // x held in a register: a value meant for several products is loaded once, not folded into each.
  static V Held(V x) noexcept {
    __asm__("" : "+x"(x.v));
    return x;
  }
  static V Add(V a, V b) noexcept { return {_mm_add_pd(a.v, b.v)}; }
  static V Mul(V a, V b) noexcept { return {_mm_mul_pd(a.v, b.v)}; }
  static void Split(const double* src, double* even, double* odd) noexcept {
    const __m128d a = _mm_loadu_pd(src), b = _mm_loadu_pd(src + 2);
    _mm_storeu_pd(even, _mm_unpacklo_pd(a, b));
    _mm_storeu_pd(odd, _mm_unpackhi_pd(a, b));
  }
  // Class vectors c_r = (r of q0, q0+1) to memory as q0: c_0 .. c_{Factor-1}, then q0+1.
  template <int Factor>
  static void StoreClasses(unsigned char* out, const V* c) noexcept {
    if constexpr (Factor == 1) {
      std::memcpy(out, &c[0].v, 16);
    } else {
      static_assert(Factor == 2 || Factor == 4);
      for (int p = 0; p < Factor; p += 2) {
        const __m128d lo = _mm_unpacklo_pd(c[p].v, c[p + 1].v), hi = _mm_unpackhi_pd(c[p].v, c[p + 1].v);
        std::memcpy(out + p * 8, &lo, 16);
        std::memcpy(out + (Factor + p) * 8, &hi, 16);
      }
    }
  }
  static V LoadBytes(const unsigned char* p) noexcept {
    return {_mm_castsi128_pd(_mm_loadu_si128(reinterpret_cast<const __m128i_u*>(p)))};
  }
  static void StoreBytes(unsigned char* p, V x) noexcept { std::memcpy(p, &x.v, 16); }
  // rows[0 .. Factor-1] hold samples 0 .. 2 Factor - 1; afterwards rows[r] holds phase r: samples r and r + Factor.
  template <int Factor>
  static void SplitRows(V* rows) noexcept {
    if constexpr (Factor == 2) {
      const __m128d a = rows[0].v, b = rows[1].v;
      rows[0].v = _mm_unpacklo_pd(a, b);
      rows[1].v = _mm_unpackhi_pd(a, b);
    } else {
      static_assert(Factor == 4);
      // Samples s0 s1 | s2 s3 | s4 s5 | s6 s7: phase r is s_r, s_{r+4}.
      const __m128d a = rows[0].v, b = rows[1].v, c = rows[2].v, d = rows[3].v;
      rows[0].v = _mm_unpacklo_pd(a, c);
      rows[1].v = _mm_unpackhi_pd(a, c);
      rows[2].v = _mm_unpacklo_pd(b, d);
      rows[3].v = _mm_unpackhi_pd(b, d);
    }
  }
  // (e0 e1), (o0 o1) to lo = (e0 o0) and hi = (e1 o1).
  static void Zip(V e, V o, V& lo, V& hi) noexcept {
    lo.v = _mm_unpacklo_pd(e.v, o.v);
    hi.v = _mm_unpackhi_pd(e.v, o.v);
  }
  static void Stream(double* p, V x) noexcept { _mm_stream_pd(p, x.v); }
  static void Fence() noexcept { _mm_sfence(); }
  // For the FFT kernels.
  static V Sub(V a, V b) noexcept { return {_mm_sub_pd(a.v, b.v)}; }
  // Denoising.
  static V Div(V a, V b) noexcept { return {_mm_div_pd(a.v, b.v)}; }
  static V Abs(V a) noexcept { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
  static V Neg(V a) noexcept { return {_mm_xor_pd(_mm_set1_pd(-0.0), a.v)}; }
  static V LessEq(V a, V b) noexcept { return {_mm_cmple_pd(a.v, b.v)}; }
  static V Less(V a, V b) noexcept { return {_mm_cmplt_pd(a.v, b.v)}; }
  static V Equal(V a, V b) noexcept { return {_mm_cmpeq_pd(a.v, b.v)}; }
  static V Select(V mask, V a, V b) noexcept {
    return {_mm_or_pd(_mm_and_pd(mask.v, a.v), _mm_andnot_pd(mask.v, b.v))};
  }
};

// The logarithm's lanes (kernels/lanes_entropy.h): 64-bit integer lanes beside the double ones.
struct LogV {
  static constexpr int kLanes = 2;
  using D = __m128d;
  using I = __m128i;
  static D Load(const double* p) noexcept { return _mm_loadu_pd(p); }
  static void Store(double* p, D x) noexcept { _mm_storeu_pd(p, x); }
  static D Set1(double c) noexcept { return _mm_set1_pd(c); }
  static I SetI(uint64_t c) noexcept { return _mm_set1_epi64x(static_cast<long long>(c)); }
  static I AsI(D x) noexcept { return _mm_castpd_si128(x); }
  static D AsD(I x) noexcept { return _mm_castsi128_pd(x); }
  static D AddD(D a, D b) noexcept { return _mm_add_pd(a, b); }
  static D SubD(D a, D b) noexcept { return _mm_sub_pd(a, b); }
  static D MulD(D a, D b) noexcept { return _mm_mul_pd(a, b); }
  static I AndI(I a, I b) noexcept { return _mm_and_si128(a, b); }
  static I OrI(I a, I b) noexcept { return _mm_or_si128(a, b); }
  static I XorI(I a, I b) noexcept { return _mm_xor_si128(a, b); }
  static I SubI(I a, I b) noexcept { return _mm_sub_epi64(a, b); }
  template <int N>
  static I Shr(I a) noexcept {
    return _mm_srli_epi64(a, N);
  }
  // The rows of the two values at x, indices from the values in memory by integer instructions.
  static void Rows(const double* x, D& c, D& tHi, D& tLo) noexcept {
    const double* r0 = logtable::kRowsCT[logtable::RowOf(x)];
    const double* r1 = logtable::kRowsCT[logtable::RowOf(x + 1)];
    const D a0 = _mm_load_pd(r0), a1 = _mm_load_pd(r1);
    c = _mm_unpacklo_pd(a0, a1);
    tHi = _mm_unpackhi_pd(a0, a1);
    tLo = _mm_unpacklo_pd(_mm_load_pd(r0 + 2), _mm_load_pd(r1 + 2));
  }
  static D GeD(D a, D b) noexcept { return _mm_cmpge_pd(a, b); }
  static D LeD(D a, D b) noexcept { return _mm_cmple_pd(a, b); }
  static D EqD(D a, D b) noexcept { return _mm_cmpeq_pd(a, b); }
  static D AndM(D a, D b) noexcept { return _mm_and_pd(a, b); }
  static unsigned MaskBits(D m) noexcept { return static_cast<unsigned>(_mm_movemask_pd(m)); }
};

}  // namespace
}  // namespace wvk::kernels

#  include "kernels/vector_table.h"

namespace wvk::kernels {

const Kernels* detail::Sse2Kernels() noexcept {
  static constexpr Kernels kTable = VectorTable<V, LogV, 8>();
  return &kTable;
}

}  // namespace wvk::kernels

#  if defined(__clang__)
#    pragma clang attribute pop
#  else
#    pragma GCC pop_options
#  endif

#else
const wvk::kernels::Kernels* wvk::kernels::detail::Sse2Kernels() noexcept { return nullptr; }
#endif
