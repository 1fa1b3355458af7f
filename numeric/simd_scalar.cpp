// The scalar kernels: the reference every vector set matches bit for bit, and their last outputs.
#include "numeric/simd_scalar.h"

#include <cstring>

#include "numeric/simd.h"
#include "numeric/simd_log.h"

namespace wvk::simd {
namespace {

// Each output adds its products in tap order onto 0.0. A different order could round differently,
// which would break the bit-for-bit match. A count of 0 still writes n zeros, while n of 0 or less
// writes nothing.
void ScalarDotRows(double* out, int64_t n, const double* taps, const double* const* rows, int32_t count) noexcept {
  scalar::DotRowsFrom(0, out, n, taps, rows, count);
}

void ScalarDotRows2(double* outA, double* outB, int64_t n, const double* tapsA, const double* tapsB,
                    const double* const* rows, int32_t count) noexcept {
  scalar::DotRows2From(0, outA, outB, n, tapsA, tapsB, rows, count);
}

// Each row group gets its own sum and the two are added last. One running sum over both groups
// could round differently.
void ScalarSumDotRows2(double* out, int64_t n, const double* tapsA, const double* const* rowsA, int32_t countA,
                       const double* tapsB, const double* const* rowsB, int32_t countB) noexcept {
  scalar::SumDotRows2From(0, out, n, tapsA, rowsA, countA, tapsB, rowsB, countB);
}

void ScalarDotOffsets(double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
                      const double* base) noexcept {
  scalar::DotOffsetsFrom(0, out, n, taps, offsets, count, base);
}

// n counts samples of src, not pairs. With n = 5, even receives 3 values and odd receives 2,
// because the last unpaired sample goes to even.
void ScalarDeinterleave(const double* src, int64_t n, double* even, double* odd) noexcept {
  scalar::DeinterleaveFrom(0, src, n, even, odd);
}

// n counts output values. An odd n takes one more value from even than from odd.
void ScalarInterleave(double* out, int64_t n, const double* even, const double* odd) noexcept {
  scalar::InterleaveFrom(0, out, n, even, odd);
}

void ScalarStreamCopy(double* dst, const double* src, int64_t n) noexcept {
  // The test keeps a negative n from turning into a huge size_t. As with any memcpy, the two
  // ranges must not overlap.
  if (n > 0) std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(double));
}

// Output q * f + r is stored as 8 raw bytes, so f = 2, q = 3, r = 1 lands at byte 56. Its sum runs
// over k from first[r] to K - 1 and reads x[q + k], so x must reach index nq + K - 2.
void ScalarInterpolateClasses(unsigned char* out, int64_t nq, int32_t f, const double* taps, const int32_t* first,
                              int32_t K, const double* x) noexcept {
  scalar::InterpolateClassesFrom(0, out, nq, f, taps, first, K, x);
}

void ScalarCopyIn(double* dst, const unsigned char* src, int64_t n) noexcept {
  if (n > 0) std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(double));
}

void ScalarCopyOut(unsigned char* dst, const double* src, int64_t n) noexcept {
  if (n > 0) std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(double));
}

// The loop bounds come first in the helper, hence 0, n ahead of src. Sample j has signal position
// k = at + j and goes to slot k / f of phase k % f. With f = 2 and at = 3, sample 0 lands at
// phases[stride + 1]. A negative position would give a negative index.
void ScalarSplitPhases(const unsigned char* src, int64_t n, int32_t f, int64_t at, double* phases,
                       int64_t stride) noexcept {
  scalar::SplitPhasesFrom(0, n, src, f, at, phases, stride);
}

// c must point to two ClassRows, and out needs room for 2n values. copy may be null; otherwise it
// receives the same values.
void ScalarSumDotRows2Classes(double* out, double* copy, int64_t n, const ClassRows* c) noexcept {
  scalar::SumDotRows2ClassesFrom(0, out, copy, n, c);
}

// ---- FFT ----
void ScalarFftForward(double* re, double* im, int64_t L, const double* wr, const double* wi) noexcept {
  // The half-span shrinks from L / 2 to 1, so L = 8 runs stages 4, 2, 1. L must be a power of two,
  // and the result is left in bit-reversed order. Twiddles are read at m + j, up to index L - 1.
  for (int64_t m = L / 2; m >= 1; m /= 2) scalar::FftDifStage(re, im, L, m, wr, wi);
}

