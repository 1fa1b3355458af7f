// The kernels of numeric/simd.h written once over a vector type V of kLanes doubles, for the files of
// the instruction sets to instantiate under their own target. V provides Zero, Set1, Load, Store, Add
// and Mul (unaligned loads and stores; separate multiply and add), Held (the value kept in a register, so
// that a load shared between products stays one load), Split (2 kLanes values into their even and odd
// halves), Join (the reverse), Zip (two vectors interleaved, in registers), Stream (an aligned store past the caches),
// Fence, LoadBytes and StoreBytes (at any address), SplitRows<F> (F vectors of consecutive samples into their F phases,
// for F = 2 and 4) and StoreClasses<F> (F vectors, one per class, stored interleaved at any alignment, for F = 1, 2 and
// 4), and Sub (for the FFT kernels; SplitRows<kLanes> is their transpose). Blocks of U vectors keep U independent sums
// per tap in registers; the last outputs run the scalar loops of numeric/simd_scalar.h, which give the same bits.
// Included only by numeric/simd_<set>.cpp, inside their target region.
#ifndef WVK_NUMERIC_SIMD_LANES_H
#define WVK_NUMERIC_SIMD_LANES_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "numeric/simd_scalar.h"

namespace wvk::simd::lanes {

// acc[u] += sum over t of taps[t] * rows[t][i + u * kLanes ..], tap by tap.
template <class V, int U>
__attribute__((always_inline)) inline void AddRows(V* acc, int64_t i, const double* taps, const double* const* rows,
                                                   int32_t count) noexcept {
  for (int32_t t = 0; t < count; ++t) {
    const V c = V::Set1(taps[t]);
    const double* r = rows[t] + i;
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) acc[u] = V::Add(acc[u], V::Mul(c, V::Load(r + u * V::kLanes)));
  }
}

template <class V, int U>
__attribute__((always_inline)) inline void DotRowsBlock(double* out, int64_t i, const double* taps,
                                                        const double* const* rows, int32_t count) noexcept {
  V acc[U];
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) acc[u] = V::Zero();
  AddRows<V, U>(acc, i, taps, rows, count);
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) V::Store(out + i + u * V::kLanes, acc[u]);
}

template <class V, int U>
void DotRows(double* out, int64_t n, const double* taps, const double* const* rows, int32_t count) noexcept {
  int64_t i = 0;
  for (; i + U * V::kLanes <= n; i += U * V::kLanes) DotRowsBlock<V, U>(out, i, taps, rows, count);
  for (; i + V::kLanes <= n; i += V::kLanes) DotRowsBlock<V, 1>(out, i, taps, rows, count);
  scalar::DotRowsFrom(i, out, n, taps, rows, count);
}

// a[u] += sum over t of tapsA[t] * rows[t][i + u * kLanes ..] and b[u] the same with tapsB, each row
// value loaded once for both.
template <class V, int U>
__attribute__((always_inline)) inline void AddRows2(V* a, V* b, int64_t i, const double* tapsA, const double* tapsB,
                                                    const double* const* rows, int32_t count) noexcept {
  for (int32_t t = 0; t < count; ++t) {
    const V ca = V::Set1(tapsA[t]), cb = V::Set1(tapsB[t]);
    const double* r = rows[t] + i;
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
      const V x = V::Held(V::Load(r + u * V::kLanes));
      a[u] = V::Add(a[u], V::Mul(ca, x));
      b[u] = V::Add(b[u], V::Mul(cb, x));
    }
  }
}

template <class V, int U>
__attribute__((always_inline)) inline void DotRows2Block(double* outA, double* outB, int64_t i, const double* tapsA,
                                                         const double* tapsB, const double* const* rows,
                                                         int32_t count) noexcept {
  V a[U], b[U];
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) a[u] = b[u] = V::Zero();
  AddRows2<V, U>(a, b, i, tapsA, tapsB, rows, count);
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    V::Store(outA + i + u * V::kLanes, a[u]);
    V::Store(outB + i + u * V::kLanes, b[u]);
  }
}

template <class V, int U>
void DotRows2(double* outA, double* outB, int64_t n, const double* tapsA, const double* tapsB,
              const double* const* rows, int32_t count) noexcept {
  int64_t i = 0;
  for (; i + U * V::kLanes <= n; i += U * V::kLanes) DotRows2Block<V, U>(outA, outB, i, tapsA, tapsB, rows, count);
  for (; i + V::kLanes <= n; i += V::kLanes) DotRows2Block<V, 1>(outA, outB, i, tapsA, tapsB, rows, count);
  scalar::DotRows2From(i, outA, outB, n, tapsA, tapsB, rows, count);
}

