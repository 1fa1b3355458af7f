// The two-band synthesis kernels over a vector type V, the last outputs through kernels/scalar_synthesis.h.
// Built on the filter family's row sums. kernels/vector_table.h lists what V provides and alone includes
// this file, inside a set's target region.
#ifndef WVK_KERNELS_LANES_SYNTHESIS_H
#define WVK_KERNELS_LANES_SYNTHESIS_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernels/kernels.h"
#include "kernels/lanes_filter.h"
#include "kernels/scalar_synthesis.h"

namespace wvk::kernels::lanes {

template <class V, int Unroll>
__attribute__((always_inline)) inline void SynthesizeOneBlock(double* out, int64_t i, BandRows a, BandRows b) noexcept {
  V sumA[Unroll], sumB[Unroll];
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) sumA[u] = sumB[u] = V::Zero();
  AddRows<V, Unroll>(sumA, i, a.taps, a.rows, a.count);
  AddRows<V, Unroll>(sumB, i, b.taps, b.rows, b.count);
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) V::Store(out + i + u * V::kLanes, V::Add(sumA[u], sumB[u]));
}

template <class V, int Unroll>
void SynthesizeOne(double* out, int64_t n, BandRows a, BandRows b) noexcept {
  int64_t i = 0;
  for (; i + Unroll * V::kLanes <= n; i += Unroll * V::kLanes) SynthesizeOneBlock<V, Unroll>(out, i, a, b);
  for (; i + V::kLanes <= n; i += V::kLanes) SynthesizeOneBlock<V, 1>(out, i, a, b);
  scalar::SynthesizeOneFrom(i, out, n, a, b);
}

// Unroll vectors of output pairs: each class's two band sums as in SynthesizeOneBlock, the two class vectors
// then stored interleaved (V::StoreClasses<2>) to out and, when given, to copy.
template <class V, int Unroll>
__attribute__((always_inline)) inline void SynthesizeClassesBlock(double* out, double* copy, int64_t i,
                                                                  const ClassRows* c) noexcept {
  V sums[Unroll][2];
#pragma GCC unroll 2
  for (int r = 0; r < 2; ++r) {
    V a[Unroll], b[Unroll];
#pragma GCC unroll 8
    for (int u = 0; u < Unroll; ++u) a[u] = b[u] = V::Zero();
    AddRows<V, Unroll>(a, i, c[r].tapsA, c[r].rowsA, c[r].countA);
    AddRows<V, Unroll>(b, i, c[r].tapsB, c[r].rowsB, c[r].countB);
#pragma GCC unroll 8
    for (int u = 0; u < Unroll; ++u) sums[u][r] = V::Add(a[u], b[u]);
  }
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) {
    const int64_t at = 2 * (i + u * V::kLanes);
    V::template StoreClasses<2>(reinterpret_cast<unsigned char*>(out + at), sums[u]);
    if (copy != nullptr) V::template StoreClasses<2>(reinterpret_cast<unsigned char*>(copy + at), sums[u]);
  }
}

// Two sums per output of a pair, each row value loaded once: band a's sums go to the outputs first, band b's
// are added to them (a's sum the first operand, as in SynthesizeOne), so that only 2U sums are live at once.
template <class V, int Unroll>
__attribute__((always_inline)) inline void SynthesizeSharedRowsBlock(double* out0, double* out1, int64_t i,
                                                                     SharedBandRows a, SharedBandRows b) noexcept {
  V sum0[Unroll], sum1[Unroll];
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) sum0[u] = sum1[u] = V::Zero();
  AddRows2<V, Unroll>(sum0, sum1, i, a.taps0, a.taps1, a.rows, a.count);
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) {
    V::Store(out0 + i + u * V::kLanes, sum0[u]);
    V::Store(out1 + i + u * V::kLanes, sum1[u]);
    sum0[u] = sum1[u] = V::Zero();
  }
  AddRows2<V, Unroll>(sum0, sum1, i, b.taps0, b.taps1, b.rows, b.count);
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) {
    V::Store(out0 + i + u * V::kLanes, V::Add(V::Load(out0 + i + u * V::kLanes), sum0[u]));
    V::Store(out1 + i + u * V::kLanes, V::Add(V::Load(out1 + i + u * V::kLanes), sum1[u]));
  }
}

template <class V, int Unroll>
void SynthesizeClasses(double* out, double* copy, int64_t n, const ClassRows* c) noexcept {
  int64_t i = 0;
  for (; i + Unroll * V::kLanes <= n; i += Unroll * V::kLanes) SynthesizeClassesBlock<V, Unroll>(out, copy, i, c);
  for (; i + V::kLanes <= n; i += V::kLanes) SynthesizeClassesBlock<V, 1>(out, copy, i, c);
  scalar::SynthesizeClassesFrom(i, out, copy, n, c);
}

template <class V, int Unroll>
void SynthesizeSharedRows(double* out0, double* out1, int64_t n, SharedBandRows a, SharedBandRows b) noexcept {
  int64_t i = 0;
  for (; i + Unroll * V::kLanes <= n; i += Unroll * V::kLanes)
    SynthesizeSharedRowsBlock<V, Unroll>(out0, out1, i, a, b);
  for (; i + V::kLanes <= n; i += V::kLanes) SynthesizeSharedRowsBlock<V, 1>(out0, out1, i, a, b);
  scalar::SynthesizeSharedRowsFrom(i, out0, out1, n, a, b);
}

// As SynthesizeSharedRowsBlock, band a's sums kept aside while band b's are formed, the two results then interleaved
// and stored to out and, when given, to copy.
template <class V, int Unroll>
__attribute__((always_inline)) inline void SynthesizeSharedClassesBlock(double* out, double* copy, int64_t i,
                                                                        SharedBandRows a, SharedBandRows b) noexcept {
  V sum0[Unroll], sum1[Unroll];
  double kept[2][Unroll * V::kLanes];
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) sum0[u] = sum1[u] = V::Zero();
  AddRows2<V, Unroll>(sum0, sum1, i, a.taps0, a.taps1, a.rows, a.count);
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) {
    V::Store(kept[0] + u * V::kLanes, sum0[u]);
    V::Store(kept[1] + u * V::kLanes, sum1[u]);
    sum0[u] = sum1[u] = V::Zero();
  }
  AddRows2<V, Unroll>(sum0, sum1, i, b.taps0, b.taps1, b.rows, b.count);
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) {
    V lo, hi;
    V::Zip(V::Add(V::Load(kept[0] + u * V::kLanes), sum0[u]), V::Add(V::Load(kept[1] + u * V::kLanes), sum1[u]), lo,
           hi);
    const int64_t at = 2 * (i + u * V::kLanes);
    V::Store(out + at, lo);
    V::Store(out + at + V::kLanes, hi);
    if (copy != nullptr) {
      V::Store(copy + at, lo);
      V::Store(copy + at + V::kLanes, hi);
    }
  }
}

template <class V, int Unroll>
void SynthesizeSharedClasses(double* out, double* copy, int64_t n, SharedBandRows a, SharedBandRows b) noexcept {
  int64_t i = 0;
  for (; i + Unroll * V::kLanes <= n; i += Unroll * V::kLanes)
    SynthesizeSharedClassesBlock<V, Unroll>(out, copy, i, a, b);
  for (; i + V::kLanes <= n; i += V::kLanes) SynthesizeSharedClassesBlock<V, 1>(out, copy, i, a, b);
  scalar::SynthesizeSharedClassesFrom(i, out, copy, n, a, b);
}

}  // namespace wvk::kernels::lanes

#endif
