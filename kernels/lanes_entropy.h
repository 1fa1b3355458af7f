// The entropy family: the natural logarithm with std::log's bits, and the entropy sums built on it.
//
// Scalar steps and lanes. Each value x = 2^k z, z in [0.70703125, 1.4140625), is taken as
//   ln x = k ln2 + (-ln c) + log1p(r),  r = z c - 1,
// c = C / 512 from a table of 512 rows over z (kernels/log_table.h, which scripts/make_log_table.py
// writes and checks). The sum is formed in double-double: h = k ln2_hi + t_hi is exact (both multiples
// of 2^-42), r is exact (z split so that both products with c are exact, and r's magnitude keeps it on a
// lattice a double holds), and s = h + r is a fast two-sum (exact: the generator checks |t_hi| >= |r|
// where t_hi != 0; s = r where h = 0). Its error joins the low part with -r^2 / 2 (r^2 rounded once),
// t_lo + k ln2_lo and the rest of the series, r^3 (1/3 - r/4 + r^2/5 - r^3/6 + r^4/7) as a double
// polynomial; a last fast two-sum of s and that gives hi + lo. |r| < 2^-8.9, and the generator bounds
// the relative error of hi + lo by 2^-61.89 over every row and exponent: below 0.0022 ulp of the result.
//
// hi = RN(hi + lo) is then the correctly rounded logarithm unless the exact value may lie near a
// midpoint between two doubles. The C library's log is taken to be accurate to about 0.52 ulp, so it
// returns the correctly rounded value whenever the exact one lies more than 0.02 ulp from a midpoint. A
// lane whose lo lies within 1/32 ulp of half an ulp, and any x that is not a positive normal finite
// number, takes std::log itself; elsewhere hi lies within 15/32 + 0.0022 ulp of the exact value, more
// than 0.029 ulp from a midpoint, and both give hi. So every lane has std::log's bits on every vector
// set. (docs/numerics.md holds the measurements behind these figures.)
//
// Only additions, subtractions and multiplications rounded separately, and bit masks: no fused
// multiply-add, so every set also computes the same hi, lo and fallback decision. Included by
// kernels/vector_table.h and kernels/scalar.cpp (each compiles its own copy for its target) and the
// kernel's tests.
#ifndef WVK_KERNELS_LANES_ENTROPY_H
#define WVK_KERNELS_LANES_ENTROPY_H

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) || defined(_M_X64)
#  include <xmmintrin.h>
#endif

#include "kernels/log_table.h"