template <class V, int U>
__attribute__((always_inline)) inline void SumDotRows2Block(double* out, int64_t i, const double* tapsA,
                                                            const double* const* rowsA, int32_t countA,
                                                            const double* tapsB, const double* const* rowsB,
                                                            int32_t countB) noexcept {
  V a[U], b[U];
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) a[u] = b[u] = V::Zero();
  AddRows<V, U>(a, i, tapsA, rowsA, countA);
  AddRows<V, U>(b, i, tapsB, rowsB, countB);
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) V::Store(out + i + u * V::kLanes, V::Add(a[u], b[u]));
}

template <class V, int U>
void SumDotRows2(double* out, int64_t n, const double* tapsA, const double* const* rowsA, int32_t countA,
                 const double* tapsB, const double* const* rowsB, int32_t countB) noexcept {
  int64_t i = 0;
  for (; i + U * V::kLanes <= n; i += U * V::kLanes)
    SumDotRows2Block<V, U>(out, i, tapsA, rowsA, countA, tapsB, rowsB, countB);
  for (; i + V::kLanes <= n; i += V::kLanes) SumDotRows2Block<V, 1>(out, i, tapsA, rowsA, countA, tapsB, rowsB, countB);
  scalar::SumDotRows2From(i, out, n, tapsA, rowsA, countA, tapsB, rowsB, countB);
}

template <class V, int U>
__attribute__((always_inline)) inline void DotOffsetsBlock(double* out, int64_t i, const double* taps,
                                                           const int64_t* offsets, int32_t count,
                                                           const double* base) noexcept {
  V acc[U];
#pragma GCC unroll 16
  for (int u = 0; u < U; ++u) acc[u] = V::Zero();
  for (int32_t t = 0; t < count; ++t) {
    const V c = V::Set1(taps[t]);
    const double* r = base + offsets[t] + i;
#pragma GCC unroll 16
    for (int u = 0; u < U; ++u) acc[u] = V::Add(acc[u], V::Mul(c, V::Load(r + u * V::kLanes)));
  }
#pragma GCC unroll 16
  for (int u = 0; u < U; ++u) V::Store(out + i + u * V::kLanes, acc[u]);
}

template <class V, int U>
void DotOffsets(double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
                const double* base) noexcept {
  int64_t i = 0;
  for (; i + U * V::kLanes <= n; i += U * V::kLanes) DotOffsetsBlock<V, U>(out, i, taps, offsets, count, base);
  // Four independent sums per tap at least where they fit: one alone waits on every add.
  if constexpr (U > 4)
    for (; i + 4 * V::kLanes <= n; i += 4 * V::kLanes) DotOffsetsBlock<V, 4>(out, i, taps, offsets, count, base);
  for (; i + V::kLanes <= n; i += V::kLanes) DotOffsetsBlock<V, 1>(out, i, taps, offsets, count, base);
  scalar::DotOffsetsFrom(i, out, n, taps, offsets, count, base);
}

// Pairs of vectors at a time through V::Split and V::Join; the last values one by one.
template <class V>
void Deinterleave(const double* src, int64_t n, double* even, double* odd) noexcept {
  int64_t k = 0;
  for (; 2 * (k + V::kLanes) <= n; k += V::kLanes) V::Split(src + 2 * k, even + k, odd + k);
  scalar::DeinterleaveFrom(k, src, n, even, odd);
}

template <class V>
void Interleave(double* out, int64_t n, const double* even, const double* odd) noexcept {
  int64_t k = 0;
  for (; 2 * (k + V::kLanes) <= n; k += V::kLanes) V::Join(out + 2 * k, even + k, odd + k);
  scalar::InterleaveFrom(k, out, n, even, odd);
}

template <class V>
void CopyIn(double* dst, const unsigned char* src, int64_t n) noexcept {
  int64_t i = 0;
  for (; i + 4 * V::kLanes <= n; i += 4 * V::kLanes)
#pragma GCC unroll 4
    for (int u = 0; u < 4; ++u) V::Store(dst + i + u * V::kLanes, V::LoadBytes(src + (i + u * V::kLanes) * 8));
  for (; i + V::kLanes <= n; i += V::kLanes) V::Store(dst + i, V::LoadBytes(src + i * 8));
  for (; i < n; ++i) std::memcpy(dst + i, src + i * 8, 8);
}

