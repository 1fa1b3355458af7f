// The kernel table for processors with AVX-512F: eight doubles per register, the same lane code as the other sets.
//
// Only AVX-512F instructions: the bitwise operations on doubles go through the integer forms, and the
// comparison masks are widened to all-ones lanes, so that the shared templates see a V like the others.
#include "kernels/kernels.h"

#if defined(__x86_64__) || defined(_M_X64)
#  include <immintrin.h>

// Everything the shared templates use is declared before the target region, so that no inline function
// shared with other files is compiled for this set.
#  include <algorithm>
#  include <cfenv>
#  include <cmath>
#  include <cstdint>
#  include <cstring>

#  include "kernels/log_table.h"

#  if defined(__clang__)
#    pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#  else
#    pragma GCC push_options
#    pragma GCC target("avx512f")
// GCC's AVX-512 intrinsics pass a deliberately undefined vector (_mm512_undefined_*) as the unused
// source of their unmasked forms, which its own uninitialised-use analysis then reports.
#    pragma GCC diagnostic push
#    pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#  endif

namespace wvk::kernels {
namespace {

inline __m512i Bits(__m512d x) noexcept { return _mm512_castpd_si512(x); }
inline __m512d Doubles(__m512i x) noexcept { return _mm512_castsi512_pd(x); }
// A comparison's lanes as all-ones (true) or all-zeros doubles.
inline __m512d Widen(__mmask8 m) noexcept { return Doubles(_mm512_maskz_set1_epi64(m, -1)); }
// Even and odd lanes of the 16 values of a, b.
inline __m512d EvenOf(__m512d a, __m512d b) noexcept {
  return _mm512_permutex2var_pd(a, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), b);
}
inline __m512d OddOf(__m512d a, __m512d b) noexcept {
  return _mm512_permutex2var_pd(a, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), b);
}

struct V {
  static constexpr int kLanes = 8;
  __m512d v;
  static V Zero() noexcept { return {_mm512_setzero_pd()}; }
  static V Set1(double c) noexcept { return {_mm512_set1_pd(c)}; }
  static V Load(const double* p) noexcept { return {_mm512_loadu_pd(p)}; }
  static void Store(double* p, V x) noexcept { _mm512_storeu_pd(p, x.v); }
  // x held in a register: a value meant for several products is loaded once, not folded into each.
  static V Held(V x) noexcept {
    __asm__("" : "+v"(x.v));
    return x;
  }
  static V Add(V a, V b) noexcept { return {_mm512_add_pd(a.v, b.v)}; }
  static V Sub(V a, V b) noexcept { return {_mm512_sub_pd(a.v, b.v)}; }
  static V Mul(V a, V b) noexcept { return {_mm512_mul_pd(a.v, b.v)}; }
  static V Div(V a, V b) noexcept { return {_mm512_div_pd(a.v, b.v)}; }
  static void Split(const double* src, double* even, double* odd) noexcept {
    const __m512d a = _mm512_loadu_pd(src), b = _mm512_loadu_pd(src + 8);
    _mm512_storeu_pd(even, EvenOf(a, b));
    _mm512_storeu_pd(odd, OddOf(a, b));
  }
  // (e0 .. e7), (o0 .. o7) to lo = (e0 o0 e1 o1 e2 o2 e3 o3) and hi = (e4 o4 .. e7 o7).
  static void Zip(V e, V o, V& lo, V& hi) noexcept {
    lo.v = _mm512_permutex2var_pd(e.v, _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), o.v);
    hi.v = _mm512_permutex2var_pd(e.v, _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), o.v);
  }
  // Class vectors c_r = (r of q0 .. q0+7) to memory as q0: c_0 .. c_{Factor-1}, q0+1: ..., and so on.
  template <int Factor>
  static void StoreClasses(unsigned char* out, const V* c) noexcept {
    if constexpr (Factor == 1) {
      std::memcpy(out, &c[0].v, 64);
    } else if constexpr (Factor == 2) {
      V lo, hi;
      Zip(c[0], c[1], lo, hi);
      std::memcpy(out, &lo.v, 64);
      std::memcpy(out + 64, &hi.v, 64);
    } else {
      static_assert(Factor == 4);
      // (c0 c2) and (c1 c3) zipped, then zipped together: q, its four classes, q + 1, ...
      V a[2], b[2], q[4];
      Zip(c[0], c[2], a[0], a[1]);
      Zip(c[1], c[3], b[0], b[1]);
      Zip(a[0], b[0], q[0], q[1]);
      Zip(a[1], b[1], q[2], q[3]);
      for (int k = 0; k < 4; ++k) std::memcpy(out + 64 * k, &q[k].v, 64);
    }
  }
  static V LoadBytes(const unsigned char* p) noexcept { return {Doubles(_mm512_loadu_si512(p))}; }
  static void StoreBytes(unsigned char* p, V x) noexcept { std::memcpy(p, &x.v, 64); }
  // rows[0 .. Factor-1] hold samples 0 .. 8 Factor - 1; afterwards rows[r] holds phase r: samples r, r + Factor, ...
  // The pairs of rows split into their even and odd samples, which are the two interleaved streams of
  // Factor/2 phases each: phase 2r of the whole is phase r of the even stream, phase 2r + 1 of the odd one.
  template <int Factor>
  static void SplitRows(V* rows) noexcept {
    static_assert(Factor == 2 || Factor == 4 || Factor == 8);
    V even[Factor / 2], odd[Factor / 2];
    for (int j = 0; j < Factor / 2; ++j) {
      even[j].v = EvenOf(rows[2 * j].v, rows[2 * j + 1].v);
      odd[j].v = OddOf(rows[2 * j].v, rows[2 * j + 1].v);
    }
    if constexpr (Factor > 2) {
      SplitRows<Factor / 2>(even);
      SplitRows<Factor / 2>(odd);
    }
    for (int r = 0; r < Factor / 2; ++r) {
      rows[2 * r] = even[r];
      rows[2 * r + 1] = odd[r];
    }
  }
  static void Stream(double* p, V x) noexcept { _mm512_stream_pd(p, x.v); }
  static void Fence() noexcept { _mm_sfence(); }
  static V Abs(V a) noexcept { return {Doubles(_mm512_andnot_si512(Bits(_mm512_set1_pd(-0.0)), Bits(a.v)))}; }
  static V Neg(V a) noexcept { return {Doubles(_mm512_xor_si512(Bits(_mm512_set1_pd(-0.0)), Bits(a.v)))}; }
  static V LessEq(V a, V b) noexcept { return {Widen(_mm512_cmp_pd_mask(a.v, b.v, _CMP_LE_OQ))}; }
  static V Less(V a, V b) noexcept { return {Widen(_mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ))}; }
  static V Equal(V a, V b) noexcept { return {Widen(_mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ))}; }
  static V Select(V mask, V a, V b) noexcept {
    const __m512i m = Bits(mask.v);
    return {Doubles(_mm512_or_si512(_mm512_and_si512(m, Bits(a.v)), _mm512_andnot_si512(m, Bits(b.v))))};
  }
};

