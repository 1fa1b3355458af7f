// The denoising kernels' scalar loops from a first value on (kernels/lanes_shrink.h finishes with them).
// Internal linkage: each kernel file compiles its own copy for its target.
#ifndef WVK_KERNELS_SCALAR_SHRINK_H
#define WVK_KERNELS_SCALAR_SHRINK_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace wvk::kernels::scalar {
namespace {

// Denoising.
inline void ScaledSquaresFrom(int64_t i, double* out, int64_t n, const double* x, double sigma) noexcept {
  for (; i < n; ++i) {
    const double y = x[i] / sigma;
    out[i] = y * y;
  }
}

inline void SureRisksFrom(int64_t i, double* risk, int64_t n, const double* squares, const double* sums, double first,
                          double count) noexcept {
  for (; i < n; ++i) {
    const double v = first + static_cast<double>(i);
    const double u = count - v;
    risk[i] = ((count - 2.0 * v) + (u * squares[i] + sums[i])) / count;
  }
}

inline double SoftValue(double v, double t) noexcept {
  double a = std::fabs(v) - t;
  a = a <= 0.0 ? 0.0 : a;  // max(a, 0), a NaN kept
  const double s = v < 0.0 ? -a : a;
  return v == 0.0 ? 0.0 : s;
}

inline void ShrinkFrom(int64_t i, double* out, int64_t n, const double* x, double t, int32_t soft) noexcept {
  if (soft != 0)
    for (; i < n; ++i) out[i] = SoftValue(x[i], t);
  else
    for (; i < n; ++i) out[i] = std::fabs(x[i]) <= t ? 0.0 : x[i];
}

// The largest of m and |x[i]| from i on, NaNs skipped.
inline double LargestMagnitudeFrom(int64_t i, const double* x, int64_t n, double m) noexcept {
  for (; i < n; ++i) {
    const double a = std::fabs(x[i]);
    m = m < a ? a : m;
  }
  return m;
}

}  // namespace
}  // namespace wvk::kernels::scalar

#endif
