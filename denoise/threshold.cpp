#include "denoise/threshold.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "core/codes.h"
#include "core/scratch.h"
#include "kernels/kernels.h"
#include "numeric/arrays.h"
#include "numeric/radixsort.h"

namespace wvk {
namespace {

double Universal(int32_t n) noexcept { return std::sqrt(2.0 * std::log(static_cast<double>(n))); }

double Minimax(int32_t n) noexcept {
  return n > 32 ? 0.3936 + 0.1829 * (std::log10(static_cast<double>(n)) / std::log10(2.0)) : 0.0;
}

// The SURE threshold of the n squared values s (no NaN among them), which it sorts in place; tmp holds
// n values. With the squares sorted ascending, c_j their running sum, u_j = n - j and v_j = j:
//   risk_j = ((n - 2 v_j) + (u_j s_j + c_j)) / n,
// and the threshold is sqrt(s_j) at the first smallest risk that is a number (NaN when none is).
// Squaring is monotone on magnitudes, so sorting the squares gives the squares of the sorted
// magnitudes, element for element.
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

// s[i] = (x[i] / sigma)^2; returns whether any of them is NaN.
bool ScaledSquares(const double* x, int32_t n, double sigma, double* s) noexcept {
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

}  // namespace

int32_t FindSegment(const int32_t* table, int32_t M, int32_t N, int32_t k, Segment* segment) noexcept {
  const int32_t S = M - 2;
  if (k < 0 || k >= S) return kBadSelector;
  int64_t offset = 0;
  for (int32_t i = 0; i < S - k; ++i) {
    if (table[i] < 0) return kEmptyInput;
    offset += table[i];
  }
  const int32_t count = table[S - k];
  if (count < 0 || offset + count > N) return kEmptyInput;
  *segment = {static_cast<int32_t>(offset), count};
  return kOk;
}

int32_t EstimateNoise(const double* coefficients, int32_t N, const int32_t* table, int32_t M, const int32_t* indices,
                      int32_t count, double* scales) noexcept {
  return EstimateNoise(coefficients, N, table, M, indices, count, scales, nullptr, nullptr);
}

int32_t EstimateNoise(const double* coefficients, int32_t N, const int32_t* table, int32_t M, const int32_t* indices,
                      int32_t count, double* scales, double* work, uint32_t* buckets, double* largest) noexcept {
  int32_t longest = 0;
  for (int32_t i = 0; i < count; ++i) {
    Segment s;
    if (const int32_t code = FindSegment(table, M, N, indices[i], &s)) return code;
    if (s.count < 1) return kCountBelowOne;
    longest = std::max(longest, s.count);
  }
  Scratch<double> ownWork;
  Scratch<uint32_t> ownBuckets;
  if (work == nullptr) {
    if (!ownWork.Allocate(static_cast<std::size_t>(longest))) return kNoMemory;
    if (longest >= kBucketedSelection && !ownBuckets.Allocate(kMedianBuckets)) return kNoMemory;
    work = ownWork.data();
    buckets = ownBuckets.data();
  }
  for (int32_t i = 0; i < count; ++i) {
    Segment s;
    FindSegment(table, M, N, indices[i], &s);
    scales[i] =
        MedianMagnitude(coefficients + s.offset, s.count, work, buckets, largest != nullptr ? largest + i : nullptr) /
        0.6745;
  }
  return kOk;
}

namespace {

// Below this count the selection works on a copy of every magnitude; above it the magnitudes are first
// bucketed by the top 16 bits of their bit patterns (sign clear: exponent and 4 mantissa bits, in the
// order of the numbers), and only the bucket that holds a wanted rank is copied and searched.
constexpr int kBucketShift = 48;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// From this count on the histogram is counted in two halves.
constexpr int32_t kTwoHistograms = 1 << 15;

uint64_t MagnitudeKey(double v) noexcept { return std::bit_cast<uint64_t>(v) & ~(uint64_t{1} << 63); }

// The magnitudes of x in bucket, in index order, to work; returns their count. Every magnitude is
// stored and only those of the bucket advance the count, so that the pass has no branch to mispredict
// (the store for value i lands at most at index i: work of n values suffices).
int32_t GatherBucket(const double* x, int32_t n, std::size_t bucket, double* work) noexcept {
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t k = MagnitudeKey(x[i]);
    work[m] = std::bit_cast<double>(k);
    m += (k >> kBucketShift) == bucket;
  }
  return m;
}

// The value of 0-based rank r among the magnitudes of x, with counts the histogram of their buckets.
double RankFromBuckets(const double* x, int32_t n, const uint32_t* counts, int32_t r, double* work) noexcept {
  std::size_t bucket = 0;
  int64_t below = 0;
  while (below + counts[bucket] <= r) below += counts[bucket++];
  const int32_t m = GatherBucket(x, n, bucket, work);
  const auto at = static_cast<std::ptrdiff_t>(r - below);
  std::nth_element(work, work + at, work + m);
  return work[at];
}

// The values of 0-based ranks r - 1 and r (r >= 1) among the magnitudes of x in one pass over x: rank
// r - 1 is either in r's bucket (found among its elements) or the largest of an earlier bucket.
void RanksFromBuckets(const double* x, int32_t n, const uint32_t* counts, int32_t r, double* work, double* lower,
                      double* upper) noexcept {
  std::size_t bucket = 0;
  int64_t below = 0;
  while (below + counts[bucket] <= r) below += counts[bucket++];
  const auto at = static_cast<std::ptrdiff_t>(r - below);
  if (at > 0) {
    const int32_t m = GatherBucket(x, n, bucket, work);
    std::nth_element(work, work + at, work + m);
    *upper = work[at];
    *lower = *std::max_element(work, work + at);
    return;
  }
  std::size_t previous = bucket - 1;
  while (counts[previous] == 0) --previous;
  int32_t m = 0;
  uint64_t largest = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t k = MagnitudeKey(x[i]);
    const uint64_t b = k >> kBucketShift;
    if (b == bucket) work[m++] = std::bit_cast<double>(k);
    if (b == previous && k > largest) largest = k;
  }
  *upper = *std::min_element(work, work + m);
  *lower = std::bit_cast<double>(largest);
}

// The bucket of a sample's median magnitude: kRuns runs of kRun neighbouring values (runs, so that the
// sample reads few cache lines) at the points of a golden-ratio sequence over the array (not evenly
// spaced, so that no period of the data lines up with them).
constexpr int32_t kRun = 16;
constexpr int32_t kRuns = 64;
constexpr int32_t kSamples = kRun * kRuns;
// Buckets gathered on each side of the sample's (each bucket is 1/16 of an octave).
constexpr std::size_t kWindow = 3;

std::size_t SampleMedianBucket(const double* x, int32_t n) noexcept {
  uint64_t keys[kSamples];
  const auto span = static_cast<uint64_t>(n - kRun + 1);  // n >= kBucketedSelection > kRun
  uint64_t point = 0;
  int32_t count = 0;
  for (int32_t r = 0; r < kRuns; ++r) {
    point += 0x9E3779B97F4A7C15u;  // 2^64 / golden ratio
    const auto start = static_cast<int32_t>((point >> 32) * span >> 32);
    for (int32_t i = 0; i < kRun; ++i) keys[count++] = MagnitudeKey(x[start + i]);
  }
  std::nth_element(keys, keys + count / 2, keys + count);
  return keys[count / 2] >> kBucketShift;
}

constexpr uint64_t kInfinityKey = 0x7FF0000000000000;
constexpr std::size_t kInfinityBucket = kInfinityKey >> kBucketShift;
constexpr std::size_t kHistogram = kMedianBuckets / 2;

// Counts the buckets of the n magnitudes of x into buckets (kHistogram counts; long arrays count
// into two histograms, even and odd values, added afterwards) and gathers those of buckets first ..
// first + 2 kWindow into work, in index order; returns how many it gathered. With kLargest, *largest
// receives the largest value of x (-infinity when every value is NaN).
template <bool kLargest>
int32_t CountAndGather(const double* x, int32_t n, uint32_t* buckets, std::size_t first, double* work,
                       double* largest) noexcept {
  const auto inWindow = [first](uint64_t k) noexcept { return (k >> kBucketShift) - first <= 2 * kWindow; };
  int32_t m = 0;
  double hi = -kInfinity, hiOdd = -kInfinity;
  int32_t i = 0;
  if (n >= kTwoHistograms) {
    uint32_t* odd = buckets + kHistogram;
    std::fill(buckets, buckets + 2 * kHistogram, 0u);
    for (; i + 1 < n; i += 2) {
      const uint64_t k0 = MagnitudeKey(x[i]), k1 = MagnitudeKey(x[i + 1]);
      if constexpr (kLargest) {
        hi = x[i] > hi ? x[i] : hi;
        hiOdd = x[i + 1] > hiOdd ? x[i + 1] : hiOdd;
      }
      ++buckets[k0 >> kBucketShift];
      ++odd[k1 >> kBucketShift];
      work[m] = std::bit_cast<double>(k0);
      m += inWindow(k0);
      work[m] = std::bit_cast<double>(k1);
      m += inWindow(k1);
    }
    for (std::size_t b = 0; b < kHistogram; ++b) buckets[b] += odd[b];
  } else {
    std::fill(buckets, buckets + kHistogram, 0u);
  }
  for (; i < n; ++i) {
    const uint64_t k = MagnitudeKey(x[i]);
    if constexpr (kLargest) hi = x[i] > hi ? x[i] : hi;
    ++buckets[k >> kBucketShift];
    work[m] = std::bit_cast<double>(k);
    m += inWindow(k);
  }
  if constexpr (kLargest) *largest = hiOdd > hi ? hiOdd : hi;
  return m;
}

// The bucket that holds 0-based rank r, and in *below the count of the buckets before it.
std::size_t BucketOfRank(const uint32_t* counts, int32_t r, int64_t* below) noexcept {
  std::size_t bucket = 0;
  int64_t before = 0;
  while (before + counts[bucket] <= r) before += counts[bucket++];
  *below = before;
  return bucket;
}

// The nearest bucket before bucket that holds a value (bucket holds rank r >= 1 at its start).
std::size_t PreviousBucket(const uint32_t* counts, std::size_t bucket) noexcept {
  std::size_t previous = bucket - 1;
  while (counts[previous] == 0) --previous;
  return previous;
}

// Keeps those of the m magnitudes in work that are in bucket, in their order; returns their count.
int32_t KeepBucket(double* work, int32_t m, std::size_t bucket) noexcept {
  int32_t count = 0;
  for (int32_t j = 0; j < m; ++j) {
    const double v = work[j];
    work[count] = v;
    count += (std::bit_cast<uint64_t>(v) >> kBucketShift) == bucket;
  }
  return count;
}

}  // namespace

