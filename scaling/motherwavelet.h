// The scaling function and mother wavelet of a two-channel filter pair, sampled on a dyadic grid by
// iterating the refinement relations
//   phi(t) = sqrt2 * sum_k h_k phi(2t - k),   psi(t) = sqrt2 * sum_k g_k phi(2t - k)
// from the low-pass taps placed at the integers. With n the longer filter length and P = 2^level, both
// functions are returned at t = m / P for m = 0 .. c-1, c = (n-1) P, which covers [0, n-1).
#ifndef WVK_SCALING_MOTHERWAVELET_H
#define WVK_SCALING_MOTHERWAVELET_H

#include <cstdint>

#include "filters/filterbank.h"

namespace wvk {

// Largest level whose counts 2^level and (n-1) 2^level fit in int32 for filters of longer length n; a
// level above it cannot be sampled. n < 1 gives 0.
int32_t MaxMotherLevel(int32_t n) noexcept;

// Sample count c = (n-1) 2^level of the outputs for level in 1 .. MaxMotherLevel(n), n the longer filter length
// of the pair; 0 otherwise.
int64_t MotherSampleCount(FilterPairView pair, int32_t level) noexcept;

// The whole computation for the pair (low-pass h first, g second): phi and psi receive c =
// MotherSampleCount samples each (room for c is the caller's) and the step 2^-level is written once the
// filters are laid out. Codes: 17 for level < 1 or a level above MaxMotherLevel; 18 for an empty filter
// (checked after level); -20001 without working memory. step may be null. Allocates n + n + c/2 doubles.
int32_t MotherWaveletScaling(FilterPairView pair, int32_t level, double* phi, double* psi, double* step) noexcept;

}  // namespace wvk

#endif
