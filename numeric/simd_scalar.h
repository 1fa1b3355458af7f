// The scalar loops of numeric/simd.h from a first output on: the scalar kernels run them from 0 and
// the vector kernels (numeric/simd_lanes.h) from their first output past the last whole vector, so
// every set gives the same bits. Internal linkage: each file compiles its own copy for its target.
#ifndef WVK_NUMERIC_SIMD_SCALAR_H
#define WVK_NUMERIC_SIMD_SCALAR_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace wvk::simd::scalar {
namespace {

inline void DotRowsFrom(int64_t i, double* out, int64_t n, const double* taps, const double* const* rows,
                        int32_t count) noexcept {
  for (; i < n; ++i) {
    double sum = 0.0;
    for (int32_t t = 0; t < count; ++t) sum += taps[t] * rows[t][i];
    out[i] = sum;
  }
}

inline void DotRows2From(int64_t i, double* outA, double* outB, int64_t n, const double* tapsA, const double* tapsB,
                         const double* const* rows, int32_t count) noexcept {
  for (; i < n; ++i) {
    double a = 0.0, b = 0.0;
    for (int32_t t = 0; t < count; ++t) {
      const double x = rows[t][i];
      a += tapsA[t] * x;
      b += tapsB[t] * x;
    }
    outA[i] = a;
    outB[i] = b;
  }
}

inline void SumDotRows2From(int64_t i, double* out, int64_t n, const double* tapsA, const double* const* rowsA,
                            int32_t countA, const double* tapsB, const double* const* rowsB, int32_t countB) noexcept {
  for (; i < n; ++i) {
    double a = 0.0, b = 0.0;
    for (int32_t t = 0; t < countA; ++t) a += tapsA[t] * rowsA[t][i];
    for (int32_t t = 0; t < countB; ++t) b += tapsB[t] * rowsB[t][i];
    out[i] = a + b;
  }
}

inline void DotOffsetsFrom(int64_t i, double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
                           const double* base) noexcept {
  for (; i < n; ++i) {
    double sum = 0.0;
    for (int32_t t = 0; t < count; ++t) sum += taps[t] * base[offsets[t] + i];
    out[i] = sum;
  }
}

// k counts pairs: samples 2k and 2k + 1 on.
inline void DeinterleaveFrom(int64_t k, const double* src, int64_t n, double* even, double* odd) noexcept {
  for (; 2 * k + 1 < n; ++k) {
    even[k] = src[2 * k];
    odd[k] = src[2 * k + 1];
  }
  if (2 * k < n) even[k] = src[2 * k];
}

inline void InterleaveFrom(int64_t k, double* out, int64_t n, const double* even, const double* odd) noexcept {
  for (; 2 * k + 1 < n; ++k) {
    out[2 * k] = even[k];
    out[2 * k + 1] = odd[k];
  }
  if (2 * k < n) out[2 * k] = even[k];
}

inline void InterpolateClassesFrom(int64_t q, unsigned char* out, int64_t nq, int32_t f, const double* taps,
                                   const int32_t* first, int32_t K, const double* x) noexcept {
  for (; q < nq; ++q) {
    for (int32_t r = 0; r < f; ++r) {
      double sum = 0.0;
      for (int32_t k = first[r]; k < K; ++k) sum += taps[k * f + r] * x[q + k];
      std::memcpy(out + (q * f + r) * 8, &sum, 8);
    }
  }
}

// Samples j .. jEnd - 1 of src (sample at + j of the signal) to their phases one by one.
inline void SplitPhasesFrom(int64_t j, int64_t jEnd, const unsigned char* src, int32_t f, int64_t at, double* phases,
                            int64_t stride) noexcept {
  for (; j < jEnd; ++j) {
    const int64_t k = at + j;
    std::memcpy(phases + (k % f) * stride + k / f, src + j * 8, 8);
  }
}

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

}  // namespace
}  // namespace wvk::simd::scalar

#endif
