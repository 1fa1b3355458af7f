// The copy kernels over a vector type V, the last values through kernels/scalar_copy.h.
// kernels/vector_table.h lists what V provides and alone includes this file, inside a set's target region.
#ifndef WVK_KERNELS_LANES_COPY_H
#define WVK_KERNELS_LANES_COPY_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernels/scalar_copy.h"

namespace wvk::kernels::lanes {

// Pairs of vectors at a time through V::Split and V::Join; the last values one by one.
template <class V>
void Deinterleave(const double* src, int64_t n, double* even, double* odd) noexcept {
  int64_t k = 0;
  for (; 2 * (k + V::kLanes) <= n; k += V::kLanes) V::Split(src + 2 * k, even + k, odd + k);
  scalar::DeinterleaveFrom(k, src, n, even, odd);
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

// Samples one by one up to a multiple of factor, then V::SplitRows<Factor> on Factor vectors at a time (Factor * kLanes
// samples: kLanes of each phase), then one by one again.
template <class V, int Factor>
void SplitPhasesOf(const unsigned char* src, int64_t n, int64_t at, double* phases, int64_t stride) noexcept {
  int64_t j = 0;
  for (; j < n && (at + j) % Factor != 0; ++j) {
    const int64_t k = at + j;
    std::memcpy(phases + (k % Factor) * stride + k / Factor, src + j * 8, 8);
  }
  for (; j + Factor * V::kLanes <= n; j += Factor * V::kLanes) {
    const int64_t q = (at + j) / Factor;
    V rows[Factor];
#pragma GCC unroll 4
    for (int r = 0; r < Factor; ++r) rows[r] = V::LoadBytes(src + (j + r * V::kLanes) * 8);
    V::template SplitRows<Factor>(rows);
#pragma GCC unroll 4
    for (int r = 0; r < Factor; ++r) V::Store(phases + r * stride + q, rows[r]);
  }
  scalar::SplitPhasesFrom(j, n, src, Factor, at, phases, stride);
}

template <class V>
void SplitPhases(const unsigned char* src, int64_t n, int32_t factor, int64_t at, double* phases,
                 int64_t stride) noexcept {
  if (factor == 2) return SplitPhasesOf<V, 2>(src, n, at, phases, stride);
  if (factor == 4) return SplitPhasesOf<V, 4>(src, n, at, phases, stride);
  scalar::SplitPhasesFrom(0, n, src, factor, at, phases, stride);
}

// Each 64-byte line as whole vectors loaded from src at its byte offset and stored past the caches.
template <class V>
void StreamLines(unsigned char* dst, const unsigned char* src, int64_t lines, bool fence) noexcept {
  constexpr int64_t kBytes = 8 * V::kLanes;
  static_assert(64 % kBytes == 0);
  for (int64_t at = 0; at < 64 * lines; at += 64)
#pragma GCC unroll 8
    for (int64_t k = 0; k < 64; k += kBytes)
      V::Stream(reinterpret_cast<double*>(dst + at + k), V::LoadBytes(src + at + k));
  if (fence) V::Fence();
}

// Eight rows at a time as 8 / kLanes groups of kLanes rows: each group's kLanes vectors of neighbouring
// values, scaled, transposed in registers (V::SplitRows<kLanes>) into kLanes output lines. Fewer rows,
// and the last values, through the scalar loop.
template <class V>
void ScaledColumns(double* out, int64_t stride, const double* const* rows, const double* gains, int32_t count,
                   int64_t n) noexcept {
  int64_t i = 0;
  if (count == 8) {
    for (; i + V::kLanes <= n; i += V::kLanes)
#pragma GCC unroll 4
      for (int c = 0; c < 8; c += V::kLanes) {
        V v[V::kLanes];
#pragma GCC unroll 8
        for (int j = 0; j < V::kLanes; ++j) v[j] = V::Mul(V::Set1(gains[c + j]), V::Load(rows[c + j] + i));
        V::template SplitRows<V::kLanes>(v);
#pragma GCC unroll 8
        for (int q = 0; q < V::kLanes; ++q) V::Store(out + (i + q) * stride + c, v[q]);
      }
  }
  scalar::ScaledColumnsFrom(i, out, stride, rows, gains, count, n);
}

}  // namespace wvk::kernels::lanes

#endif
