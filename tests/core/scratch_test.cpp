// Tests of core/scratch: kept blocks, the Nth-failure hook and the retry after the kept blocks are released.
#include "core/scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace wvk {
namespace {

constexpr std::size_t kLarge = std::size_t{1} << 20;  // doubles: 8 MiB, a block the thread keeps

// Fills every element and checks them back: a block shorter than asked for, or two blocks sharing
// memory, shows here (and under the address sanitizer as a bad access).
void FillAndCheck(Scratch<double>& s, double tag) {
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = tag + static_cast<double>(i);
  for (std::size_t i = 0; i < s.size(); i += 4093) ASSERT_EQ(s[i], tag + static_cast<double>(i));
}

TEST(Scratch, ReleasedLargeBlocksServeLaterAcquisitionsOfTheThread) {
  const void* first = nullptr;
  {
    Scratch<double> s;
    ASSERT_TRUE(s.Allocate(kLarge));
    FillAndCheck(s, 1);
    first = s.data();
  }
  // The same size and a slightly different one both fit the block kept.
  for (const std::size_t n : {kLarge, kLarge - 100}) {
    Scratch<double> again;
    ASSERT_TRUE(again.Allocate(n));
    EXPECT_EQ(again.data(), first) << n;
    FillAndCheck(again, 2);
  }
  // A small acquisition does not take the large block; two live blocks are distinct.
  Scratch<double> small, large;
  ASSERT_TRUE(small.Allocate(16));
  ASSERT_TRUE(large.Allocate(kLarge));
  EXPECT_EQ(large.data(), first);
  Scratch<double> second;
  ASSERT_TRUE(second.Allocate(kLarge));
  EXPECT_NE(second.data(), large.data());
  FillAndCheck(large, 3);
  FillAndCheck(second, 4);
  FillAndCheck(large, 3);
}

TEST(Scratch, EveryAcquisitionCountsAndCanFailEvenWhenABlockIsKept) {
  {
    Scratch<double> warm;
    ASSERT_TRUE(warm.Allocate(kLarge));
  }
  testing::FailAllocationAt(2);
  Scratch<double> a, b, c;
  EXPECT_TRUE(a.Allocate(kLarge));
  EXPECT_FALSE(b.Allocate(kLarge)) << "the second acquisition fails although a block could serve it";
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_TRUE(c.AllocateZeroed(kLarge));
  EXPECT_EQ(c[kLarge - 1], 0.0);
  EXPECT_EQ(testing::AllocationCount(), 3);
  testing::FailAllocationAt(0);
}

TEST(Scratch, KeptBlocksYieldToAnAcquisitionTheSystemRefuses) {
  {
    Scratch<double> warm;
    ASSERT_TRUE(warm.Allocate(kLarge));
  }
  ASSERT_GT(KeptScratchBytes(), 0u);
  // A fresh block refused once: the kept block (too small to serve) is freed and the retry succeeds,
  // counted as one acquisition.
  testing::FailAllocationAt(0);
  testing::RefuseFreshBlocks(1);
  {
    Scratch<double> bigger;
    ASSERT_TRUE(bigger.Allocate(4 * kLarge));
    FillAndCheck(bigger, 1);
    EXPECT_EQ(testing::AllocationCount(), 1);
    EXPECT_EQ(KeptScratchBytes(), 0u);
  }
  // Refused twice: the retry without the kept blocks is refused too, and the acquisition fails.
  testing::RefuseFreshBlocks(2);
  Scratch<double> refused;
  EXPECT_FALSE(refused.Allocate(8 * kLarge));
  EXPECT_EQ(KeptScratchBytes(), 0u);
  testing::RefuseFreshBlocks(0);
  // The Nth-failure hook counts acquisitions, not attempts, and a failure it injects leaves no block kept
  // to starve what the thread does next.
  {
    Scratch<double> warm;
    ASSERT_TRUE(warm.Allocate(kLarge));
  }
  testing::FailAllocationAt(2);
  Scratch<double> a, b;
  EXPECT_TRUE(a.Allocate(16));
  EXPECT_FALSE(b.Allocate(kLarge));
  EXPECT_EQ(testing::AllocationCount(), 2);
  EXPECT_EQ(KeptScratchBytes(), 0u);
  testing::FailAllocationAt(0);
}

TEST(Scratch, BlocksMovedBetweenThreadsAndBeyondTheBoundAreReleased) {
  // Blocks made on one thread and released on another, blocks larger than any thread keeps, and
  // threads ending with blocks kept: the leak checker of the sanitizer builds sees every one freed.
  std::vector<Scratch<double>> handed(4);
  std::vector<std::thread> pool;
  for (int t = 0; t < 4; ++t)
    pool.emplace_back([&handed, t] {
      for (int round = 0; round < 3; ++round) {
        Scratch<double> a, huge;
        ASSERT_TRUE(a.Allocate(kLarge + static_cast<std::size_t>(round)));
        ASSERT_TRUE(huge.Allocate(std::size_t{10} << 20));  // 80 MiB
        a[0] = huge[0] = 1;
        a[a.size() - 1] = huge[huge.size() - 1] = 2;
      }
      ASSERT_TRUE(handed[static_cast<std::size_t>(t)].Allocate(kLarge));
      FillAndCheck(handed[static_cast<std::size_t>(t)], t);
    });
  for (auto& th : pool) th.join();
  for (int t = 0; t < 4; ++t) FillAndCheck(handed[static_cast<std::size_t>(t)], t);
  handed.clear();  // released here, into this thread's blocks
  // Many blocks at once: more than the thread keeps.
  std::vector<Scratch<double>> many(40);
  for (auto& s : many) ASSERT_TRUE(s.Allocate(std::size_t{1} << 18));
  many.clear();
  Scratch<double> after;
  ASSERT_TRUE(after.Allocate(std::size_t{1} << 18));
  FillAndCheck(after, 5);
}

// A thread's object is freed when the thread ends, before its kept blocks, and may release blocks of its
// own then; a second object, or one offered while the thread ends, is refused.
struct Tracked {
  Scratch<double> block;
  std::atomic<int>* freed;
};

void FreeTracked(void* object) noexcept {
  auto* t = static_cast<Tracked*>(object);
  // The ending thread has given the object up and takes no other.
  EXPECT_EQ(ThreadObject(kTransformCacheObject), nullptr);
  Tracked late{{}, t->freed};
  EXPECT_FALSE(KeepThreadObject(kTransformCacheObject, &late, &FreeTracked));
  t->freed->fetch_add(1);
  delete t;  // releases a large block while the thread's kept blocks are being given up
}

TEST(Scratch, ThreadObjectsAreFreedWhenTheirThreadEnds) {
  std::atomic<int> freed{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 8; ++t)
    pool.emplace_back([&freed] {
      EXPECT_EQ(ThreadObject(kTransformCacheObject), nullptr);
      {
        Scratch<double> kept;  // a block kept by the thread when the object is freed
        ASSERT_TRUE(kept.Allocate(kLarge));
      }
      auto* t = new Tracked{{}, &freed};
      ASSERT_TRUE(t->block.Allocate(kLarge));
      FillAndCheck(t->block, 1);
      ASSERT_TRUE(KeepThreadObject(kTransformCacheObject, t, &FreeTracked));
      EXPECT_EQ(ThreadObject(kTransformCacheObject), t);
      Tracked other{{}, &freed};
      EXPECT_FALSE(KeepThreadObject(kTransformCacheObject, &other, &FreeTracked));
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(freed.load(), 8);
}

#if defined(__SANITIZE_ADDRESS__)
// Blocks kept for reuse and the rounding of large blocks hide no bad access from the address sanitizer:
// bytes past the size asked for, and blocks released, stay out of bounds.
TEST(ScratchDeathTest, KeptAndRoundedBlocksStayCheckedBySanitizer) {
  auto pastTheEnd = [](std::size_t n) {
    Scratch<double> s;
    if (!s.Allocate(n)) return;
    volatile double* p = s.data();
    p[n] = 1;
  };
  EXPECT_DEATH(pastTheEnd(3001), "");  // rounded up to whole pages
  EXPECT_DEATH(
      {
        {
          Scratch<double> kept;
          (void)kept.Allocate(kLarge);
        }
        pastTheEnd(kLarge - 1000);  // served by the block kept
      },
      "");
  EXPECT_DEATH(
      {
        volatile double* stale = nullptr;
        {
          Scratch<double> s;
          (void)s.Allocate(kLarge);
          stale = s.data();
        }
        stale[5] = 1;  // released into the thread's blocks
      },
      "");
}
#endif

}  // namespace
}  // namespace wvk
