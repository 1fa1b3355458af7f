// The denoising kernels over a vector type V, the last values through kernels/scalar_shrink.h.
// kernels/vector_table.h lists what V provides and alone includes this file, inside a set's target region.
#ifndef WVK_KERNELS_LANES_SHRINK_H
#define WVK_KERNELS_LANES_SHRINK_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernels/scalar_shrink.h"

namespace wvk::kernels::lanes {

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

// Four running maxima of kLanes magnitudes each (a NaN never replaces one), then the lanes and the last values.
template <class V>
double LargestMagnitude(const double* x, int64_t n) noexcept {
  V m[4] = {V::Zero(), V::Zero(), V::Zero(), V::Zero()};
  int64_t i = 0;
  for (; i + 4 * V::kLanes <= n; i += 4 * V::kLanes)
    for (int u = 0; u < 4; ++u) {
      const V a = V::Abs(V::Load(x + i + u * V::kLanes));
      m[u] = V::Select(V::Less(m[u], a), a, m[u]);
    }
  for (; i + V::kLanes <= n; i += V::kLanes) {
    const V a = V::Abs(V::Load(x + i));
    m[0] = V::Select(V::Less(m[0], a), a, m[0]);
  }
  double lanes[4 * V::kLanes];
  for (int u = 0; u < 4; ++u) V::Store(lanes + u * V::kLanes, m[u]);
  return scalar::LargestMagnitudeFrom(i, x, n, scalar::LargestMagnitudeFrom(0, lanes, 4 * V::kLanes, 0.0));
}

}  // namespace wvk::kernels::lanes

#endif
