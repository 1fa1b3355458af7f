// The median magnitude of an array by selection (bucketed by the top bits of the magnitudes for long
// arrays), and the robust noise scale of chosen segments of a packed coefficient array built on it.
#ifndef WVK_DENOISE_MEDIAN_H
#define WVK_DENOISE_MEDIAN_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "denoise/workspace.h"

namespace wvk {

// median(|x[0 .. n-1]|) by selection, the same value as Median of the magnitudes; NaN when x holds a
// NaN. work holds n values; buckets, null or kMedianBuckets counts, lets counts of at least
// kBucketedSelection first bucket the magnitudes by their top bits so that only the wanted bucket is
// searched (long arrays count into two histograms, even and odd values, added afterwards, so that
// consecutive counts of one bucket do not wait on each other). n must be at least 1. Allocates nothing.
constexpr int32_t kBucketedSelection = 4096;
constexpr std::size_t kMedianBuckets = std::size_t{2} << 15;
// With largest not null, *largest receives the largest value of x (as EstimateNoise gives it).
double MedianMagnitude(const double* x, int32_t n, double* work, uint32_t* buckets, double* largest = nullptr) noexcept;

// The buckets of magnitudes, shared by the median and the bucketed SURE sort: a magnitude's key is its
// bit pattern with the sign cleared (in the order of the numbers; a NaN's lies above infinity's), its
// bucket the top 16 bits of the key (exponent and 4 mantissa bits). kMedianBuckets holds two
// histograms of kMagnitudeHistogram counts.
constexpr int kMagnitudeShift = 48;
constexpr std::size_t kMagnitudeHistogram = kMedianBuckets / 2;
constexpr uint64_t kInfinityKey = 0x7FF0000000000000;
inline uint64_t MagnitudeKey(double v) noexcept { return std::bit_cast<uint64_t>(v) & ~(uint64_t{1} << 63); }

// For each of the count segment indices of levels, scales[i] = median(|segment indices[i]|) / 0.6745,
// a robust estimate of the standard deviation of white noise; NaN for a segment that holds a NaN.
// largest, when not null, receives for each listed segment its largest value (that of MaxMin, the sign
// of a zero aside), or -infinity when every value is NaN. The selection's copy of the magnitudes is the
// first array of work (the longest listed segment's count), and its buckets those of work when work
// holds them (reserved here for a segment of kBucketedSelection values or more).
// Codes: those of PackedLevels::FindSegment; -20003 for an empty segment; -20001 without scratch.
int32_t EstimateNoise(PackedLevels levels, const int32_t* indices, int32_t count, double* scales, double* largest,
                      DenoiseWorkspace& work) noexcept;

}  // namespace wvk

#endif
