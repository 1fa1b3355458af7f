// The kernels of numeric/simd.h written once over a vector type V of kLanes doubles, for the files of
// the instruction sets to instantiate under their own target. V provides Zero, Set1, Load, Store, Add
// and Mul (unaligned loads and stores; separate multiply and add), Split (2 kLanes values into their
// even and odd halves), Join (the reverse), Stream (an aligned store past the caches), Fence,
// LoadBytes and StoreBytes (at any address), SplitRows<F> (F vectors of consecutive samples into
// their F phases, for F = 2 and 4) and StoreClasses<F> (F vectors, one per class, stored interleaved at any
// alignment, for F = 1, 2 and 4). Blocks of U vectors keep U independent sums per tap in registers; the last outputs
// run the scalar loops of numeric/simd_scalar.h, which give the same bits. Included only by numeric/simd_<set>.cpp,
// inside their target region.
#ifndef WVK_NUMERIC_SIMD_LANES_H
#define WVK_NUMERIC_SIMD_LANES_H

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

template <class V, int U>
__attribute__((always_inline)) inline void DotRows2Block(double* outA, double* outB, int64_t i, const double* tapsA,
                                                         const double* tapsB, const double* const* rows,
                                                         int32_t count) noexcept {
  V a[U], b[U];
#pragma GCC unroll 8
  for (int u = 0; u < U; ++u) a[u] = b[u] = V::Zero();
  for (int32_t t = 0; t < count; ++t) {
    const V ca = V::Set1(tapsA[t]), cb = V::Set1(tapsB[t]);
    const double* r = rows[t] + i;
#pragma GCC unroll 8
    for (int u = 0; u < U; ++u) {
      const V x = V::Load(r + u * V::kLanes);
      a[u] = V::Add(a[u], V::Mul(ca, x));
      b[u] = V::Add(b[u], V::Mul(cb, x));
    }
  }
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

}  // namespace wvk::simd::lanes

#endif
