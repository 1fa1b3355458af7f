// SURE thresholds: the threshold that minimises Stein's unbiased estimate of the risk of soft
// thresholding, from the sorted squares of the scaled values or, for long arrays, from their magnitudes
// sorted bucket by bucket, with the same result bit for bit.
//
// With the squares s sorted ascending, c_j their running sum, u_j = n - j and v_j = j:
//   risk_j = ((n - 2 v_j) + (u_j s_j + c_j)) / n,
// and the threshold is sqrt(s_j) at the first smallest risk that is a number (NaN when none is).
#ifndef WVK_DENOISE_SURE_H
#define WVK_DENOISE_SURE_H

#include <cstdint>

namespace wvk {

// s[i] = (x[i] / sigma)^2 for the n values; returns whether any of them is NaN. s may not overlap x
// except as s == x.
bool SquaresOfQuotients(const double* x, int32_t n, double sigma, double* s) noexcept;

// The SURE threshold of the n squared values s (no NaN among them), which it sorts in place; tmp holds
// n values.
double SureOfSquares(double* s, double* tmp, int32_t n) noexcept;

// The SURE threshold of the values x / sigma (sigma positive and finite) from their magnitudes sorted
// bucket by bucket: the value SureOfSquares gives for their squares; NaN when x holds a NaN. work holds
// 2n values, buckets kMedianBuckets counts (median.h).
double SureOfMagnitudes(const double* x, int32_t n, double sigma, double* work, uint32_t* buckets) noexcept;

// The sum of (x[i] / sigma)^2 in index order, as SquaresOfQuotients forms the squares.
double ScaledEnergy(const double* x, int32_t n, double sigma) noexcept;

}  // namespace wvk

#endif