template <class V>
void CopyOut(unsigned char* dst, const double* src, int64_t n) noexcept {
  int64_t i = 0;
  for (; i + 4 * V::kLanes <= n; i += 4 * V::kLanes)
#pragma GCC unroll 4
    for (int u = 0; u < 4; ++u) V::StoreBytes(dst + (i + u * V::kLanes) * 8, V::Load(src + i + u * V::kLanes));
  for (; i + V::kLanes <= n; i += V::kLanes) V::StoreBytes(dst + i * 8, V::Load(src + i));
  for (; i < n; ++i) std::memcpy(dst + i * 8, src + i, 8);
}

// Samples one by one up to a multiple of f, then V::SplitRows<F> on F vectors at a time (F * kLanes
// samples: kLanes of each phase), then one by one again.
template <class V, int F>
void SplitPhasesOf(const unsigned char* src, int64_t n, int64_t at, double* phases, int64_t stride) noexcept {
  int64_t j = 0;
  for (; j < n && (at + j) % F != 0; ++j) {
    const int64_t k = at + j;
    std::memcpy(phases + (k % F) * stride + k / F, src + j * 8, 8);
  }
  for (; j + F * V::kLanes <= n; j += F * V::kLanes) {
    const int64_t q = (at + j) / F;
    V rows[F];
#pragma GCC unroll 4
    for (int r = 0; r < F; ++r) rows[r] = V::LoadBytes(src + (j + r * V::kLanes) * 8);
    V::template SplitRows<F>(rows);
#pragma GCC unroll 4
    for (int r = 0; r < F; ++r) V::Store(phases + r * stride + q, rows[r]);
  }
  scalar::SplitPhasesFrom(j, n, src, F, at, phases, stride);
}

template <class V>
void SplitPhases(const unsigned char* src, int64_t n, int32_t f, int64_t at, double* phases, int64_t stride) noexcept {
  if (f == 2) return SplitPhasesOf<V, 2>(src, n, at, phases, stride);
  if (f == 4) return SplitPhasesOf<V, 4>(src, n, at, phases, stride);
  scalar::SplitPhasesFrom(0, n, src, f, at, phases, stride);
}

// Plain stores up to the first vector-aligned output, then stores that bypass the caches (V::Stream),
// then plain stores again; the fence orders the bypassing stores before whatever the caller does next.
template <class V>
void StreamCopy(double* dst, const double* src, int64_t n) noexcept {
  int64_t i = 0;
  constexpr auto kBytes = sizeof(double) * V::kLanes;
  for (; i < n && reinterpret_cast<std::uintptr_t>(dst + i) % kBytes != 0; ++i) dst[i] = src[i];
  if (reinterpret_cast<std::uintptr_t>(dst + i) % kBytes == 0) {
    for (; i + 2 * V::kLanes <= n; i += 2 * V::kLanes) {
      V::Stream(dst + i, V::Load(src + i));
      V::Stream(dst + i + V::kLanes, V::Load(src + i + V::kLanes));
    }
    V::Fence();
  }
  for (; i < n; ++i) dst[i] = src[i];
}

// StoreClasses<F> for an F that V has no shuffle for: the class vectors through memory, one double at a time.
template <class V, int F>
__attribute__((always_inline)) inline void StoreClassesByLane(unsigned char* out, const V* c) noexcept {
  double lanes[F][V::kLanes];
  for (int r = 0; r < F; ++r) V::Store(lanes[r], c[r]);
  for (int q = 0; q < V::kLanes; ++q)
    for (int r = 0; r < F; ++r) std::memcpy(out + (q * F + r) * 8, &lanes[r][q], 8);
}

