// SURE thresholds: from the sorted squares of the scaled values, and for long arrays from their
// magnitudes sorted bucket by bucket (sure.h).
#include "denoise/sure.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "denoise/median.h"
#include "kernels/kernels.h"
#include "numeric/arrays.h"
#include "numeric/bucketrank.h"
#include "numeric/radixsort.h"

namespace wvk {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The scaled squares run over fixed chunks of values, which the compiler vectorises; a chunk that is
// the tail goes through local arrays, padded with ones (whose quotients are NaN only when the values'
// are).
constexpr int32_t kChunk = 512;

template <class Kernel>
void ForEachChunk(const double* values, int32_t n, double* out, Kernel kernel) noexcept {
  int32_t i = 0;
  if (out != values)
    for (; i + kChunk <= n; i += kChunk) kernel(values + i, out + i);
  double in[kChunk], result[kChunk];
  for (; i < n; i += kChunk) {
    const int32_t m = std::min(kChunk, n - i);
    std::memcpy(in, values + i, static_cast<std::size_t>(m) * sizeof(double));
    std::fill(in + m, in + kChunk, 1.0);
    kernel(in, result);
    std::memcpy(out + i, result, static_cast<std::size_t>(m) * sizeof(double));
  }
}

// Buckets up to this size are sorted by insertion; at most kSplitDepths splits below the first one,
// then a comparison sort: on non-negative values without NaN every sort gives the same sequence.
constexpr std::size_t kInsertion = 8;
constexpr int kSplitDepths = 4;
constexpr int kMaxSplitBits = 13;

void InsertionSort(double* a, std::size_t m) noexcept {
  for (std::size_t i = 1; i < m; ++i) {
    const double v = a[i];
    std::size_t j = i;
    for (; j > 0 && a[j - 1] > v; --j) a[j] = a[j - 1];
    a[j] = v;
  }
}

// Sorts the m magnitudes a[0 .. m-1], whose bits from position end up are equal, in place; t holds m
// values of scratch, counts (1 << kMaxSplitBits) entries for this depth and each one below.
void SortBucket(double* a, double* t, std::size_t m, int end, int depth, uint32_t* counts) noexcept {
  while (true) {
    if (m <= kInsertion) return InsertionSort(a, m);
    if (end == 0) return;  // every bit equal: so are the values
    if (depth >= kSplitDepths) return std::sort(a, a + m);
    // About one value per bucket of this split, so that one insertion pass over the whole range
    // finishes what the split leaves.
    const int bits = std::min(std::clamp(static_cast<int>(std::bit_width(m)), 1, kMaxSplitBits), end);
    const int shift = end - bits;
    const uint32_t buckets = 1u << bits;
    const uint64_t mask = buckets - 1;
    std::fill(counts, counts + buckets, 0u);
    for (std::size_t i = 0; i < m; ++i) ++counts[(std::bit_cast<uint64_t>(a[i]) >> shift) & mask];
    end = shift;
    if (counts[(std::bit_cast<uint64_t>(a[0]) >> shift) & mask] == m) continue;
    CountsToStarts(counts, buckets);
    for (std::size_t i = 0; i < m; ++i) {
      const double v = a[i];
      t[counts[(std::bit_cast<uint64_t>(v) >> shift) & mask]++] = v;
    }
    // counts[b] is the end of bucket b: the larger buckets are sorted on their own first.
    std::size_t begin = 0;
    for (uint32_t b = 0; b < buckets; ++b) {
      const std::size_t stop = counts[b];
      if (stop - begin > kInsertion) SortBucket(t + begin, a + begin, stop - begin, end, depth + 1, counts + buckets);
      begin = stop;
    }
    InsertionSort(t, m);
    std::memcpy(a, t, m * sizeof(double));
    return;
  }
}

}  // namespace

double SureOfSquares(double* s, double* tmp, int32_t n) noexcept {
  RadixSortNonNegative(s, tmp, n);
  const double count = n;
  // Dividing by the count rounds monotonically, so a numerator at or above the best one's cannot give
  // a smaller risk: only a smaller numerator (never a NaN one) is divided and compared.
  double c = 0.0, best = 0.0, bestNumerator = 0.0;
  int32_t bestAt = -1;
  for (int32_t i = 0; i < n; ++i) {
    const double sj = s[i];
    c += sj;
    const double v = i + 1.0;
    const double u = count - v;
    const double numerator = (count - 2.0 * v) + (u * sj + c);
    if (bestAt >= 0 ? !(numerator < bestNumerator) : std::isnan(numerator)) continue;
    const double risk = numerator / count;
    if (bestAt < 0 || risk < best) {
      best = risk;
      bestNumerator = numerator;
      bestAt = i;
    }
  }
  return bestAt < 0 ? QuietNaN() : std::sqrt(s[bestAt]);
}