// The logarithm's lanes (kernels/lanes_entropy.h): 64-bit integer lanes beside the double ones.
struct LogV {
  static constexpr int kLanes = 8;
  using D = __m512d;
  using I = __m512i;
  static D Load(const double* p) noexcept { return _mm512_loadu_pd(p); }
  static void Store(double* p, D x) noexcept { _mm512_storeu_pd(p, x); }
  static D Set1(double c) noexcept { return _mm512_set1_pd(c); }
  static I SetI(uint64_t c) noexcept { return _mm512_set1_epi64(static_cast<long long>(c)); }
  static I AsI(D x) noexcept { return Bits(x); }
  static D AsD(I x) noexcept { return Doubles(x); }
  static D AddD(D a, D b) noexcept { return _mm512_add_pd(a, b); }
  static D SubD(D a, D b) noexcept { return _mm512_sub_pd(a, b); }
  static D MulD(D a, D b) noexcept { return _mm512_mul_pd(a, b); }
  static I AndI(I a, I b) noexcept { return _mm512_and_si512(a, b); }
  static I OrI(I a, I b) noexcept { return _mm512_or_si512(a, b); }
  static I XorI(I a, I b) noexcept { return _mm512_xor_si512(a, b); }
  static I SubI(I a, I b) noexcept { return _mm512_sub_epi64(a, b); }
  template <int N>
  static I Shr(I a) noexcept {
    return _mm512_srli_epi64(a, N);
  }
  // The rows of the eight values at x: indices from the values in memory by integer instructions,
  // then one gather per column of the table (four doubles a row).
  static void Rows(const double* x, D& c, D& tHi, D& tLo) noexcept {
    long long index[8];
    for (int l = 0; l < 8; ++l) index[l] = 4 * static_cast<long long>(logtable::RowOf(x + l));
    const I at = _mm512_loadu_si512(index);
    const double* base = &logtable::kRowsCT[0][0];
    c = _mm512_i64gather_pd(at, base, 8);
    tHi = _mm512_i64gather_pd(at, base + 1, 8);
    tLo = _mm512_i64gather_pd(at, base + 2, 8);
  }
  static D GeD(D a, D b) noexcept { return Widen(_mm512_cmp_pd_mask(a, b, _CMP_GE_OQ)); }
  static D LeD(D a, D b) noexcept { return Widen(_mm512_cmp_pd_mask(a, b, _CMP_LE_OQ)); }
  static D EqD(D a, D b) noexcept { return Widen(_mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ)); }
  static D AndM(D a, D b) noexcept { return Doubles(_mm512_and_si512(Bits(a), Bits(b))); }
  static unsigned MaskBits(D m) noexcept { return _mm512_test_epi64_mask(Bits(m), Bits(m)); }
};

}  // namespace
}  // namespace wvk::kernels

#  include "kernels/vector_table.h"

namespace wvk::kernels {

const Kernels* detail::Avx512Kernels() noexcept {
  static constexpr Kernels kTable = VectorTable<V, LogV, 12>();
  return &kTable;
}

}  // namespace wvk::kernels

#  if defined(__clang__)
#    pragma clang attribute pop
#  else
#    pragma GCC diagnostic pop
#    pragma GCC pop_options
#  endif

#else
const wvk::kernels::Kernels* wvk::kernels::detail::Avx512Kernels() noexcept { return nullptr; }
#endif