// F classes, U vectors of neighbouring q each: every sample vector is loaded once and meets the F
// taps of its k. V::StoreClasses writes F class vectors of kLanes q interleaved (F * kLanes doubles).
template <class V, int F, int U>
__attribute__((always_inline)) inline void InterpolateBlock(unsigned char* out, int64_t q, const double* taps,
                                                            const int32_t* first, int32_t K, const double* x) noexcept {
  V acc[F][U];
#pragma GCC unroll 8
  for (int r = 0; r < F; ++r)
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) acc[r][u] = V::Zero();
  int32_t k = 0;
  if (K > 0) {
    // k = 0 only for the classes with all K taps.
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
      const V xv = V::Load(x + q + u * V::kLanes);
#pragma GCC unroll 8
      for (int r = 0; r < F; ++r)
        if (first[r] == 0) acc[r][u] = V::Add(acc[r][u], V::Mul(V::Set1(taps[r]), xv));
    }
    k = 1;
  }
  for (; k < K; ++k) {
    V c[F];
#pragma GCC unroll 8
    for (int r = 0; r < F; ++r) c[r] = V::Set1(taps[k * F + r]);
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
      const V xv = V::Load(x + q + k + u * V::kLanes);
#pragma GCC unroll 8
      for (int r = 0; r < F; ++r) acc[r][u] = V::Add(acc[r][u], V::Mul(c[r], xv));
    }
  }
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    V classes[F];
#pragma GCC unroll 8
    for (int r = 0; r < F; ++r) classes[r] = acc[r][u];
    if constexpr (F == 3)
      StoreClassesByLane<V, F>(out + (q + u * V::kLanes) * F * 8, classes);
    else
      V::template StoreClasses<F>(out + (q + u * V::kLanes) * F * 8, classes);
  }
}

template <class V, int F, int U>
void InterpolateClassesOf(unsigned char* out, int64_t nq, const double* taps, const int32_t* first, int32_t K,
                          const double* x) noexcept {
  int64_t q = 0;
  for (; q + U * V::kLanes <= nq; q += U * V::kLanes) InterpolateBlock<V, F, U>(out, q, taps, first, K, x);
  for (; q + V::kLanes <= nq; q += V::kLanes) InterpolateBlock<V, F, 1>(out, q, taps, first, K, x);
  scalar::InterpolateClassesFrom(q, out, nq, F, taps, first, K, x);
}

template <class V>
void InterpolateClasses(unsigned char* out, int64_t nq, int32_t f, const double* taps, const int32_t* first, int32_t K,
                        const double* x) noexcept {
  switch (f) {
    case 1:
      return InterpolateClassesOf<V, 1, 4>(out, nq, taps, first, K, x);
    case 2:
      return InterpolateClassesOf<V, 2, 4>(out, nq, taps, first, K, x);
    case 3:
      return InterpolateClassesOf<V, 3, 2>(out, nq, taps, first, K, x);
    default:
      return InterpolateClassesOf<V, 4, 2>(out, nq, taps, first, K, x);
  }
}

// ---- Two-band synthesis with both residue classes at once, and large copies out ----

// U vectors of output pairs: each class's two band sums as in SumDotRows2Block, the two class vectors
// then stored interleaved (V::StoreClasses<2>) to out and, when given, to copy.
template <class V, int U>
__attribute__((always_inline)) inline void SumDotRows2ClassesBlock(double* out, double* copy, int64_t i,
                                                                   const ClassRows* c) noexcept {
  V sums[U][2];
#pragma GCC unroll 2
  for (int r = 0; r < 2; ++r) {
    V a[U], b[U];
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) a[u] = b[u] = V::Zero();
    AddRows<V, U>(a, i, c[r].tapsA, c[r].rowsA, c[r].countA);
    AddRows<V, U>(b, i, c[r].tapsB, c[r].rowsB, c[r].countB);
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) sums[u][r] = V::Add(a[u], b[u]);
  }
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    const int64_t at = 2 * (i + u * V::kLanes);
    V::template StoreClasses<2>(reinterpret_cast<unsigned char*>(out + at), sums[u]);
    if (copy != nullptr) V::template StoreClasses<2>(reinterpret_cast<unsigned char*>(copy + at), sums[u]);
  }
}

// Two sums per output of a pair, each row value loaded once: A's sums go to the outputs first, B's are
// added to them (the A sum the first operand, as in SumDotRows2), so that only 2U sums are live at once.
template <class V, int U>
__attribute__((always_inline)) inline void SumDotRows2PairBlock(double* out0, double* out1, int64_t i,
                                                                const double* const* rowsA, const double* tapsA0,
                                                                const double* tapsA1, int32_t countA,
                                                                const double* const* rowsB, const double* tapsB0,
                                                                const double* tapsB1, int32_t countB) noexcept {
  V a[U], b[U];
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) a[u] = b[u] = V::Zero();
  AddRows2<V, U>(a, b, i, tapsA0, tapsA1, rowsA, countA);
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    V::Store(out0 + i + u * V::kLanes, a[u]);
    V::Store(out1 + i + u * V::kLanes, b[u]);
    a[u] = b[u] = V::Zero();
  }
  AddRows2<V, U>(a, b, i, tapsB0, tapsB1, rowsB, countB);
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    V::Store(out0 + i + u * V::kLanes, V::Add(V::Load(out0 + i + u * V::kLanes), a[u]));
    V::Store(out1 + i + u * V::kLanes, V::Add(V::Load(out1 + i + u * V::kLanes), b[u]));
  }
}