double MedianMagnitude(const double* x, int32_t n, double* work, uint32_t* buckets) noexcept {
  return MedianMagnitude(x, n, work, buckets, nullptr);
}

double MedianMagnitude(const double* x, int32_t n, double* work, uint32_t* buckets, double* largest) noexcept {
  // The median's elements by selection: the values at the middle ranks are the numbers that a full
  // sort puts there.
  const auto half = static_cast<std::ptrdiff_t>(n / 2);
  if (buckets == nullptr || n < kBucketedSelection) {
    bool nan = false;
    double hi = -kInfinity;
    for (int32_t i = 0; i < n; ++i) {
      hi = x[i] > hi ? x[i] : hi;
      work[i] = std::fabs(x[i]);
      nan |= std::isnan(work[i]);
    }
    if (largest != nullptr) *largest = hi;
    if (nan) return QuietNaN();
    std::nth_element(work, work + half, work + n);
    if (n % 2) return work[half];
    const double below = *std::max_element(work, work + half);
    return 0.5 * (below + work[half]);
  }
  // The counting pass also gathers the magnitudes of a window of buckets around a sample's median, so
  // that the wanted ranks, when they lie there (as for any data whose sample is typical of them), are
  // found without a second pass over x.
  const std::size_t guess = SampleMedianBucket(x, n);
  const std::size_t first = guess >= kWindow ? guess - kWindow : 0;
  const int32_t m = largest != nullptr ? CountAndGather<true>(x, n, buckets, first, work, largest)
                                       : CountAndGather<false>(x, n, buckets, first, work, nullptr);
  // A NaN has a key above infinity's: in a bucket above infinity's, or in its bucket beside it.
  bool nan = false;
  for (std::size_t b = kInfinityBucket + 1; b < kHistogram; ++b) nan |= buckets[b] != 0;
  if (!nan && buckets[kInfinityBucket] != 0)
    for (int32_t j = 0; j < n; ++j) nan |= MagnitudeKey(x[j]) > kInfinityKey;
  if (nan) return QuietNaN();
  const auto r = static_cast<int32_t>(half);
  int64_t below = 0;
  const std::size_t bucket = BucketOfRank(buckets, r, &below);
  const auto at = static_cast<std::ptrdiff_t>(r - below);
  const auto gathered = [&](std::size_t b) noexcept { return b - first <= 2 * kWindow; };
  if (n % 2) {
    if (!gathered(bucket)) return RankFromBuckets(x, n, buckets, r, work);
    const int32_t count = KeepBucket(work, m, bucket);
    std::nth_element(work, work + at, work + count);
    return work[at];
  }
  double lower = 0, upper = 0;
  if (at > 0 && gathered(bucket)) {
    const int32_t count = KeepBucket(work, m, bucket);
    std::nth_element(work, work + at, work + count);
    upper = work[at];
    lower = *std::max_element(work, work + at);
  } else if (at == 0 && gathered(bucket) && gathered(PreviousBucket(buckets, bucket))) {
    // Rank r - 1 is the largest of the previous bucket that holds any value.
    const std::size_t previous = PreviousBucket(buckets, bucket);
    uint64_t smallest = ~uint64_t{0}, largestKey = 0;
    for (int32_t j = 0; j < m; ++j) {
      const uint64_t k = std::bit_cast<uint64_t>(work[j]);
      const uint64_t b = k >> kBucketShift;
      if (b == bucket && k < smallest) smallest = k;
      if (b == previous && k > largestKey) largestKey = k;
    }
    upper = std::bit_cast<double>(smallest);
    lower = std::bit_cast<double>(largestKey);
  } else {
    RanksFromBuckets(x, n, buckets, r, work, &lower, &upper);
  }
  return 0.5 * (lower + upper);
}

