// Array utilities shared by the transforms (arrays.h).
#include "numeric/arrays.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

#include "core/codes.h"
#include "core/scratch.h"

namespace wvk {

// Works on plain arrays of doubles or 32-bit integers that the caller owns: transposing, searching
// for extremes, filling ramps, sorting, summing, reversing and joining. Functions that can fail
// return a status code and write their results through pointers. NaNs get a fixed treatment: the
// extremes skip them, the sort gathers them at the front, and the median relies on that order to
// detect them.
double QuietNaN() noexcept { return std::bit_cast<double>(uint64_t{0x7FF8000000000000}); }

int32_t Transpose(double* src, int32_t rows, int32_t cols, double* dst) noexcept {
  if (cols < 1 || rows < 1) return kCountBelowOne;
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  // A single row or column has the same memory order once transposed, so a copy is enough, and in
  // place nothing needs to move.
  if (rows == 1 || cols == 1) {
    if (dst != nullptr && dst != src) std::memcpy(dst, src, n * sizeof(double));
    return kOk;
  }
  // dst equal to src asks for the transpose in place, as a null dst does: writing straight into src
  // would overwrite elements before they are read.
  if (dst == src) dst = nullptr;
  Scratch<double> scratch;
  double* target = dst;
  if (target == nullptr) {
    if (!scratch.Allocate(n)) return kNoMemory;
    target = scratch.data();
  }
  // Blocked so that both the rows read and the columns written stay in cache.
  constexpr int32_t kBlock = 32;
  for (int32_t i0 = 0; i0 < rows; i0 += kBlock) {
    const int32_t i1 = std::min(rows, i0 + kBlock);
    for (int32_t k0 = 0; k0 < cols; k0 += kBlock) {
      const int32_t k1 = std::min(cols, k0 + kBlock);
      // Element (i, k) moves from i * cols + k to k * rows + i: with 2 rows and 3 columns, element
      // (0, 2) goes from index 2 to index 4.
      for (int32_t i = i0; i < i1; ++i)
        for (int32_t k = k0; k < k1; ++k)
          target[static_cast<std::size_t>(k) * rows + i] = src[static_cast<std::size_t>(i) * cols + k];
    }
  }
  if (dst == nullptr) std::memcpy(src, target, n * sizeof(double));
  return kOk;
}

int32_t MaxMin(const double* src, int32_t count, double* max, int32_t* maxIndex, double* min,
               int32_t* minIndex) noexcept {
  if (count < 1) return kCountBelowOne;
  double hi = QuietNaN(), lo = QuietNaN();
  int32_t hiAt = -1, loAt = -1;
  for (int32_t i = 0; i < count; ++i) {
    const double v = src[i];
    if (std::isnan(v)) continue;
    // The first number seeds both extremes, so the else-if chain below is enough: a later value
    // cannot be both above hi and below lo. Strict comparisons keep the first index among equals.
    // If all values are NaN, both indices stay -1 and both extremes NaN.
    if (hiAt < 0) {
      hi = lo = v;
      hiAt = loAt = i;
    } else if (v > hi) {
      hi = v;
      hiAt = i;
    } else if (v < lo) {
      lo = v;
      loAt = i;
    }
  }
  if (max) *max = hi;
  if (maxIndex) *maxIndex = hiAt;
  if (min) *min = lo;
  if (minIndex) *minIndex = loAt;
  return kOk;
}

int32_t Ramp(int32_t count, double start, double end, int32_t excludeEnd, double* out, int32_t spacing) noexcept {
  const bool exclude = excludeEnd != 0;
  if (exclude && count < 1) return kRampExcludedCount;
  if (!exclude && count < 2 && !(count == 1 && start == end)) return kRampIncludedCount;
  // g is the number of steps from start to end. From 0 to 1, four points without the end give 0,
  // 0.25, 0.5, 0.75; five points with it use the same step and finish on 1.
  const double g = exclude ? count : count - 1;
  if (spacing != 0 && spacing != 1) return kBadSelector;
  if (spacing == 0) {
    const double step = (end - start) / g;
    out[0] = start;
    for (int32_t i = 1; i < count; ++i) out[i] = start + i * step;
  } else {
    // Written as negated comparisons so that a NaN bound is rejected too.
    if (!(start > 0) || !(end > 0)) return kNotPositive;
    const double a = std::log10(start);
    const double step = (std::log10(end) - a) / g;
    out[0] = start;
    for (int32_t i = 1; i < count; ++i) out[i] = std::pow(10.0, a + i * step);
  }
  // Stored directly, so the last point is exactly end, free of rounding in the step.
  if (!exclude) out[count - 1] = end;
  return kOk;
}

int32_t FloorLog2(int32_t n) noexcept {
  // Zero and negative values have no logarithm and give -1; otherwise 10, four bits wide, gives 3.
  if (n <= 0) return -1;
  return static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(n))) - 1;
}

