// The scalar kernel table: the reference every vector set matches bit for bit.
#include <cstring>

#include "kernels/kernels.h"
#include "kernels/lanes_entropy.h"
#include "kernels/scalar_copy.h"
#include "kernels/scalar_fft.h"
#include "kernels/scalar_filter.h"
#include "kernels/scalar_shrink.h"
#include "kernels/scalar_synthesis.h"

namespace wvk::kernels::scalar {
namespace {

// ---- Filter ----
void FilterRows(double* out, int64_t n, const double* taps, const double* const* rows, int32_t count) noexcept {
  // A start index of 0 makes the From routine produce the whole range. The vector kernels for
  // shrinking and synthesis call their From routines with the index where full vectors end, so one
  // routine serves as both reference and tail.
  FilterRowsFrom(0, out, n, taps, rows, count);
}
void FilterRowsPair(double* outA, double* outB, int64_t n, const double* tapsA, const double* tapsB,
                    const double* const* rows, int32_t count) noexcept {
  FilterRowsPairFrom(0, outA, outB, n, tapsA, tapsB, rows, count);
}
void FilterOffsets(double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
                   const double* base) noexcept {
  FilterOffsetsFrom(0, out, n, taps, offsets, count, base);
}
// The scalar set filters decimations through the offset filter.
bool Decimate(unsigned char* /*out*/, int64_t /*n*/, int32_t /*factor*/, const double* /*taps*/, int32_t /*count*/,
              DecimationInput /*in*/, double* /*scratch*/) noexcept {
  // False tells the caller that nothing was produced: no argument is read, and out and scratch
  // stay untouched.
  return false;
}
void FilterOffsetWindows(const OffsetWindow* windows, int32_t nWindows, int64_t n, const double* taps,
                         const int64_t* offsets) noexcept {
  FilterOffsetWindowsFrom(0, windows, nWindows, n, taps, offsets);
}
void InterpolateClasses(unsigned char* out, int64_t nq, int32_t factor, const double* taps, const int32_t* first,
                        int32_t classTaps, const double* x) noexcept {
  InterpolateClassesFrom(0, out, nq, factor, taps, first, classTaps, x);
}

// ---- Copy ----
void CopyIn(double* dst, const unsigned char* src, int64_t n) noexcept {
  // The guard matters for negative n, which the cast would turn into a huge size. n counts
  // doubles, so n = 3 copies 24 bytes; memcpy lets src have any alignment, but the two ranges must
  // not overlap.
  if (n > 0) std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(double));
}
void CopyOut(unsigned char* dst, const double* src, int64_t n) noexcept {
  if (n > 0) std::memcpy(dst, src, static_cast<std::size_t>(n) * sizeof(double));
}
void SplitPhases(const unsigned char* src, int64_t n, int32_t factor, int64_t at, double* phases,
                 int64_t stride) noexcept {
  SplitPhasesFrom(0, n, src, factor, at, phases, stride);
}
void Deinterleave(const double* src, int64_t n, double* even, double* odd) noexcept {
  DeinterleaveFrom(0, src, n, even, odd);
}
void ScaledColumns(double* out, int64_t stride, const double* const* rows, const double* gains, int32_t count,
                   int64_t n) noexcept {
  ScaledColumnsFrom(0, out, stride, rows, gains, count, n);
}
// The unnamed flag has no effect here. A line is 64 bytes, or eight doubles, so lines = 3 copies
// 192 bytes.
void StreamLines(unsigned char* dst, const unsigned char* src, int64_t lines, bool) noexcept {
  if (lines > 0) std::memcpy(dst, src, static_cast<std::size_t>(lines) * 64);
}

// ---- Synthesis ----
void SynthesizeOne(double* out, int64_t n, BandRows a, BandRows b) noexcept { SynthesizeOneFrom(0, out, n, a, b); }
// n counts output pairs, so out takes 2n doubles, and so does copy unless it is null.
void SynthesizeClasses(double* out, double* copy, int64_t n, const ClassRows* c) noexcept {
  SynthesizeClassesFrom(0, out, copy, n, c);
}
// The vector kernels complete band a's sum and band b's sum separately, then add them. One running
// sum through both bands would round differently and break the bit-for-bit match.
void SynthesizeSharedRows(double* out0, double* out1, int64_t n, SharedBandRows a, SharedBandRows b) noexcept {
  SynthesizeSharedRowsFrom(0, out0, out1, n, a, b);
}
void SynthesizeSharedClasses(double* out, double* copy, int64_t n, SharedBandRows a, SharedBandRows b) noexcept {
  SynthesizeSharedClassesFrom(0, out, copy, n, a, b);
}

// ---- FFT ----
void FftForward(double* re, double* im, int64_t L, const double* wr, const double* wi) noexcept {
  // The half-span m falls from L / 2 to 1: for L = 8 the stages are 4, 2, 1. L must be a power of
  // two for the halving to visit each stage, and L = 1 runs none.
  for (int64_t m = L / 2; m >= 1; m /= 2) FftDifStage(re, im, L, m, wr, wi);
}
void FftInverse(double* re, double* im, int64_t L, const double* wr, const double* wi) noexcept {
  // Stages run in the reverse order of FftForward, 1, 2, 4 for L = 8. Neither function has a
  // separate reordering pass.
  for (int64_t m = 1; m < L; m *= 2) FftDitStage(re, im, L, m, wr, wi);
}
void ComplexMultiply(double* zr, double* zi, const double* ar, const double* ai, const double* br, const double* bi,
                     int64_t n) noexcept {
  ComplexMultiplyFrom(0, zr, zi, ar, ai, br, bi, n);
}
void ProductInverse(double* re, double* im, SplitSpectrum a, SplitSpectrum b, int64_t L, const double* wr,
                    const double* wi) noexcept {
  // The product goes straight into re and im, which the inverse then transforms in place, so this
  // must come first. Multiplying bin by bin works in any order of bins, provided both spectra
  // share it.
  ComplexMultiplyFrom(0, re, im, a.re, a.im, b.re, b.im, L);
  FftInverse(re, im, L, wr, wi);
}

// ---- Shrink ----
void ScaledSquares(double* out, int64_t n, const double* x, double sigma) noexcept {
  ScaledSquaresFrom(0, out, n, x, sigma);
}
// With v = first + i, each risk is ((count - 2v) + ((count - v) * squares[i] + sums[i])) / count.
// For count 4, v 1, square 0.25 and sum 0.25 that is (2 + 1) / 4 = 0.75. Passing first lets a
// range start partway through the ranks.
void SureRisks(double* risk, int64_t n, const double* squares, const double* sums, double first,
               double count) noexcept {
  SureRisksFrom(0, risk, n, squares, sums, first, count);
}
// With t = 1, soft mode turns -3 into -2, while hard mode (soft == 0) keeps -3. A magnitude equal
// to t becomes zero in both, and a NaN passes through.
void Shrink(double* out, int64_t n, const double* x, double t, int32_t soft) noexcept {
  ShrinkFrom(0, out, n, x, t, soft);
}
// The last argument is the maximum so far. Starting from 0.0 gives 0 for empty input or input that
// is all NaN.
double LargestMagnitude(const double* x, int64_t n) noexcept { return LargestMagnitudeFrom(0, x, n, 0.0); }

// ---- Entropy ----
double SumLogTerms(const double* v, int64_t n, int32_t weighted) noexcept {
  // The rounding mode can change at run time, so it is tested on each call, before any term is
  // added; one sum never mixes the two methods.
  if (!logkernel::RoundsToNearest()) return logkernel::PlainSumLogTerms(v, n, weighted);
  // The run-time flag becomes a template argument here, so the choice is made once per call.
  return weighted ? logkernel::SumLogTermsFrom<true>(0, v, n, 0.0) : logkernel::SumLogTermsFrom<false>(0, v, n, 0.0);
}
void Logs(double* out, const double* x, int64_t n) noexcept {
  // Returning here keeps LogFrom from overwriting the plain results.
  if (!logkernel::RoundsToNearest()) return logkernel::PlainLogs(out, x, n);
  logkernel::LogFrom(0, out, x, n);
}

}  // namespace
}  // namespace wvk::kernels::scalar

