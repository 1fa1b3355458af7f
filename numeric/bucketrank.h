// Walks over bucket counts: the bucket that holds a rank, the nearest filled bucket before one, and
// counts turned into starts, shared by the radix sort and the bucketed selections that use it.
#ifndef WVK_NUMERIC_BUCKETRANK_H
#define WVK_NUMERIC_BUCKETRANK_H

#include <cstddef>
#include <cstdint>

namespace wvk {

// The bucket that holds 0-based rank r among the values counted in counts (r below their sum), and in
// *below the count of the buckets before it.
std::size_t BucketOfRank(const uint32_t* counts, int64_t r, int64_t* below) noexcept;

// The nearest bucket before bucket that holds a value (some bucket before it must).
std::size_t PreviousBucket(const uint32_t* counts, std::size_t bucket) noexcept;

// counts[b] = counts[0] + ... + counts[b-1] for the buckets counts of counts: each bucket's start in
// the values laid out bucket by bucket.
void CountsToStarts(uint32_t* counts, std::size_t buckets) noexcept;

}  // namespace wvk

#endif