namespace {

// The SURE threshold of the values x / sigma (sigma positive and finite, so that a quotient is NaN
// only where x is) from their magnitudes in ascending order: (|x| / sigma)^2 is as monotone in |x| as
// its roundings are, so the squares of the sorted magnitudes are the sorted squares, element for
// element. The magnitudes are split by the top bits of their bit patterns, as the median buckets them
// (one pass over x that scatters them into their buckets), and each bucket is then sorted while it is
// in cache. work holds 2n values, buckets kMedianBuckets counts; x holds no NaN.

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
    uint32_t sum = 0;
    for (uint32_t b = 0; b < buckets; ++b) {
      const uint32_t here = counts[b];
      counts[b] = sum;
      sum += here;
    }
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

// NaN when x holds a NaN.
double SureOfMagnitudes(const double* x, int32_t n, double sigma, double* work, uint32_t* buckets) noexcept {
  double* const a = work;
  double* const t = work + n;
  // The histogram in two halves (even and odd values), added; the second half then serves the
  // splits below.
  uint32_t* const odd = buckets + kHistogram;
  std::fill(buckets, buckets + 2 * kHistogram, 0u);
  bool nan = false;
  int32_t i = 0;
  for (; i + 1 < n; i += 2) {
    const uint64_t k0 = MagnitudeKey(x[i]), k1 = MagnitudeKey(x[i + 1]);
    nan |= (k0 > kInfinityKey) | (k1 > kInfinityKey);
    ++buckets[k0 >> kBucketShift];
    ++odd[k1 >> kBucketShift];
  }
  for (; i < n; ++i) {
    const uint64_t k = MagnitudeKey(x[i]);
    nan |= k > kInfinityKey;
    ++buckets[k >> kBucketShift];
  }
  if (nan) return QuietNaN();
  uint32_t sum = 0;
  for (std::size_t b = 0; b < kHistogram; ++b) {
    const uint32_t here = buckets[b] + odd[b];
    buckets[b] = sum;
    sum += here;
  }
  for (i = 0; i < n; ++i) {
    const uint64_t k = MagnitudeKey(x[i]);
    a[buckets[k >> kBucketShift]++] = std::bit_cast<double>(k);
  }
  std::size_t begin = 0;
  for (std::size_t b = 0; b < kHistogram; ++b) {
    const std::size_t stop = buckets[b];
    if (stop - begin > 1) SortBucket(a + begin, t + begin, stop - begin, kBucketShift, 0, odd);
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

// The heuristic rule's choice for n values whose scaled squares sum to energy (in index order): the
// universal threshold where the data look like pure noise, else the smaller of it and sure(), which is
// formed only then.
template <class Sure>
double HeuristicThreshold(double energy, int32_t n, Sure sure) noexcept {
  const double eta = energy / n - 1.0;
  const double gamma = std::pow(static_cast<double>(FloorLog2(n)), 1.5) / std::sqrt(static_cast<double>(n));
  const double universal = Universal(n);
  if (gamma > eta) return universal;
  const double s = sure();
  return s <= universal ? s : universal;
}

// Rules 0 and 1 as SelectScaledThreshold forms them, the SURE threshold from the sorted magnitudes.
int32_t BucketedSure(const double* x, int32_t n, double sigma, int32_t rule, double* work, uint32_t* buckets,
                     double* threshold) noexcept {
  if (rule == kRuleHeuristicSure) {
    // The energy of the quotients summed in index order, as the scaled squares give it: each chunk's
    // squares formed apart (by the vector kernel), then added one by one.
    double energy = 0.0;
    double squares[kChunk];
    for (int32_t i0 = 0; i0 < n; i0 += kChunk) {
      const int32_t m = std::min(kChunk, n - i0);
      kernels::ScaledSquares(squares, m, x + i0, sigma);
      for (int32_t i = 0; i < m; ++i) energy += squares[i];
    }
    *threshold = HeuristicThreshold(energy, n, [&] { return SureOfMagnitudes(x, n, sigma, work, buckets); });
    return kOk;
  }
  *threshold = SureOfMagnitudes(x, n, sigma, work, buckets);
  return kOk;
}

}  // namespace

int32_t SelectScaledThreshold(const double* x, int32_t n, double sigma, int32_t rule, double* work,
                              double* threshold) noexcept {
  return SelectScaledThreshold(x, n, sigma, rule, work, nullptr, threshold);
}

int32_t SelectScaledThreshold(const double* x, int32_t n, double sigma, int32_t rule, double* work, uint32_t* buckets,
                              double* threshold) noexcept {
  if (static_cast<uint32_t>(rule) > kRuleMinimax) return kBadSelector;
  if (n < 1) return kCountBelowOne;
  switch (rule) {
    case kRuleUniversal:
      *threshold = Universal(n);
      return kOk;
    case kRuleMinimax:
      *threshold = Minimax(n);
      return kOk;
    default:
      break;
  }
  if (buckets != nullptr && n >= kBucketedSelection && sigma > 0.0 && sigma < kInfinity)
    return BucketedSure(x, n, sigma, rule, work, buckets, threshold);
  double* s = work;
  double* tmp = work + n;
  const bool nan = ScaledSquares(x, n, sigma, s);
  if (rule == kRuleSure) {
    *threshold = nan ? QuietNaN() : SureOfSquares(s, tmp, n);
    return kOk;
  }
  // Heuristic SURE. The energy is summed in index order, as the dot product of the values with
  // themselves; the SURE threshold is needed only when the data do not look like pure noise.
  double energy = 0.0;
  for (int32_t i = 0; i < n; ++i) energy += s[i];
  *threshold = HeuristicThreshold(energy, n, [&] { return nan ? QuietNaN() : SureOfSquares(s, tmp, n); });
  return kOk;
}

int32_t SelectThreshold(const double* values, int32_t n, int32_t rule, double* threshold) noexcept {
  if (static_cast<uint32_t>(rule) > kRuleMinimax) return kBadSelector;
  if (n < 1) return kCountBelowOne;
  Scratch<double> work;
  if (rule <= kRuleHeuristicSure && !work.Allocate(2 * static_cast<std::size_t>(n))) return kNoMemory;
  // x / 1 is x exactly.
  return SelectScaledThreshold(values, n, 1.0, rule, work.data(), threshold);
}

int32_t ApplyThreshold(const double* values, int32_t n, double threshold, int32_t soft, double* out) noexcept {
  if (n < 1) return kCountBelowOne;
  kernels::Shrink(out, n, values, threshold, soft);
  return kOk;
}

}  // namespace wvk
