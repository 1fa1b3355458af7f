// The scalar loops of numeric/simd.h from a first output on: the scalar kernels run them from 0 and
// the vector kernels (numeric/simd_lanes.h) from their first output past the last whole vector, so
// every set gives the same bits. Internal linkage: each file compiles its own copy for its target.
#ifndef WVK_NUMERIC_SIMD_SCALAR_H
#define WVK_NUMERIC_SIMD_SCALAR_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "numeric/simd.h"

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

// Both classes of output pair i: class r to out[2i + r] (and copy[2i + r]).
inline void SumDotRows2ClassesFrom(int64_t i, double* out, double* copy, int64_t n, const ClassRows* c) noexcept {
  for (; i < n; ++i) {
    for (int r = 0; r < 2; ++r) {
      double a = 0.0, b = 0.0;
      for (int32_t t = 0; t < c[r].countA; ++t) a += c[r].tapsA[t] * c[r].rowsA[t][i];
      for (int32_t t = 0; t < c[r].countB; ++t) b += c[r].tapsB[t] * c[r].rowsB[t][i];
      const double v = a + b;
      out[2 * i + r] = v;
      if (copy != nullptr) copy[2 * i + r] = v;
    }
  }
}

// ---- FFT stages (numeric/fft.h) ----
// One radix-2 stage of half-span m over split complex arrays of L values, twiddle w = (wr[m + j],
// wi[m + j]) for pair j of each block of 2m. Decimation in frequency: a, c -> a + c, (a - c) * w.
inline void FftDifStage(double* re, double* im, int64_t L, int64_t m, const double* wr, const double* wi) noexcept {
  for (int64_t b = 0; b < L; b += 2 * m)
    for (int64_t j = 0; j < m; ++j) {
      const double ar = re[b + j], ai = im[b + j], cr = re[b + j + m], ci = im[b + j + m];
      const double w0 = wr[m + j], w1 = wi[m + j];
      const double dr = ar - cr, di = ai - ci;
      re[b + j] = ar + cr;
      im[b + j] = ai + ci;
      re[b + j + m] = dr * w0 - di * w1;
      im[b + j + m] = dr * w1 + di * w0;
    }
}

// Decimation in time with the conjugate twiddle: t = c * conj(w); a, c -> a + t, a - t.
inline void FftDitStage(double* re, double* im, int64_t L, int64_t m, const double* wr, const double* wi) noexcept {
  for (int64_t b = 0; b < L; b += 2 * m)
    for (int64_t j = 0; j < m; ++j) {
      const double ar = re[b + j], ai = im[b + j], cr = re[b + j + m], ci = im[b + j + m];
      const double w0 = wr[m + j], w1 = wi[m + j];
      const double tr = cr * w0 + ci * w1, ti = ci * w0 - cr * w1;
      re[b + j] = ar + tr;
      im[b + j] = ai + ti;
      re[b + j + m] = ar - tr;
      im[b + j + m] = ai - ti;
    }
}

inline void ComplexMultiplyFrom(int64_t i, double* ar, double* ai, const double* br, const double* bi,
                                int64_t n) noexcept {
  for (; i < n; ++i) {
    const double xr = ar[i], xi = ai[i], yr = br[i], yi = bi[i];
    ar[i] = xr * yr - xi * yi;
    ai[i] = xr * yi + xi * yr;
  }
}

// The two sums of a pair at output i, stored to out0[i * stride] and out1[i * stride].
inline void SumDotRows2PairFrom(int64_t i, double* out0, double* out1, int64_t n, const double* const* rowsA,
                                const double* tapsA0, const double* tapsA1, int32_t countA, const double* const* rowsB,
                                const double* tapsB0, const double* tapsB1, int32_t countB,
                                int64_t stride = 1) noexcept {
  for (; i < n; ++i) {
    double a0 = 0.0, a1 = 0.0, b0 = 0.0, b1 = 0.0;
    for (int32_t t = 0; t < countA; ++t) {
      const double x = rowsA[t][i];
      a0 += tapsA0[t] * x;
      a1 += tapsA1[t] * x;
    }
    for (int32_t t = 0; t < countB; ++t) {
      const double x = rowsB[t][i];
      b0 += tapsB0[t] * x;
      b1 += tapsB1[t] * x;
    }
    out0[i * stride] = a0 + b0;
    out1[i * stride] = a1 + b1;
  }
}

// SumDotRows2PairFrom's pairs interleaved (out[2i], out[2i + 1]) and, when copy is not null, copied there.
inline void SumDotRows2PairInterleavedFrom(int64_t i, double* out, double* copy, int64_t n, const double* const* rowsA,
                                           const double* tapsA0, const double* tapsA1, int32_t countA,
                                           const double* const* rowsB, const double* tapsB0, const double* tapsB1,
                                           int32_t countB) noexcept {
  SumDotRows2PairFrom(i, out, out + 1, n, rowsA, tapsA0, tapsA1, countA, rowsB, tapsB0, tapsB1, countB, 2);
  for (int64_t k = 2 * i; copy != nullptr && k < 2 * n; ++k) copy[k] = out[k];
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