namespace wvk::kernels {
namespace detail {
// Designated initializers must follow the members' declaration order, so a reordered struct needs
// the same change here.
const Kernels kScalar = {
    .filter = {.rows = scalar::FilterRows,
               .rowsPair = scalar::FilterRowsPair,
               .offsets = scalar::FilterOffsets,
               .decimate = scalar::Decimate,
               .offsetWindows = scalar::FilterOffsetWindows,
               .interpolateClasses = scalar::InterpolateClasses},
    .copy = {.in = scalar::CopyIn,
             .out = scalar::CopyOut,
             .streamLines = scalar::StreamLines,
             .splitPhases = scalar::SplitPhases,
             .deinterleave = scalar::Deinterleave,
             .scaledColumns = scalar::ScaledColumns},
    .synthesis = {.one = scalar::SynthesizeOne,
                  .classes = scalar::SynthesizeClasses,
                  .sharedRows = scalar::SynthesizeSharedRows,
                  .sharedClasses = scalar::SynthesizeSharedClasses},
    .fft = {.forward = scalar::FftForward,
            .inverse = scalar::FftInverse,
            .multiply = scalar::ComplexMultiply,
            .productInverse = scalar::ProductInverse,
            .radix3 = scalar::RadixThree,
            .radix5 = scalar::RadixFive},
    .shrink = {.scaledSquares = scalar::ScaledSquares,
               .sureRisks = scalar::SureRisks,
               .shrink = scalar::Shrink,
               .largestMagnitude = scalar::LargestMagnitude},
    .entropy = {.sumLogTerms = scalar::SumLogTerms, .logs = scalar::Logs},
};
}  // namespace detail

}  // namespace wvk::kernels
