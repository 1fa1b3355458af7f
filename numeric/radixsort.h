// A least-significant-digit radix sort of non-negative float64 values by their bit patterns.
//
// For values whose sign bit is clear (+0, positive numbers, +inf) the bit patterns read as unsigned
// integers are in the same order as the numbers, so the sorted sequence is exactly the one that an
// ascending comparison sort gives. It is stable, O(n), and needs a scratch array of the same size.
#ifndef WVK_NUMERIC_RADIXSORT_H
#define WVK_NUMERIC_RADIXSORT_H

#include <cstdint>

namespace wvk {

// Sorts values[0 .. count-1] ascending. Every value must have its sign bit clear and must not be a NaN
// (callers square or take magnitudes and set NaNs aside first). scratch holds count values, is
// overwritten, and must not overlap values. count <= 1 does nothing. Allocates nothing.
void RadixSortNonNegative(double* values, double* scratch, int32_t count) noexcept;

}  // namespace wvk

#endif
