// The direct convolution of the continuous transform: the signal laid out for the kernels, and sums in increasing tap
// order.
//
// y[t] = sum over k of f[k] * x[t - k], x zero outside 0 .. n-1, at the positions t = first + i*s.
// The vector path computes a block of consecutive outputs at once with the kernels module, one lane per
// output, and runs the taps in increasing k for the whole block: every lane therefore adds its own
// products in the same order as the scalar loop. A block sums the taps that meet the signal for any of
// its outputs; for the other lanes those taps meet the zeros around the signal and add f[k] * 0 = +-0,
// which leaves a sum that started from +0 unchanged, so every path gives the same bits. A tap that is
// not finite gives NaN where it meets a zero; that is applied per output after the sum (see
// NonFiniteTaps), the same on every path.
#ifndef WVK_CWT_DIRECT_H
#define WVK_CWT_DIRECT_H

#include <cstdint>

#include "core/scratch.h"

namespace wvk::cwt {

// The first and last taps of a filter that are not finite, in the filter's own indices.
struct NonFiniteTaps {
  bool any = false;
  int64_t lo = 0;
  int64_t hi = 0;
};

// The signal as the direct sums read it (BuildLayout): x itself for the plain loop, or its s phases
// (phase r holds x[r], x[r + s], x[r + 2s], ...) one after another with zeros around each, so that for
// any tap a block of outputs reads contiguous samples and never leaves the array.
struct Layout {
  const double* x = nullptr;
  int64_t n = 0;
  int64_t s = 1;
  const double* phases = nullptr;
  int64_t phaseLength = 0;
  int64_t* offsets = nullptr;  // room for the longest filter's taps
  int64_t maxTaps = 0;
  const int64_t* descending = nullptr;  // step 1: maxTaps - k at k, for k < 2 maxTaps
};

// Lays x out for the kernels at stride s, for filters of up to maxTaps taps; phases and offsets stay
// empty when the plain loop will run (strides beyond kMaxVectorStride, or when a test forced it).
bool BuildLayout(const double* x, int32_t n, int64_t s, int64_t maxTaps, Scratch<double>& phases,
                 Scratch<int64_t>& offsets, Layout& layout) noexcept;

// y[first + i*s] of the convolution of x with the length taps of f, for i < count, into out; outputs
// whose own taps leave out a non-finite tap of nf are NaN.
void Convolve(const Layout& layout, const double* f, int64_t length, int64_t first, int64_t count, double* out,
              const NonFiniteTaps& nf) noexcept;

// Outputs i0 .. i0 + count - 1 (count at most 48) of the convolution Convolve would give from first,
// for each i0 of starts, into out one window after another: the offsets formed once and the windows summed side by
// side (kernels' offsetWindows), so that their sums do not wait on each other. Every output has
// the bits Convolve gives it (each sums its own taps in increasing order from +0).
void ConvolveWindows(const Layout& layout, const double* f, int64_t length, int64_t first, const int64_t* starts,
                     int32_t windows, int64_t count, double* out) noexcept;

// The first and last non-finite taps of f.
NonFiniteTaps ScanNonFinite(const double* f, int64_t length) noexcept;

}  // namespace wvk::cwt

#endif
