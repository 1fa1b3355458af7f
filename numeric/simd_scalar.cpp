// The scalar kernels: the reference every vector set matches bit for bit, and their last outputs.
#include <cstring>

#include "numeric/simd.h"

namespace wvk::simd {
namespace {

void ScalarDotRows(double* out, int64_t n, const double* taps, const double* const* rows, int32_t count) noexcept {
  for (int64_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int32_t t = 0; t < count; ++t) sum += taps[t] * rows[t][i];
    out[i] = sum;
  }
}

void ScalarDotRows2(double* outA, double* outB, int64_t n, const double* tapsA, const double* tapsB,
                    const double* const* rows, int32_t count) noexcept {
  for (int64_t i = 0; i < n; ++i) {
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

void ScalarSumDotRows2(double* out, int64_t n, const double* tapsA, const double* const* rowsA, int32_t countA,
                       const double* tapsB, const double* const* rowsB, int32_t countB) noexcept {
  for (int64_t i = 0; i < n; ++i) {
    double a = 0.0, b = 0.0;
    for (int32_t t = 0; t < countA; ++t) a += tapsA[t] * rowsA[t][i];
    for (int32_t t = 0; t < countB; ++t) b += tapsB[t] * rowsB[t][i];
    out[i] = a + b;
  }
}

void ScalarDotOffsets(double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
                      const double* base) noexcept {
  for (int64_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int32_t t = 0; t < count; ++t) sum += taps[t] * base[offsets[t] + i];
    out[i] = sum;
  }
}

void ScalarDeinterleave(const double* src, int64_t n, double* even, double* odd) noexcept {
  int64_t k = 0;
  for (; 2 * k + 1 < n; ++k) {
    even[k] = src[2 * k];
    odd[k] = src[2 * k + 1];
  }
  if (2 * k < n) even[k] = src[2 * k];
}

void ScalarInterleave(double* out, int64_t n, const double* even, const double* odd) noexcept {
  int64_t k = 0;
  for (; 2 * k + 1 < n; ++k) {
    out[2 * k] = even[k];
    out[2 * k + 1] = odd[k];
  }
  if (2 * k < n) out[2 * k] = even[k];
}

void ScalarStreamCopy(double* dst, const double* src, int64_t n) noexcept {
  if (n > 0) std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(double));
}

void ScalarInterpolateClasses(unsigned char* out, int64_t nq, int32_t f, const double* taps, const int32_t* first,
                              int32_t K, const double* x) noexcept {
  for (int64_t q = 0; q < nq; ++q) {
    for (int32_t r = 0; r < f; ++r) {
      double sum = 0.0;
      for (int32_t k = first[r]; k < K; ++k) sum += taps[k * f + r] * x[q + k];
      std::memcpy(out + (q * f + r) * 8, &sum, 8);
    }
  }
}

void ScalarCopyIn(double* dst, const unsigned char* src, int64_t n) noexcept {
  if (n > 0) std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(double));
}

void ScalarCopyOut(unsigned char* dst, const double* src, int64_t n) noexcept {
  if (n > 0) std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(double));
}

void ScalarSplitPhases(const unsigned char* src, int64_t n, int32_t f, int64_t at, double* phases,
                       int64_t stride) noexcept {
  for (int64_t j = 0; j < n; ++j) {
    const int64_t k = at + j;
    std::memcpy(phases + (k % f) * stride + k / f, src + j * 8, 8);
  }
}

}  // namespace

namespace detail {
const Kernels kScalar = {
    .dotRows = ScalarDotRows,
    .dotRows2 = ScalarDotRows2,
    .sumDotRows2 = ScalarSumDotRows2,
    .dotOffsets = ScalarDotOffsets,
    .deinterleave = ScalarDeinterleave,
    .interleave = ScalarInterleave,
    .streamCopy = ScalarStreamCopy,
    .copyIn = ScalarCopyIn,
    .splitPhases = ScalarSplitPhases,
    .copyOut = ScalarCopyOut,
    .interpolateClasses = ScalarInterpolateClasses,
};
}  // namespace detail

}  // namespace wvk::simd