int32_t SortValues(double* src, int32_t count, int32_t descending, double* dst) noexcept {
  if (count < 1) return kCountBelowOne;
  double* a = src;
  if (dst != nullptr && dst != src) {
    std::memmove(dst, src, static_cast<std::size_t>(count) * sizeof(double));
    a = dst;
  }
  if (count == 1) return kOk;
  // Gather the NaNs at the front: leading ones stay, each later one swaps with the first number.
  int32_t p = 0;
  while (p < count && std::isnan(a[p])) ++p;
  // Throughout the loop a[0 .. p - 1] are NaNs and a[p .. j - 1] are numbers, so each swap moves a
  // number back and extends the NaN prefix by one.
  for (int32_t j = p + 1; j < count; ++j) {
    if (std::isnan(a[j])) {
      a[j] = a[p];
      a[p] = QuietNaN();
      ++p;
    }
  }
  if (p == count) return kOk;
  // std::sort needs a strict weak ordering, which NaNs would break, so it gets the numbers alone.
  // NaNs therefore lead in descending order as well.
  if (descending)
    std::sort(a + p, a + count, std::greater<double>());
  else
    std::sort(a + p, a + count);
  return kOk;
}

int32_t DotProduct(const double* x, const double* y, int32_t count, double* out) noexcept {
  if (count < 1) return kCountBelowOne;
  double sum = 0.0;
  for (int32_t i = 0; i < count; ++i) sum += x[i] * y[i];
  *out = sum;
  return kOk;
}

int32_t Median(const double* src, int32_t count, double* out) noexcept {
  if (count < 1) return kCountBelowOne;
  Scratch<double> s;
  // Sorting a copy leaves the caller's array in its order.
  if (!s.AllocateCopy(src, static_cast<std::size_t>(count))) return kNoMemory;
  if (count > 1) SortValues(s.data(), count, 0, nullptr);
  // After the sort any NaN is at the front, so testing one element covers the whole array.
  if (std::isnan(s[0])) {
    *out = QuietNaN();
    return kMedianNaN;
  }
  // Five values take s[2]; four take the mean of s[1] and s[2].
  const auto half = static_cast<std::size_t>(count / 2);
  *out = count % 2 ? s[half] : 0.5 * (s[half - 1] + s[half]);
  return kOk;
}

void ReverseInt32(const int32_t* src, int32_t* dst, int32_t count) noexcept {
  // dst must not be src: the second half would read elements already overwritten.
  for (int32_t i = 0; i < count; ++i) dst[i] = src[count - 1 - i];
}

void ReverseFloat64(const double* src, double* dst, int32_t count) noexcept {
  for (int32_t i = 0; i < count; ++i) dst[i] = src[count - 1 - i];
}

int32_t RunningSum(const double* src, int32_t count, double* dst) noexcept {
  if (count < 1) return kCountBelowOne;
  double sum = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    // src[i] is read before dst[i] is written, so dst may be src.
    sum += src[i];
    dst[i] = sum;
  }
  return kOk;
}

void Concatenate(const double* first, int32_t firstCount, const double* second, int32_t secondCount, int32_t offset,
                 double* dst) noexcept {
  if (firstCount > 0) std::memmove(dst, first, static_cast<std::size_t>(firstCount) * sizeof(double));
  // offset counts doubles from dst and is independent of firstCount: a larger one leaves a gap
  // untouched, a smaller one overwrites the tail of the first part.
  if (secondCount > 0) std::memmove(dst + offset, second, static_cast<std::size_t>(secondCount) * sizeof(double));
}

}  // namespace wvk