template <class V, int U>
void SumDotRows2Classes(double* out, double* copy, int64_t n, const ClassRows* c) noexcept {
  int64_t i = 0;
  for (; i + U * V::kLanes <= n; i += U * V::kLanes) SumDotRows2ClassesBlock<V, U>(out, copy, i, c);
  for (; i + V::kLanes <= n; i += V::kLanes) SumDotRows2ClassesBlock<V, 1>(out, copy, i, c);
  scalar::SumDotRows2ClassesFrom(i, out, copy, n, c);
}

// Plain byte copies up to the first vector-aligned destination byte, then stores that bypass the
// caches (V::Stream) of vectors loaded from src at whatever byte offset matches, then plain copies of
// the last bytes; the fence orders the bypassing stores before whatever the caller does next.
template <class V>
void StreamCopyOut(unsigned char* dst, const double* src, int64_t n) noexcept {
  if (n <= 0) return;
  const auto* from = reinterpret_cast<const unsigned char*>(src);
  const int64_t bytes = 8 * n;
  constexpr int64_t kBytes = 8 * V::kLanes;
  const auto misalign = static_cast<int64_t>(reinterpret_cast<std::uintptr_t>(dst) % kBytes);
  const int64_t head = std::min(bytes, (kBytes - misalign) % kBytes);
  std::memcpy(dst, from, static_cast<std::size_t>(head));
  int64_t j = head;
  for (; j + 2 * kBytes <= bytes; j += 2 * kBytes) {
    V::Stream(reinterpret_cast<double*>(dst + j), V::LoadBytes(from + j));
    V::Stream(reinterpret_cast<double*>(dst + j + kBytes), V::LoadBytes(from + j + kBytes));
  }
  V::Fence();
  std::memcpy(dst + j, from + j, static_cast<std::size_t>(bytes - j));
}

// ---- FFT (numeric/simd.h fftForward, fftInverse, complexMultiply) ----
// The stages of numeric/simd_scalar.h with the pairs j of a block in the lanes (V::Sub for a - c):
// two stages at a time where both have half-spans of at least 8 (the four values of a group meet only
// each other), and the stages of half-spans 4, 2 and 1 on groups of 8 neighbouring values with one
// group per lane (kLanes groups transposed into 8 vectors by V::SplitRows<kLanes>). Either way each
// value takes the scalar stage's operations in the scalar order.

template <class V>
__attribute__((always_inline)) inline void DifPair(V& ar, V& ai, V& cr, V& ci, V w0, V w1) noexcept {
  const V dr = V::Sub(ar, cr), di = V::Sub(ai, ci);
  ar = V::Add(ar, cr);
  ai = V::Add(ai, ci);
  cr = V::Sub(V::Mul(dr, w0), V::Mul(di, w1));
  ci = V::Add(V::Mul(dr, w1), V::Mul(di, w0));
}

template <class V>
__attribute__((always_inline)) inline void DitPair(V& ar, V& ai, V& cr, V& ci, V w0, V w1) noexcept {
  const V tr = V::Add(V::Mul(cr, w0), V::Mul(ci, w1)), ti = V::Sub(V::Mul(ci, w0), V::Mul(cr, w1));
  cr = V::Sub(ar, tr);
  ci = V::Sub(ai, ti);
  ar = V::Add(ar, tr);
  ai = V::Add(ai, ti);
}

// One stage of half-span m (m a multiple of kLanes).
template <class V, bool kDif>
void FftStage(double* re, double* im, int64_t L, int64_t m, const double* wr, const double* wi) noexcept {
  for (int64_t b = 0; b < L; b += 2 * m)
    for (int64_t j = 0; j < m; j += V::kLanes) {
      V ar = V::Load(re + b + j), ai = V::Load(im + b + j), cr = V::Load(re + b + j + m), ci = V::Load(im + b + j + m);
      const V w0 = V::Load(wr + m + j), w1 = V::Load(wi + m + j);
      if constexpr (kDif)
        DifPair(ar, ai, cr, ci, w0, w1);
      else
        DitPair(ar, ai, cr, ci, w0, w1);
      V::Store(re + b + j, ar);
      V::Store(im + b + j, ai);
      V::Store(re + b + j + m, cr);
      V::Store(im + b + j + m, ci);
    }
}