void ScalarFftInverse(double* re, double* im, int64_t L, const double* wr, const double* wi) noexcept {
  // The stages run in the opposite order, 1, 2, 4 for L = 8, so bit-reversed input comes out in
  // natural order. With unit twiddles each stage undoes its forward partner but doubles the
  // values, so a round trip returns L times the input; no division happens here.
  for (int64_t m = 1; m < L; m *= 2) scalar::FftDitStage(re, im, L, m, wr, wi);
}

// The product replaces a. Being elementwise, it works on bit-reversed spectra as long as both
// share that order.
void ScalarComplexMultiply(double* ar, double* ai, const double* br, const double* bi, int64_t n) noexcept {
  scalar::ComplexMultiplyFrom(0, ar, ai, br, bi, n);
}

void ScalarSumDotRows2Pair(double* out0, double* out1, int64_t n, const double* const* rowsA, const double* tapsA0,
                           const double* tapsA1, int32_t countA, const double* const* rowsB, const double* tapsB0,
                           const double* tapsB1, int32_t countB) noexcept {
  scalar::SumDotRows2PairFrom(0, out0, out1, n, rowsA, tapsA0, tapsA1, countA, rowsB, tapsB0, tapsB1, countB);
}

// Denoising.
void ScalarScaledSquares(double* out, int64_t n, const double* x, double sigma) noexcept {
  scalar::ScaledSquaresFrom(0, out, n, x, sigma);
}
// Entry i stands for position first + i, so a long array can be done in blocks by moving first.
// With count = 8, first = 1, i = 0, squares 0.5 and sums 0.5, the risk is (6 + (7 * 0.5 + 0.5)) /
// 8 = 1.25.
void ScalarSureRisks(double* risk, int64_t n, const double* squares, const double* sums, double first,
                     double count) noexcept {
  scalar::SureRisksFrom(0, risk, n, squares, sums, first, count);
}

// With t = 1, -3 becomes -2 when soft is nonzero and stays -3 otherwise. A magnitude equal to t
// gives zero either way, and a NaN passes through.
void ScalarShrink(double* out, int64_t n, const double* x, double t, int32_t soft) noexcept {
  scalar::ShrinkFrom(0, out, n, x, t, soft);
}

void ScalarLogs(double* out, const double* x, int64_t n) noexcept {
  // The rounding mode is thread state that can change between calls, so it is tested on each call,
  // and one method then handles the whole array.
  if (!logkernel::RoundsToNearest()) return logkernel::PlainLogs(out, x, n);
  logkernel::LogFrom(0, out, x, n);
}

double ScalarSumLogTerms(const double* v, int64_t n, int32_t weighted) noexcept {
  if (!logkernel::RoundsToNearest()) return logkernel::PlainSumLogTerms(v, n, weighted);
  // weighted becomes a template argument, so the choice is made once rather than per element.
  return weighted ? logkernel::SumLogTermsFrom<true>(0, v, n, 0.0) : logkernel::SumLogTermsFrom<false>(0, v, n, 0.0);
}

void ScalarSumDotRows2PairInterleaved(double* out, double* copy, int64_t n, const double* const* rowsA,
                                      const double* tapsA0, const double* tapsA1, int32_t countA,
                                      const double* const* rowsB, const double* tapsB0, const double* tapsB1,
                                      int32_t countB) noexcept {
  scalar::SumDotRows2PairInterleavedFrom(0, out, copy, n, rowsA, tapsA0, tapsA1, countA, rowsB, tapsB0, tapsB1, countB);
}

}  // namespace

namespace detail {
// Designated initializers must follow the declaration order of Kernels. ScalarCopyOut fills both
// copyOut and streamCopyOut, since there is no separate streaming store here.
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
    .sumDotRows2Classes = ScalarSumDotRows2Classes,
    .streamCopyOut = ScalarCopyOut,
    .fftForward = ScalarFftForward,
    .fftInverse = ScalarFftInverse,
    .complexMultiply = ScalarComplexMultiply,
    .sumDotRows2Pair = ScalarSumDotRows2Pair,
    .sumDotRows2PairInterleaved = ScalarSumDotRows2PairInterleaved,
    .scaledSquares = ScalarScaledSquares,
    .sureRisks = ScalarSureRisks,
    .shrink = ScalarShrink,
    .logs = ScalarLogs,
    .sumLogTerms = ScalarSumLogTerms,
};
}  // namespace detail

}  // namespace wvk::simd
