// The two multirate primitives under every filter bank.
//
// A filter h holds its h.length taps in convolution order: output = sum of h[k] times the input k samples
// earlier. Arrays are plain float64 with int32 counts; the primitives allocate only their own scratch space
// and return 0 or an internal code (core/codes.h).
#ifndef WVK_FILTERS_MULTIRATE_H
#define WVK_FILTERS_MULTIRATE_H

#include <cstdint>

#include "core/samples.h"
#include "filters/filterbank.h"

namespace wvk {

// The samples that go before and after a signal: z = leading, x, trailing.
struct Padding {
  const double* leading = nullptr;
  int32_t leadingCount = 0;
  const double* trailing = nullptr;
  int32_t trailingCount = 0;
};

// Convolution of z = leading, x, trailing with h, keeping the positions where h lies wholly inside z, every
// factor-th from phase mod factor: out[i] = sum_j h[length-1-j] * z[ph + i*factor + j] (j increasing), for
// i below the number of complete positions; the rest of out[0..nOut-1] is 0.
// Codes: 1 for nx < 1, a negative padding count or length < 1; -20001 without scratch. factor must be at
// least 1.
int32_t DecimateFilter(const double* x, int32_t nx, Filter h, const Padding& padding, int32_t factor, int32_t phase,
                       double* out, int32_t nOut) noexcept;
// The same with x read and out written where they lie, at any alignment (x.count samples, out.count
// outputs).
int32_t DecimateFilter(UnalignedSamples x, Filter h, const Padding& padding, int32_t factor, int32_t phase,
                       UnalignedSink out) noexcept;

// Upsampling of x by factor (x[j] at s + j*factor, s = (factor - phase mod factor) mod factor) and
// convolution with h, keeping the nOut outputs from index h.length - 1 of the full convolution; only the taps
// that meet nonzero samples are visited. Codes: 1 for nx < 1 or h.length < 1; -20008 (out untouched) unless
// nOut == nx*factor + phase mod factor - h.length + 1. factor must be at least 1.
int32_t InterpolateFilter(const double* x, int32_t nx, Filter h, int32_t factor, int32_t phase, double* out,
                          int32_t nOut) noexcept;
// The same with x read and out written where they lie, at any alignment.
int32_t InterpolateFilter(UnalignedSamples x, Filter h, int32_t factor, int32_t phase, UnalignedSink out) noexcept;
// Outputs first .. first + out.count - 1 of the nOut outputs of InterpolateFilter, into out, each the same
// bits as in the whole computation. Codes as InterpolateFilter's (nOut checked the same way), and 1 for a
// range outside 0 .. nOut - 1.
int32_t InterpolateRange(UnalignedSamples x, Filter h, int32_t factor, int32_t phase, int32_t nOut, int32_t first,
                         UnalignedSink out) noexcept;

// Output counts of the exports, in 64 bits so that no input can overflow them.
// ceil((n + nLeading - phase) / factor) as a float64 quotient rounded up.
int64_t DecimationCount(int32_t n, int32_t nLeading, int32_t factor, int32_t phase) noexcept;
// n * factor - length + phase + 1, length the filter length.
int64_t InterpolationCount(int32_t n, int32_t length, int32_t factor, int32_t phase) noexcept;

}  // namespace wvk

#endif
