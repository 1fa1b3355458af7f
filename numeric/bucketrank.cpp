// Walks over bucket counts (bucketrank.h).
#include "numeric/bucketrank.h"

namespace wvk {

std::size_t BucketOfRank(const uint32_t* counts, int64_t r, int64_t* below) noexcept {
  // Counts {2, 0, 3} with r = 2 give bucket 2 and *below = 2: <= also steps past empty buckets.
  std::size_t bucket = 0;
  int64_t before = 0;
  while (before + counts[bucket] <= r) before += counts[bucket++];
  *below = before;
  return bucket;
}

std::size_t PreviousBucket(const uint32_t* counts, std::size_t bucket) noexcept {
  // Unsigned, so bucket must be at least 1.
  std::size_t previous = bucket - 1;
  while (counts[previous] == 0) --previous;
  return previous;
}

void CountsToStarts(uint32_t* counts, std::size_t buckets) noexcept {
  uint32_t sum = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    // Read before the overwrite because sum still needs it: {2, 0, 3} becomes {0, 2, 2}.
    const uint32_t here = counts[b];
    counts[b] = sum;
    sum += here;
  }
}

}  // namespace wvk