bool SquaresOfQuotients(const double* x, int32_t n, double sigma, double* s) noexcept {
  bool nan = false;
  ForEachChunk(x, n, s, [&](const double* __restrict in, double* __restrict sq) {
    bool any = false;
    for (int32_t i = 0; i < kChunk; ++i) {
      const double y = in[i] / sigma;
      sq[i] = y * y;
      any |= sq[i] != sq[i];
    }
    nan |= any;
  });
  return nan;
}

double SureOfMagnitudes(const double* x, int32_t n, double sigma, double* work, uint32_t* buckets) noexcept {
  double* const a = work;
  double* const t = work + n;
  // The histogram in two halves (even and odd values), added; the second half then serves the
  // splits below.
  uint32_t* const odd = buckets + kMagnitudeHistogram;
  std::fill(buckets, buckets + 2 * kMagnitudeHistogram, 0u);
  bool nan = false;
  int32_t i = 0;
  for (; i + 1 < n; i += 2) {
    const uint64_t k0 = MagnitudeKey(x[i]), k1 = MagnitudeKey(x[i + 1]);
    nan |= (k0 > kInfinityKey) | (k1 > kInfinityKey);
    ++buckets[k0 >> kMagnitudeShift];
    ++odd[k1 >> kMagnitudeShift];
  }
  for (; i < n; ++i) {
    const uint64_t k = MagnitudeKey(x[i]);
    nan |= k > kInfinityKey;
    ++buckets[k >> kMagnitudeShift];
  }
  if (nan) return QuietNaN();
  uint32_t sum = 0;
  for (std::size_t b = 0; b < kMagnitudeHistogram; ++b) {
    const uint32_t here = buckets[b] + odd[b];
    buckets[b] = sum;
    sum += here;
  }
  for (i = 0; i < n; ++i) {
    const uint64_t k = MagnitudeKey(x[i]);
    a[buckets[k >> kMagnitudeShift]++] = std::bit_cast<double>(k);
  }
  std::size_t begin = 0;
  for (std::size_t b = 0; b < kMagnitudeHistogram; ++b) {
    const std::size_t stop = buckets[b];
    if (stop - begin > 1) SortBucket(a + begin, t + begin, stop - begin, kMagnitudeShift, 0, odd);
    begin = stop;
  }
  // The risks as SureOfSquares forms them, over the squares of the sorted magnitudes, a chunk at a
  // time: the squares, then the running sum (the one step that must go value by value), then the
  // risks and their smallest, each step over the whole chunk. The first index of the smallest risk
  // that is a number is the one that SureOfSquares picks. A tail chunk is padded with +infinity
  // magnitudes past n, whose risks are never looked at.
  const double count = n;
  double c = 0.0, best = 0.0, bestSquare = 0.0;
  int32_t bestAt = -1;
  double sq[kChunk], sums[kChunk], risk[kChunk];
  for (int32_t i0 = 0; i0 < n; i0 += kChunk) {
    const int32_t m = std::min(kChunk, n - i0);
    const double* in = a + i0;
    if (m < kChunk) {
      std::memcpy(t, in, static_cast<std::size_t>(m) * sizeof(double));
      std::fill(t + m, t + kChunk, kInfinity);
      in = t;
    }
    kernels::ScaledSquares(sq, kChunk, in, sigma);
    for (int32_t k = 0; k < m; ++k) sums[k] = c += sq[k];
    for (int32_t k = m; k < kChunk; ++k) sums[k] = 0.0;
    // Rank i0 + k has v = i0 + k + 1.
    kernels::SureRisks(risk, kChunk, sq, sums, i0 + 1.0, count);
    // The smallest risk that is a number (NaN compares false), if any.
    double lowest = 0.0;
    int32_t at = -1;
    for (int32_t k = 0; k < m; ++k)
      if (!std::isnan(risk[k])) {
        lowest = risk[k];
        at = k;
        break;
      }
    if (at < 0) continue;
    for (int32_t k = at + 1; k < m; ++k) lowest = risk[k] < lowest ? risk[k] : lowest;
    if (bestAt >= 0 && !(lowest < best)) continue;
    while (!(risk[at] == lowest)) ++at;
    best = risk[at];
    bestAt = i0 + at;
    bestSquare = sq[at];
  }
  return bestAt < 0 ? QuietNaN() : std::sqrt(bestSquare);
}

double ScaledEnergy(const double* x, int32_t n, double sigma) noexcept {
  // The energy of the quotients summed in index order, as the scaled squares give it: each chunk's
  // squares formed apart (by the vector kernel), then added one by one.
  double energy = 0.0;
  double squares[kChunk];
  for (int32_t i0 = 0; i0 < n; i0 += kChunk) {
    const int32_t m = std::min(kChunk, n - i0);
    kernels::ScaledSquares(squares, m, x + i0, sigma);
    for (int32_t i = 0; i < m; ++i) energy += squares[i];
  }
  return energy;
}

}  // namespace wvk