// The stages of half-spans m and h = m / 2 together (h a multiple of kLanes): values z0 = b + j,
// z1 = z0 + h, z2 = z0 + m, z3 = z2 + h. Decimation in frequency runs m then h, in time h then m.
template <class V, bool kDif>
void FftStages2(double* re, double* im, int64_t L, int64_t m, const double* wr, const double* wi) noexcept {
  const int64_t h = m / 2;
  for (int64_t b = 0; b < L; b += 2 * m)
    for (int64_t j = 0; j < h; j += V::kLanes) {
      double* r = re + b + j;
      double* i = im + b + j;
      V r0 = V::Load(r), i0 = V::Load(i), r1 = V::Load(r + h), i1 = V::Load(i + h);
      V r2 = V::Load(r + m), i2 = V::Load(i + m), r3 = V::Load(r + m + h), i3 = V::Load(i + m + h);
      const V a0 = V::Load(wr + m + j), a1 = V::Load(wi + m + j);
      const V b0 = V::Load(wr + m + j + h), b1 = V::Load(wi + m + j + h);
      const V c0 = V::Load(wr + h + j), c1 = V::Load(wi + h + j);
      if constexpr (kDif) {
        DifPair(r0, i0, r2, i2, a0, a1);
        DifPair(r1, i1, r3, i3, b0, b1);
        DifPair(r0, i0, r1, i1, c0, c1);
        DifPair(r2, i2, r3, i3, c0, c1);
      } else {
        DitPair(r0, i0, r1, i1, c0, c1);
        DitPair(r2, i2, r3, i3, c0, c1);
        DitPair(r0, i0, r2, i2, a0, a1);
        DitPair(r1, i1, r3, i3, b0, b1);
      }
      V::Store(r, r0);
      V::Store(i, i0);
      V::Store(r + h, r1);
      V::Store(i + h, i1);
      V::Store(r + m, r2);
      V::Store(i + m, i2);
      V::Store(r + m + h, r3);
      V::Store(i + m + h, i3);
    }
}

// Values 8g .. 8g+7 of kLanes groups g from z into e[0 .. 7] (lane g of e[k] is value k of group g),
// and back.
template <class V>
__attribute__((always_inline)) inline void LoadGroups(const double* z, V* e) noexcept {
#pragma GCC unroll 8
  for (int c = 0; c < 8; c += V::kLanes) {
    V* rows = e + c;
#pragma GCC unroll 8
    for (int g = 0; g < V::kLanes; ++g) rows[g] = V::Load(z + 8 * g + c);
    V::template SplitRows<V::kLanes>(rows);
  }
}

template <class V>
__attribute__((always_inline)) inline void StoreGroups(double* z, V* e) noexcept {
#pragma GCC unroll 8
  for (int c = 0; c < 8; c += V::kLanes) {
    V* rows = e + c;
    V::template SplitRows<V::kLanes>(rows);
#pragma GCC unroll 8
    for (int g = 0; g < V::kLanes; ++g) V::Store(z + 8 * g + c, rows[g]);
  }
}

template <class V, bool kDif, int M>
__attribute__((always_inline)) inline void Last3Stage(V* r, V* i, const V* w0, const V* w1) noexcept {
#pragma GCC unroll 8
  for (int b = 0; b < 8; b += 2 * M)
#pragma GCC unroll 8
    for (int j = 0; j < M; ++j) {
      if constexpr (kDif)
        DifPair(r[b + j], i[b + j], r[b + j + M], i[b + j + M], w0[M + j], w1[M + j]);
      else
        DitPair(r[b + j], i[b + j], r[b + j + M], i[b + j + M], w0[M + j], w1[M + j]);
    }
}

