// The continuous wavelet transform through the running integral of the wavelet (cwt/scale_filter.h forms each scale's
// filter, cwt/direct.h sums it, cwt/fft_rows.h takes long filters through FFTs).
//
// At each scale a the wavelet's integral table is resampled on the scale's grid, reversed and convolved
// with the signal; the first difference of that convolution, centred and multiplied by -sqrt(a), is the
// transform at that scale. Arrays are plain float64 with int32 counts; every routine allocates only its
// own scratch and returns 0 or an internal code (core/codes.h). Every sum is formed in increasing tap
// order starting from 0, so results are the same bit for bit on every machine and instruction set.
#ifndef WVK_CWT_CWT_H
#define WVK_CWT_CWT_H

#include <cstdint>

namespace wvk {

// Wavelet types.
enum WaveletType : int32_t { kMexicanHat = 0, kMeyer = 1, kMorlet = 2, kUserDefined = 3 };

// Entries in the wavelet table of a type: 1024 for the built-in types, m for a caller's wavelet.
int32_t WaveletTableCount(int32_t type, int32_t m) noexcept;

// Output rows of the transform for n samples and output step step (step >= 1): floor(n / step).
int32_t TransformRows(int32_t n, int32_t step) noexcept;

// out[i] = sum over k = 0 .. length-1 of f[k] * x[o + i*s - k], x taken as 0 outside 0 .. n-1, for
// i = 0 .. floor((n + length - 1) / s) - 1 (out must hold that many). Each output sums its products in
// increasing k from 0, including the products with the zeros around x (so a non-finite tap that meets
// them gives NaN). Codes: 1 for n < 1 or length < 1, 22 for s < 1, -20001 without scratch.
int32_t ConvolveSampled(const double* x, int32_t n, const double* f, int32_t length, double* out, int32_t o,
                        int32_t s) noexcept;

// The wavelet of a transform: a type 0 .. 3 and, for type 3, the caller's count samples with their
// sampling interval delta (not read for the other types).
struct Wavelet {
  int32_t type = kMexicanHat;
  const double* samples = nullptr;
  int32_t count = 0;
  double delta = 0;
};

// Where the wavelet table goes: WaveletTableCount entries each, the abscissae and the integral table
// or, for type 3, delta times the caller's samples.
struct WaveletTable {
  double* abscissae = nullptr;
  double* values = nullptr;
};

// The whole transform of x (n samples) at the S scales with the wavelet and output step step.
// out: floor(n/step) x S, row-major, element (i, k) the coefficient of scales[k] at time i*step; row k is
// multiplied by -sqrt(scales[k]). table receives the wavelet table.
// Codes, in this order: 1 for n < 1; 22 for step < 1; 11 for a type outside 0 .. 3; 30 for type 3 with
// fewer than 2 samples or delta not greater than 0; 1 for a scale that is not a finite number greater
// than 0 or whose filter (floor(a * X) + 1 taps, X the wavelet's support width) cannot be held with n in
// 32-bit counts; -20001 without scratch. Nothing is written on a failure.
//
// The direct sums above define the transform. For long filters a scale's row (one column of out) may
// instead come from an FFT convolution of the signal with the filter's first differences (kernels/fft.h,
// the same bits on every machine and instruction set), only when: every sample and wavelet table entry
// is finite; the signal's largest magnitude and the filter's sum of magnitudes lie in [2^-400, 2^400];
// the transform length L fits in 2^20; and the scale's direct products (taps times outputs) exceed
// 2.5 L log2 L.
// Bound: every output of such a row is within 1e-12 of the direct sums' value, relative to the largest
// magnitude of that scale's row (not relative to each element: near zero crossings an element's own
// relative difference is larger, as the direct sums' own rounding there is). Each row is checked: it is
// kept if its largest magnitude is at least sum|f| * max|x| / 16, or else if 105 of its outputs (7
// windows of 15, one where the signal is largest) are within 2.5e-13 of the direct sums; any other row
// is summed directly (docs/numerics.md holds the measurements behind these figures). Two scales share
// each transform, so the last bits of an FFT row may depend on the rest of the scale list; for a given
// call they are the same everywhere.
int32_t ContinuousWaveletTransform(const double* x, int32_t n, const Wavelet& wavelet, const double* scales, int32_t S,
                                   int32_t step, double* out, WaveletTable table) noexcept;

// Resampling of one scale's filter, exposed for tests: C = floor(scale * X) (or -1 when the scale is
// unusable as above), the centring offset E = max(0, floor((C - 1) / 2)), and for i = first ..
// first+count-1 the table index j_i = floor(i / (scale * h)), held at M - 1.
struct ScaleGrid {
  int64_t C = -1;
  int64_t E = 0;
};
ScaleGrid ScaleGridOf(double scale, double X, int32_t n) noexcept;
int32_t ResampledIndices(double scale, double h, int32_t M, int64_t first, int32_t count, int32_t* out) noexcept;

// Frees the calling thread's cache of recent scale sets (their filters, plans and spectra, kept between
// calls with the same wavelet type, scales, length and output step). Later calls form them again.
void DropTransformCache() noexcept;

namespace testing {
// The direct sums through the plain loop (true) or, as by default, through the kernels' layout of the
// signal (the set in use is the kernels module's, kernels::testing::ForceIsa).
void ForcePlainLoop(bool plain) noexcept;
// Transform paths: 0 chooses by the cost rule (the default), 1 only the direct sums, 2 the FFT for
// every scale where it is allowed (finite values, lengths within the longest transform), the row check
// still applying.
void ForceTransformPath(int path) noexcept;
// The path rule in force (part of the transform cache's key).
int TransformPath() noexcept;
}  // namespace testing

}  // namespace wvk

#endif
