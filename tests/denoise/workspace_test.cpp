// The denoising workspace and the segments of a packed array (denoise/workspace.h).
#include "denoise/workspace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/scratch.h"
#include "denoise/denoise.h"
#include "denoise/median.h"
#include "denoise/threshold.h"

namespace {

TEST(PackedLevels, SegmentsFromTheTable) {
  // Table [2, 2, 4, 8] over 8 values: segment 0 is the last 4, segment 1 the 2 before.
  const std::vector<double> a(8, 1.0);
  const int32_t table[] = {2, 2, 4, 8};
  const wvk::PackedLevels levels{a.data(), 8, table, 4};
  wvk::Segment s;
  ASSERT_EQ(levels.FindSegment(0, &s), 0);
  EXPECT_EQ(s.offset, 4);
  EXPECT_EQ(s.count, 4);
  ASSERT_EQ(levels.FindSegment(1, &s), 0);
  EXPECT_EQ(s.offset, 2);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(levels.FindSegment(2, &s), -20061);
  EXPECT_EQ(levels.FindSegment(-1, &s), -20061);
  EXPECT_EQ((wvk::PackedLevels{a.data(), 7, table, 4}.FindSegment(0, &s)), 1);  // past the array
}

// A workspace grows only when asked for more, keeps its buckets, and reports a failed allocation.
TEST(DenoiseWorkspace, GrowsOnlyWhenItHoldsLess) {
  wvk::DenoiseWorkspace work;
  wvk::testing::FailAllocationAt(0);
  ASSERT_TRUE(work.Reserve({100, 50}, true));
  EXPECT_EQ(wvk::testing::AllocationCount(), 3);
  double* const first = work.first();
  EXPECT_NE(work.buckets(), nullptr);
  wvk::testing::FailAllocationAt(0);
  ASSERT_TRUE(work.Reserve({80, 50}, true));
  EXPECT_EQ(wvk::testing::AllocationCount(), 0);
  EXPECT_EQ(work.first(), first);
  ASSERT_TRUE(work.Reserve({0, 60}));
  EXPECT_EQ(wvk::testing::AllocationCount(), 1);
  wvk::testing::FailAllocationAt(1);
  EXPECT_FALSE(work.Reserve({1000, 0}));
  wvk::testing::FailAllocationAt(0);
}

// The shrinkage of a long array takes all its scratch from a workspace reserved for it: no allocation
// of its own, and the same bits as with a fresh workspace.
TEST(DenoiseWorkspace, ReservedOnceServesTheShrinkage) {
  const int32_t n = 10000;
  std::vector<double> a(2 * n);
  for (int32_t i = 0; i < 2 * n; ++i) a[static_cast<std::size_t>(i)] = std::sin(0.37 * i) * (1 + i % 5);
  const int32_t table[] = {n / 2, n / 2, n, 2 * n};
  const wvk::PackedLevels levels{a.data(), 2 * n, table, 4};
  for (const int32_t scaling : {1, 2}) {
    const wvk::ShrinkSettings settings{wvk::kRuleSure, 1, scaling};
    std::vector<double> fresh(a.size()), reused(a.size());
    {
      wvk::DenoiseWorkspace own;
      ASSERT_EQ(wvk::ShrinkLevels(2, levels, settings, fresh.data(), own), 0);
    }
    wvk::DenoiseWorkspace work;
    ASSERT_TRUE(work.Reserve(wvk::ShrinkWork(2, table, 4), true));
    wvk::testing::FailAllocationAt(0);
    ASSERT_EQ(wvk::ShrinkLevels(2, levels, settings, reused.data(), work), 0);
    EXPECT_EQ(wvk::testing::AllocationCount(), 0) << scaling;
    EXPECT_EQ(fresh, reused) << scaling;
  }
}

}  // namespace