// The stages of half-spans 4, 2 and 1 (in that order for decimation in frequency, reversed in time).
template <class V, bool kDif>
void FftLast3(double* re, double* im, int64_t L, const double* wr, const double* wi) noexcept {
  V w0[8], w1[8];
  w0[0] = w1[0] = V::Zero();
  for (int k = 1; k < 8; ++k) {
    w0[k] = V::Set1(wr[k]);
    w1[k] = V::Set1(wi[k]);
  }
  for (int64_t g = 0; g < L; g += 8 * V::kLanes) {
    V r[8], i[8];
    LoadGroups(re + g, r);
    LoadGroups(im + g, i);
    if constexpr (kDif) {
      Last3Stage<V, true, 4>(r, i, w0, w1);
      Last3Stage<V, true, 2>(r, i, w0, w1);
      Last3Stage<V, true, 1>(r, i, w0, w1);
    } else {
      Last3Stage<V, false, 1>(r, i, w0, w1);
      Last3Stage<V, false, 2>(r, i, w0, w1);
      Last3Stage<V, false, 4>(r, i, w0, w1);
    }
    StoreGroups(re + g, r);
    StoreGroups(im + g, i);
  }
}

template <class V>
void FftForward(double* re, double* im, int64_t L, const double* wr, const double* wi) noexcept {
  if (L < 8 * V::kLanes) {
    for (int64_t m = L / 2; m >= 1; m /= 2) scalar::FftDifStage(re, im, L, m, wr, wi);
    return;
  }
  int64_t m = L / 2;
  for (; m >= 16; m /= 4) FftStages2<V, true>(re, im, L, m, wr, wi);
  if (m == 8) FftStage<V, true>(re, im, L, 8, wr, wi);
  FftLast3<V, true>(re, im, L, wr, wi);
}

template <class V>
void FftInverse(double* re, double* im, int64_t L, const double* wr, const double* wi) noexcept {
  if (L < 8 * V::kLanes) {
    for (int64_t m = 1; m < L; m *= 2) scalar::FftDitStage(re, im, L, m, wr, wi);
    return;
  }
  FftLast3<V, false>(re, im, L, wr, wi);
  int64_t m = 8;
  // An odd number of stages from 8 on: the single one first.
  int stages = 0;
  for (int64_t s = 8; s < L; s *= 2) ++stages;
  if (stages % 2 == 1) {
    FftStage<V, false>(re, im, L, 8, wr, wi);
    m = 16;
  }
  for (; m < L; m *= 4) FftStages2<V, false>(re, im, L, 2 * m, wr, wi);
}

template <class V>
void ComplexMultiply(double* ar, double* ai, const double* br, const double* bi, int64_t n) noexcept {
  int64_t i = 0;
  for (; i + V::kLanes <= n; i += V::kLanes) {
    const V xr = V::Load(ar + i), xi = V::Load(ai + i), yr = V::Load(br + i), yi = V::Load(bi + i);
    V::Store(ar + i, V::Sub(V::Mul(xr, yr), V::Mul(xi, yi)));
    V::Store(ai + i, V::Add(V::Mul(xr, yi), V::Mul(xi, yr)));
  }
  scalar::ComplexMultiplyFrom(i, ar, ai, br, bi, n);
}

template <class V, int U>
void SumDotRows2Pair(double* out0, double* out1, int64_t n, const double* const* rowsA, const double* tapsA0,
                     const double* tapsA1, int32_t countA, const double* const* rowsB, const double* tapsB0,
                     const double* tapsB1, int32_t countB) noexcept {
  int64_t i = 0;
  for (; i + U * V::kLanes <= n; i += U * V::kLanes)
    SumDotRows2PairBlock<V, U>(out0, out1, i, rowsA, tapsA0, tapsA1, countA, rowsB, tapsB0, tapsB1, countB);
  for (; i + V::kLanes <= n; i += V::kLanes)
    SumDotRows2PairBlock<V, 1>(out0, out1, i, rowsA, tapsA0, tapsA1, countA, rowsB, tapsB0, tapsB1, countB);
  scalar::SumDotRows2PairFrom(i, out0, out1, n, rowsA, tapsA0, tapsA1, countA, rowsB, tapsB0, tapsB1, countB);
}

// Denoising (V::Sub and V::Div besides the above).
template <class V>
void ScaledSquares(double* out, int64_t n, const double* x, double sigma) noexcept {
  const V s = V::Set1(sigma);
  int64_t i = 0;
  for (; i + V::kLanes <= n; i += V::kLanes) {
    const V y = V::Div(V::Load(x + i), s);
    V::Store(out + i, V::Mul(y, y));
  }
  scalar::ScaledSquaresFrom(i, out, n, x, sigma);
}

