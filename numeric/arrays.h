// Array utilities shared by the transforms: transposition, extremes, ramps, sorting with NaN handling,
// dot product, median, reversal, running sum and concatenation. Stateless; counts are int32; results
// are 0 or a negative numeric support code (core/codes.h). Where a routine writes NaN it is the quiet
// NaN 0x7FF8000000000000.
#ifndef WVK_NUMERIC_ARRAYS_H
#define WVK_NUMERIC_ARRAYS_H

#include <cstdint>

namespace wvk {

// The quiet NaN that the library writes.
double QuietNaN() noexcept;

// dst (cols x rows) = transpose of src (rows x cols, row-major). dst null or equal to src: in place
// through a scratch copy. -20003 for a size below 1, -20001 when the in-place scratch cannot be had.
// Otherwise dst must not overlap src.
int32_t Transpose(double* src, int32_t rows, int32_t cols, double* dst) noexcept;

// Largest and smallest non-NaN values with the index of their first occurrence; NaN and -1 when every
// element is NaN (result still 0). -20003 for count < 1. Index outputs may be null.
int32_t MaxMin(const double* src, int32_t count, double* max, int32_t* maxIndex, double* min,
               int32_t* minIndex) noexcept;

// count evenly spaced values from start to end (end excluded when excludeEnd != 0), linear (spacing 0)
// or logarithmic (1). Codes -20005, -20006, -20061, -20140.
int32_t Ramp(int32_t count, double start, double end, int32_t excludeEnd, double* out, int32_t spacing) noexcept;

// floor(log2 n); -1 for n <= 0.
int32_t FloorLog2(int32_t n) noexcept;

// Sorts dst (a copy of src, or src itself when dst is null or equal to src): every NaN first, then the
// numbers ascending (descending != 0: descending). -20003 for count < 1. dst must not partly overlap src.
int32_t SortValues(double* src, int32_t count, int32_t descending, double* dst) noexcept;

// out = sum of x[i] * y[i] in index order. -20003 for count < 1.
int32_t DotProduct(const double* x, const double* y, int32_t count, double* out) noexcept;

// Median of src through a sorted scratch copy; src is unchanged. NaN and -20104 when src holds a NaN;
// -20003 for count < 1; -20001 without scratch.
int32_t Median(const double* src, int32_t count, double* out) noexcept;

// dst[i] = src[count - 1 - i]; count <= 0 does nothing. src and dst must not overlap.
void ReverseInt32(const int32_t* src, int32_t* dst, int32_t count) noexcept;
void ReverseFloat64(const double* src, double* dst, int32_t count) noexcept;

// dst[i] = src[0] + ... + src[i] with one accumulator. -20003 for count < 1. dst may equal src.
int32_t RunningSum(const double* src, int32_t count, double* dst) noexcept;

// dst[0 .. firstCount-1] = first, then dst[offset .. offset+secondCount-1] = second (second wins where the
// ranges overlap). Negative counts copy nothing.
void Concatenate(const double* first, int32_t firstCount, const double* second, int32_t secondCount, int32_t offset,
                 double* dst) noexcept;

}  // namespace wvk

#endif
