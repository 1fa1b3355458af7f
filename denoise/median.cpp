// The median magnitude of an array by selection, bucketed for long arrays, and the noise scale of
// chosen segments of a packed coefficient array from it (median.h).
#include "denoise/median.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/codes.h"
#include "core/scratch.h"
#include "numeric/arrays.h"
#include "numeric/bucketrank.h"

namespace wvk {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// From this count on the histogram is counted in two halves.
constexpr int32_t kTwoHistograms = 1 << 15;

// The magnitudes of x in bucket, in index order, to work; returns their count. Every magnitude is
// stored and only those of the bucket advance the count, so that the pass has no branch to mispredict
// (the store for value i lands at most at index i: work of n values suffices).
int32_t GatherBucket(const double* x, int32_t n, std::size_t bucket, double* work) noexcept {
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t k = MagnitudeKey(x[i]);
    work[m] = std::bit_cast<double>(k);
    m += (k >> kMagnitudeShift) == bucket;
  }
  return m;
}

// The value of 0-based rank r among the magnitudes of x, with counts the histogram of their buckets.
double RankFromBuckets(const double* x, int32_t n, const uint32_t* counts, int32_t r, double* work) noexcept {
  int64_t below = 0;
  const std::size_t bucket = BucketOfRank(counts, r, &below);
  const int32_t m = GatherBucket(x, n, bucket, work);
  const auto at = static_cast<std::ptrdiff_t>(r - below);
  std::nth_element(work, work + at, work + m);
  return work[at];
}

// The values of 0-based ranks r - 1 and r (r >= 1) among the magnitudes of x in one pass over x: rank
// r - 1 is either in r's bucket (found among its elements) or the largest of an earlier bucket.
void RanksFromBuckets(const double* x, int32_t n, const uint32_t* counts, int32_t r, double* work, double* lower,
                      double* upper) noexcept {
  int64_t below = 0;
  const std::size_t bucket = BucketOfRank(counts, r, &below);
  const auto at = static_cast<std::ptrdiff_t>(r - below);
  if (at > 0) {
    const int32_t m = GatherBucket(x, n, bucket, work);
    std::nth_element(work, work + at, work + m);
    *upper = work[at];
    *lower = *std::max_element(work, work + at);
    return;
  }
  const std::size_t previous = PreviousBucket(counts, bucket);
  int32_t m = 0;
  uint64_t largest = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t k = MagnitudeKey(x[i]);
    const uint64_t b = k >> kMagnitudeShift;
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
  const auto span = static_cast<uint64_t>(n) - kRun + 1;  // n >= kBucketedSelection > kRun
  uint64_t point = 0;
  int32_t count = 0;
  for (int32_t r = 0; r < kRuns; ++r) {
    point += 0x9E3779B97F4A7C15u;  // 2^64 / golden ratio
    const auto start = static_cast<int32_t>((point >> 32) * span >> 32);
    for (int32_t i = 0; i < kRun; ++i) keys[count++] = MagnitudeKey(x[start + i]);
  }
  std::nth_element(keys, keys + count / 2, keys + count);
  return keys[count / 2] >> kMagnitudeShift;
}

constexpr std::size_t kInfinityBucket = kInfinityKey >> kMagnitudeShift;

// Counts the buckets of the n magnitudes of x into buckets (kMagnitudeHistogram counts; long arrays count
// into two histograms, even and odd values, added afterwards) and gathers those of buckets first ..
// first + 2 kWindow into work, in index order; returns how many it gathered. With kLargest, *largest
// receives the largest value of x (-infinity when every value is NaN).
template <bool kLargest>
int32_t CountAndGather(const double* x, int32_t n, uint32_t* buckets, std::size_t first, double* work,
                       double* largest) noexcept {
  const auto inWindow = [first](uint64_t k) noexcept { return (k >> kMagnitudeShift) - first <= 2 * kWindow; };
  int32_t m = 0;
  double hi = -kInfinity, hiOdd = -kInfinity;
  int32_t i = 0;
  if (n >= kTwoHistograms) {
    uint32_t* odd = buckets + kMagnitudeHistogram;
    std::fill(buckets, buckets + 2 * kMagnitudeHistogram, 0u);
    for (; i + 1 < n; i += 2) {
      const uint64_t k0 = MagnitudeKey(x[i]), k1 = MagnitudeKey(x[i + 1]);
      if constexpr (kLargest) {
        hi = x[i] > hi ? x[i] : hi;
        hiOdd = x[i + 1] > hiOdd ? x[i + 1] : hiOdd;
      }
      ++buckets[k0 >> kMagnitudeShift];
      ++odd[k1 >> kMagnitudeShift];
      work[m] = std::bit_cast<double>(k0);
      m += inWindow(k0);
      work[m] = std::bit_cast<double>(k1);
      m += inWindow(k1);
    }
    for (std::size_t b = 0; b < kMagnitudeHistogram; ++b) buckets[b] += odd[b];
  } else {
    std::fill(buckets, buckets + kMagnitudeHistogram, 0u);
  }
  for (; i < n; ++i) {
    const uint64_t k = MagnitudeKey(x[i]);
    if constexpr (kLargest) hi = x[i] > hi ? x[i] : hi;
    ++buckets[k >> kMagnitudeShift];
    work[m] = std::bit_cast<double>(k);
    m += inWindow(k);
  }
  if constexpr (kLargest) *largest = hiOdd > hi ? hiOdd : hi;
  return m;
}

// Keeps those of the m magnitudes in work that are in bucket, in their order; returns their count.
int32_t KeepBucket(double* work, int32_t m, std::size_t bucket) noexcept {
  int32_t count = 0;
  for (int32_t j = 0; j < m; ++j) {
    const double v = work[j];
    work[count] = v;
    count += (std::bit_cast<uint64_t>(v) >> kMagnitudeShift) == bucket;
  }
  return count;
}

}  // namespace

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
  for (std::size_t b = kInfinityBucket + 1; b < kMagnitudeHistogram; ++b) nan |= buckets[b] != 0;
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
      const uint64_t b = k >> kMagnitudeShift;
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

int32_t EstimateNoise(PackedLevels levels, const int32_t* indices, int32_t count, double* scales, double* largest,
                      DenoiseWorkspace& work) noexcept {
  int32_t longest = 0;
  for (int32_t i = 0; i < count; ++i) {
    Segment s;
    if (const int32_t code = levels.FindSegment(indices[i], &s)) return code;
    if (s.count < 1) return kCountBelowOne;
    longest = std::max(longest, s.count);
  }
  if (!work.Reserve({longest, 0}, longest >= kBucketedSelection)) return kNoMemory;
  for (int32_t i = 0; i < count; ++i) {
    Segment s;
    levels.FindSegment(indices[i], &s);
    scales[i] = MedianMagnitude(levels.coefficients + s.offset, s.count, work.first(), work.buckets(),
                                largest != nullptr ? largest + i : nullptr) /
                0.6745;
  }
  return kOk;
}

}  // namespace wvk