template <class V>
void SureRisks(double* risk, int64_t n, const double* squares, const double* sums, double first,
               double count) noexcept {
  const V c = V::Set1(count), two = V::Set1(2.0), step = V::Set1(V::kLanes);
  double start[V::kLanes];
  for (int l = 0; l < V::kLanes; ++l) start[l] = first + l;
  V v = V::Load(start);
  int64_t i = 0;
  for (; i + V::kLanes <= n; i += V::kLanes) {
    const V u = V::Sub(c, v);
    const V numerator = V::Add(V::Sub(c, V::Mul(two, v)), V::Add(V::Mul(u, V::Load(squares + i)), V::Load(sums + i)));
    V::Store(risk + i, V::Div(numerator, c));
    v = V::Add(v, step);
  }
  scalar::SureRisksFrom(i, risk, n, squares, sums, first, count);
}

// V::Abs, V::Neg, the masks V::LessEq, V::Less, V::Equal (ordered: false for NaN) and V::Select
// (mask ? a : b) besides.
template <class V>
void Shrink(double* out, int64_t n, const double* x, double t, int32_t soft) noexcept {
  const V tv = V::Set1(t), zero = V::Zero();
  int64_t i = 0;
  if (soft != 0) {
    for (; i + V::kLanes <= n; i += V::kLanes) {
      const V v = V::Load(x + i);
      V a = V::Sub(V::Abs(v), tv);
      a = V::Select(V::LessEq(a, zero), zero, a);
      const V s = V::Select(V::Less(v, zero), V::Neg(a), a);
      V::Store(out + i, V::Select(V::Equal(v, zero), zero, s));
    }
  } else {
    for (; i + V::kLanes <= n; i += V::kLanes) {
      const V v = V::Load(x + i);
      V::Store(out + i, V::Select(V::LessEq(V::Abs(v), tv), zero, v));
    }
  }
  scalar::ShrinkFrom(i, out, n, x, t, soft);
}

// ---- Two-band synthesis, both classes over shared rows, to one or two places ----
// As SumDotRows2PairBlock, A's sums kept aside while B's are formed, the two results then interleaved
// and stored to out and, when given, to copy.
template <class V, int U>
__attribute__((always_inline)) inline void SumDotRows2PairInterleavedBlock(
    double* out, double* copy, int64_t i, const double* const* rowsA, const double* tapsA0, const double* tapsA1,
    int32_t countA, const double* const* rowsB, const double* tapsB0, const double* tapsB1, int32_t countB) noexcept {
  V a[U], b[U];
  double kept[2][U * V::kLanes];
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) a[u] = b[u] = V::Zero();
  AddRows2<V, U>(a, b, i, tapsA0, tapsA1, rowsA, countA);
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    V::Store(kept[0] + u * V::kLanes, a[u]);
    V::Store(kept[1] + u * V::kLanes, b[u]);
    a[u] = b[u] = V::Zero();
  }
  AddRows2<V, U>(a, b, i, tapsB0, tapsB1, rowsB, countB);
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) {
    V lo, hi;
    V::Zip(V::Add(V::Load(kept[0] + u * V::kLanes), a[u]), V::Add(V::Load(kept[1] + u * V::kLanes), b[u]), lo, hi);
    const int64_t at = 2 * (i + u * V::kLanes);
    V::Store(out + at, lo);
    V::Store(out + at + V::kLanes, hi);
    if (copy != nullptr) {
      V::Store(copy + at, lo);
      V::Store(copy + at + V::kLanes, hi);
    }
  }
}

template <class V, int U>
void SumDotRows2PairInterleaved(double* out, double* copy, int64_t n, const double* const* rowsA, const double* tapsA0,
                                const double* tapsA1, int32_t countA, const double* const* rowsB, const double* tapsB0,
                                const double* tapsB1, int32_t countB) noexcept {
  int64_t i = 0;
  for (; i + U * V::kLanes <= n; i += U * V::kLanes)
    SumDotRows2PairInterleavedBlock<V, U>(out, copy, i, rowsA, tapsA0, tapsA1, countA, rowsB, tapsB0, tapsB1, countB);
  for (; i + V::kLanes <= n; i += V::kLanes)
    SumDotRows2PairInterleavedBlock<V, 1>(out, copy, i, rowsA, tapsA0, tapsA1, countA, rowsB, tapsB0, tapsB1, countB);
  scalar::SumDotRows2PairInterleavedFrom(i, out, copy, n, rowsA, tapsA0, tapsA1, countA, rowsB, tapsB0, tapsB1, countB);
}

}  // namespace wvk::simd::lanes

#endif
