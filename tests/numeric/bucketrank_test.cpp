// Tests of the walks over bucket counts (numeric/bucketrank.h).
#include "numeric/bucketrank.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(BucketRank, RanksFallInTheirBuckets) {
  // Buckets 0 and 3 empty; ranks 0-1 in bucket 1, 2 in bucket 2, 3-5 in bucket 4.
  const std::vector<uint32_t> counts = {0, 2, 1, 0, 3};
  const struct {
    int64_t rank;
    std::size_t bucket;
    int64_t below;
  } cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 2, 2}, {3, 4, 3}, {5, 4, 3}};
  for (const auto& c : cases) {
    int64_t below = -1;
    EXPECT_EQ(wvk::BucketOfRank(counts.data(), c.rank, &below), c.bucket) << c.rank;
    EXPECT_EQ(below, c.below) << c.rank;
  }
  EXPECT_EQ(wvk::PreviousBucket(counts.data(), 4), 2u);  // skips the empty bucket 3
  EXPECT_EQ(wvk::PreviousBucket(counts.data(), 2), 1u);
}

TEST(BucketRank, CountsBecomeStarts) {
  std::vector<uint32_t> counts = {0, 2, 1, 0, 3};
  wvk::CountsToStarts(counts.data(), counts.size());
  EXPECT_EQ(counts, (std::vector<uint32_t>{0, 0, 2, 3, 3}));
}

}  // namespace