namespace wvk::kernels::logkernel {
namespace {

inline constexpr uint64_t kTopBits = 0xFFF0000000000000ULL;  // sign and exponent
inline constexpr uint64_t kSign = 0x8000000000000000ULL;
inline constexpr uint64_t kZHigh = ~uint64_t{0x3FF};         // z's upper 43 significant bits
inline constexpr uint64_t kRHigh = ~uint64_t{0x7FFFFFF};     // r's upper 26 significant bits
inline constexpr uint64_t kIntBias = 0x4330000000000000ULL;  // 2^52: its low bits are an integer
inline constexpr double kIntBiasValue = 0x1.00000000008p52;  // 2^52 + 2048 (k is stored with + 2048)
inline constexpr double kMinNormal = 0x1p-1022;
inline constexpr double kMaxFinite = 0x1.fffffffffffffp1023;
// A lane falls back when hi + lo * 16/15 does not round to hi: when |lo| >= (1/2 - 1/32) ulp, within 1/32
// ulp of a midpoint (for a hi that is a power of two and lo < 0, of the smaller ulp below hi).
inline constexpr double kStretch = 16.0 / 15;
inline constexpr double kC3 = 1.0 / 3, kC4 = -1.0 / 4, kC5 = 1.0 / 5, kC6 = -1.0 / 6, kC7 = 1.0 / 7;

inline uint64_t Bits(double x) noexcept {
  uint64_t b;
  std::memcpy(&b, &x, 8);
  return b;
}
inline double Double(uint64_t b) noexcept {
  double x;
  std::memcpy(&x, &b, 8);
  return x;
}

// Whether additions and multiplications round to nearest, as the exact steps and the midpoint test need.
// Under another rounding mode (a host may set one) every value takes std::log, as it did before.
inline bool RoundsToNearest() noexcept {
#if defined(__x86_64__) || defined(_M_X64)
  return (_mm_getcsr() & 0x6000) == 0;  // the vector unit's rounding control
#else
  return std::fegetround() == FE_TONEAREST;
#endif
}

// std::log value by value, and the entropy sum over it: the kernels under another rounding mode.
inline void PlainLogs(double* out, const double* x, int64_t n) noexcept {
  for (int64_t i = 0; i < n; ++i) out[i] = std::log(x[i]);
}
inline double PlainSumLogTerms(const double* v, int64_t n, int32_t weighted) noexcept {
  double sum = 0;
  for (int64_t i = 0; i < n; ++i) {
    const double s = v[i] * v[i];
    if (s != 0) sum += weighted ? s * std::log(s) : std::log(s);
  }
  return sum;
}

// The double-double hi + lo of ln x for one value, the steps the vector sets take lane by lane; false
// where the lane must take std::log.
inline bool LogParts(double x, double& hi, double& lo) noexcept {
  const uint64_t ix = Bits(x);
  const uint64_t tmp = ix - logtable::kOffsetBits;
  const uint64_t row = (tmp >> logtable::kRowShift) % logtable::kRows;
  const double k = Double(((tmp ^ kSign) >> 52) | kIntBias) - kIntBiasValue;
  const uint64_t iz = ix - (tmp & kTopBits);
  const double z = Double(iz), zh = Double(iz & kZHigh), zl = z - zh;
  const double* t = logtable::kRowsCT[row];
  const double c = t[0];
  const double r = (zh * c - 1.0) + zl * c;
  const double r2 = r * r, nh = r2 * -0.5;
  const double p = (kC3 + kC4 * r) + r2 * ((kC5 + kC6 * r) + r2 * kC7);
  const double b = (r2 * r) * p;
  const double h = k * logtable::kLn2Hi + t[1], m = t[2] + k * logtable::kLn2Lo;
  const double s = h + r, e = r - (s - h);
  const double low = ((e + nh) + m) + b;
  hi = s + low;
  lo = low - (hi - s);
  return x >= kMinNormal && x <= kMaxFinite && hi + lo * kStretch == hi;
}

inline void LogFrom(int64_t i, double* out, const double* x, int64_t n) noexcept {
  for (; i < n; ++i) {
    double hi, lo;
    out[i] = LogParts(x[i], hi, lo) ? hi : std::log(x[i]);
  }
}

// LogParts on Unroll vectors of kLanes lanes, in two parts (first and last steps), step by step across the Unroll
// vectors (independent work side by side, since one vector's steps form a long chain; the processor
// overlaps consecutive blocks by itself, and a loop that interleaves two blocks by hand only holds more
// vectors than there are registers). L provides the
// double vector D and the 64-bit integer vector I: Load, Store, Set1, SetI, AsI, AsD, AddD, SubD, MulD,
// AndI, OrI, XorI, SubI, Shr<n> (logical), Rows (the table's c, t_hi and t_lo of the rows of the
// values at an address), the ordered comparisons GeD, LeD and EqD, AndM and MaskBits.
#define WVK_LOG_EACH _Pragma("GCC unroll 4") for (int u = 0; u < Unroll; ++u)
// The first steps of Unroll vectors: per vector r (exact), h = k ln2_hi + t_hi (exact) and m = t_lo + k ln2_lo
// (whether x is a positive normal finite number is left to the last steps: fewer vectors held between).
template <class L, int Unroll>
struct LogFront {
  typename L::D x[Unroll], r[Unroll], h[Unroll], m[Unroll];
};

template <class L, int Unroll>
__attribute__((always_inline)) inline void LogFirstSteps(const double* x, int64_t i, LogFront<L, Unroll>& f) noexcept {
  using D = typename L::D;
  using I = typename L::I;
  WVK_LOG_EACH {
    const D xv = L::Load(x + i + u * L::kLanes);
    f.x[u] = xv;
    const I ix = L::AsI(xv);
    const I tmp = L::SubI(ix, L::SetI(logtable::kOffsetBits));
    D c, tHi, tLo;
    L::Rows(x + i + u * L::kLanes, c, tHi, tLo);
    const D k = L::SubD(L::AsD(L::OrI(L::template Shr<52>(L::XorI(tmp, L::SetI(kSign))), L::SetI(kIntBias))),
                        L::Set1(kIntBiasValue));
    const I iz = L::SubI(ix, L::AndI(tmp, L::SetI(kTopBits)));
    const D zh = L::AsD(L::AndI(iz, L::SetI(kZHigh))), zl = L::SubD(L::AsD(iz), zh);
    f.r[u] = L::AddD(L::SubD(L::MulD(zh, c), L::Set1(1.0)), L::MulD(zl, c));
    f.h[u] = L::AddD(L::MulD(k, L::Set1(logtable::kLn2Hi)), tHi);
    f.m[u] = L::AddD(tLo, L::MulD(k, L::Set1(logtable::kLn2Lo)));
  }
}

// What the last steps store for x and its logarithm hi: hi, or the entropy terms (0 for x = 0) hi or x hi.
enum class Store { kLog, kTerm, kWeightedTerm };

// The rest: the vectors of hi (or their terms) into out + i, and the lanes that must take std::log as
// a mask per vector (their stored values are replaced afterwards).
template <class L, int Unroll, Store What = Store::kLog>
__attribute__((always_inline)) inline void LogLastSteps(const LogFront<L, Unroll>& f, double* out, int64_t i,
                                                        unsigned* fall) noexcept {
  using D = typename L::D;
  WVK_LOG_EACH {
    const D r = f.r[u];
    const D r2 = L::MulD(r, r), nh = L::MulD(r2, L::Set1(-0.5));
    const D p =
        L::AddD(L::AddD(L::Set1(kC3), L::MulD(L::Set1(kC4), r)),
                L::MulD(r2, L::AddD(L::AddD(L::Set1(kC5), L::MulD(L::Set1(kC6), r)), L::MulD(r2, L::Set1(kC7)))));
    const D b = L::MulD(L::MulD(r2, r), p);
    const D s = L::AddD(f.h[u], r), e = L::SubD(r, L::SubD(s, f.h[u]));
    const D low = L::AddD(L::AddD(L::AddD(e, nh), f.m[u]), b);
    const D hi = L::AddD(s, low), lo = L::SubD(low, L::SubD(hi, s));
    if constexpr (What == Store::kLog) {
      L::Store(out + i + u * L::kLanes, hi);
    } else {
      const D term = What == Store::kWeightedTerm ? L::MulD(f.x[u], hi) : hi;
      L::Store(out + i + u * L::kLanes, term);  // x = 0 falls back, and its term is set to 0 there
    }
    const D valid = L::AndM(L::GeD(f.x[u], L::Set1(kMinNormal)), L::LeD(f.x[u], L::Set1(kMaxFinite)));
    const D ok = L::AndM(valid, L::EqD(L::AddD(hi, L::MulD(lo, L::Set1(kStretch))), hi));
    fall[u] = L::MaskBits(ok) ^ ((1u << L::kLanes) - 1);
  }
}
#undef WVK_LOG_EACH

// The fallback lanes of Unroll vectors (masks fall) at position first of a chunk (a multiple of Unroll kLanes,
// which divides 64) as bits of the chunk's bitmap.
template <class L, int Unroll>
__attribute__((always_inline)) inline void NoteFallbacks(const unsigned* fall, int32_t first,
                                                         uint64_t* bitmap) noexcept {
  static_assert(64 % (Unroll * L::kLanes) == 0);
  uint64_t bits = 0;
#pragma GCC unroll 4
  for (int u = 0; u < Unroll; ++u) bits |= uint64_t{fall[u]} << (u * L::kLanes);
  bitmap[first >> 6] |= bits << (first & 63);
}

// Calls fix(j) for every bit j set in the bitmap of words words, in order.
template <class F>
inline void EachFallback(const uint64_t* bitmap, int32_t words, F&& fix) noexcept {
  for (int32_t w = 0; w < words; ++w)
    for (uint64_t bits = bitmap[w]; bits != 0; bits &= bits - 1) fix(w * 64 + __builtin_ctzll(bits));
}

// Unroll vectors at a time, a chunk at a time, noting the lanes that fall back as bits of a bitmap without a branch (a
// shift and an or per vector); then std::log for those (about 6 % of ordinary values), so the vector loop runs without
// calls or mispredictions. The last values (fewer than Unroll vectors) one by one.
template <class L, int Unroll>
void Log(double* out, const double* x, int64_t n) noexcept {
  static_assert(L::kLanes <= 8);
  if (!RoundsToNearest()) return PlainLogs(out, x, n);
  constexpr int kStep = Unroll * L::kLanes;
  constexpr int64_t kChunk = 64 * kStep;
  constexpr int32_t kWords = kChunk / 64;
  uint64_t bitmap[kWords];
  const int64_t whole = n - n % kStep;
  for (int64_t start = 0; start < whole; start += kChunk) {
    const int64_t end = start + kChunk < whole ? start + kChunk : whole;
    for (uint64_t& w : bitmap) w = 0;
    LogFront<L, Unroll> a{};
    unsigned fall[Unroll];
    for (int64_t i = start; i < end; i += kStep) {
      LogFirstSteps<L, Unroll>(x, i, a);
      LogLastSteps<L, Unroll>(a, out, i, fall);
      NoteFallbacks<L, Unroll>(fall, static_cast<int32_t>(i - start), bitmap);
    }
    EachFallback(bitmap, kWords, [&](int32_t j) { out[start + j] = std::log(x[start + j]); });
  }
  LogFrom(whole, out, x, n);
}

// The sum from +0 of term(s) for s = v[i] * v[i] over i in order, skipping s = 0: s ln s when Weighted,
// ln s otherwise, with std::log's bits. Such a sum is never -0 (x + y is -0 only for x = y = -0 when
// rounding to nearest), so adding +0 in place of a skipped term leaves it as it is.
template <bool Weighted>
double SumLogTermsFrom(int64_t i, const double* v, int64_t n, double sum) noexcept {
  for (; i < n; ++i) {
    const double s = v[i] * v[i];
    double hi, lo;
    const double log = LogParts(s, hi, lo) ? hi : std::log(s);
    if (s != 0) sum += Weighted ? s * log : log;
  }
  return sum;
}

// The same with the logarithms of Log, a chunk at a time: a chunk's squares go to one buffer and its
// terms (+0 for s = 0) to another while the previous chunk's terms are added, kStep at a time between
// the vector blocks, so that the chain of dependent additions runs beside the independent vector work.
template <class L, int Unroll, bool Weighted>
double SumLogTerms(const double* v, int64_t n) noexcept {
  using D = typename L::D;
  constexpr int kStep = Unroll * L::kLanes;
  constexpr int64_t kChunk = 32 * kStep;
  double squares[kChunk], terms[2][kChunk];
  constexpr int32_t kWords = kChunk / 64;
  uint64_t bitmap[kWords];
  const int64_t whole = n - n % kStep;
  double sum = 0;
  int32_t previous = 0;  // terms of the chunk before, still to add
  int cur = 0;
  for (int64_t start = 0; start < n; start += kChunk, cur ^= 1) {
    double* lg = terms[cur];
    const double* before = terms[cur ^ 1];
    const int64_t end = start + kChunk < n ? start + kChunk : n;
    const int64_t vectorEnd = end < whole ? end : whole;
    int32_t added = 0;
    for (uint64_t& w : bitmap) w = 0;
    // Squares and first steps of Unroll vectors, then their last steps and kStep of the previous terms.
    const auto first = [&](int64_t i, LogFront<L, Unroll> & f) __attribute__((always_inline)) {
#pragma GCC unroll 4
      for (int u = 0; u < Unroll; ++u) {
        const D a = L::Load(v + i + u * L::kLanes);
        L::Store(squares + (i - start) + u * L::kLanes, L::MulD(a, a));
      }
      LogFirstSteps<L, Unroll>(squares, i - start, f);
    };
    const auto last = [&](int64_t i, const LogFront<L, Unroll>& f) __attribute__((always_inline)) {
      unsigned fall[Unroll];
      LogLastSteps<L, Unroll, Weighted ? Store::kWeightedTerm : Store::kTerm>(f, lg, i - start, fall);
      NoteFallbacks<L, Unroll>(fall, static_cast<int32_t>(i - start), bitmap);
      if (added < previous) {
#pragma GCC unroll 16
        for (int q = 0; q < kStep; ++q) sum += before[added + q];
        added += kStep;
      }
    };
    LogFront<L, Unroll> fa{};
    for (int64_t i = start; i < vectorEnd; i += kStep) {
      first(i, fa);
      last(i, fa);
    }
    EachFallback(bitmap, kWords, [&](int32_t j) {
      const double sq = squares[j];
      lg[j] = sq != 0 ? (Weighted ? sq * std::log(sq) : std::log(sq)) : 0.0;
    });
    const int64_t m = vectorEnd - start;
    for (int64_t k = m; k < end - start; ++k) {
      const double s = v[start + k] * v[start + k];
      double hi, lo;
      const double log = LogParts(s, hi, lo) ? hi : std::log(s);
      lg[k] = s != 0 ? (Weighted ? s * log : log) : 0.0;
    }
    for (; added < previous; ++added) sum += before[added];
    previous = static_cast<int32_t>(end - start);
  }
  const double* last = terms[cur ^ 1];
  for (int32_t k = 0; k < previous; ++k) sum += last[k];
  return sum;
}

template <class L, int Unroll>
double SumLogTermsOf(const double* v, int64_t n, int32_t weighted) noexcept {
  if (!RoundsToNearest()) return PlainSumLogTerms(v, n, weighted);
  return weighted ? SumLogTerms<L, Unroll, true>(v, n) : SumLogTerms<L, Unroll, false>(v, n);
}

}  // namespace
}  // namespace wvk::kernels::logkernel

#endif
