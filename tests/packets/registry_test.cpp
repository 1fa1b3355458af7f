// Reference-number objects, the registry, C2DArray, and making and deleting packet references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "packets/packet_testing.h"
#include "packets/c2darray.h"
#include "packets/registry.h"

namespace wvk {
namespace {

using test::Array1D;
using test::At;
using test::Packet;

// The array is created with `new` because the test deletes it through a `CRefNum` pointer to
// exercise the virtual destructor.
TEST(C2DArray, SizesAndRegistration) {
  auto* a = new C2DArray(10);
  EXPECT_STREQ(a->Name(), "CName##");
  EXPECT_TRUE(IsRegistered(a));
  int32_t rows = -1, cols = -1;
  EXPECT_EQ(a->GetSize(rows, cols), 0);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(cols, 0);
  const CRefNum* base = a;
  delete static_cast<const CRefNum*>(base);  // the virtual destructor deregisters
  EXPECT_FALSE(IsRegistered(base));
  // The index is the type code given to the constructor and the value is the element size in
  // bytes. Code 10 gives 8, which is why the next test can store doubles, code 3 gives 4 for the
  // `int32_t` test, and code 0 gives 0.
  const int32_t sizes[15] = {0, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 10, 8, 16, 20};
  for (int32_t code = 0; code < 15; ++code) EXPECT_EQ(C2DArray::ElementSize(code), sizes[code]);
}

TEST(C2DArray, ResizeKeepsRowsAndColumns) {
  C2DArray a(10);
  ASSERT_EQ(a.Resize(2, 3), 0);
  const double r0[] = {1, 2, 3}, r1[] = {4, 5, 6};
  ASSERT_EQ(a.WriteRow(0, r0, sizeof r0), 0);
  ASSERT_EQ(a.WriteRow(1, r1, sizeof r1), 0);
  // Reads `n` rows and joins them in row order. Each buffer starts at -1, so an expected 0 can
  // only come from the array itself, not from a slot the read skipped.
  auto rows = [&](int32_t n, int32_t width) {
    std::vector<double> all;
    for (int32_t r = 0; r < n; ++r) {
      std::vector<double> row(static_cast<std::size_t>(width), -1);
      EXPECT_EQ(a.ReadRow(r, row.data(), width * 8), 0);
      all.insert(all.end(), row.begin(), row.end());
    }
    return all;
  };
  ASSERT_EQ(a.Resize(3, 3), 0);  // same columns: rows kept, a zero row added
  EXPECT_EQ(rows(3, 3), (std::vector<double>{1, 2, 3, 4, 5, 6, 0, 0, 0}));
  ASSERT_EQ(a.Resize(2, 2), 0);  // rows truncated
  EXPECT_EQ(rows(2, 2), (std::vector<double>{1, 2, 4, 5}));
  // The 3 and 6 cut off by the previous resize must not come back: the widened columns hold zeros.
  ASSERT_EQ(a.Resize(2, 4), 0);  // rows zero-padded
  EXPECT_EQ(rows(2, 4), (std::vector<double>{1, 2, 0, 0, 4, 5, 0, 0}));
  // One slot more than the array has rows, so the last one shows that the read stops at the row
  // count.
  double column[3] = {-1, -1, -1};
  ASSERT_EQ(a.ReadColumn(1, column, sizeof column), 0);
  EXPECT_EQ(column[0], 2);
  EXPECT_EQ(column[1], 5);
  EXPECT_EQ(column[2], -1);  // min(rows, bytes / 8) elements
  const double w[] = {7, 8};
  // 8 bytes / 8 = 1 element, so only row 0 receives its 7 and the 8 in `w` is not used.
  ASSERT_EQ(a.WriteColumn(3, w, 8), 0);  // one element only
  EXPECT_EQ(rows(2, 4), (std::vector<double>{1, 2, 0, 7, 4, 5, 0, 0}));
  // `row` takes the full 4 * 8 = 32 bytes of row 1 as the reference, while the 0xAB fill in
  // `partial` marks bytes that the 12-byte read must not touch.
  unsigned char partial[16], row[32];
  std::memset(partial, 0xAB, sizeof partial);
  ASSERT_EQ(a.ReadRow(1, row, 32), 0);
  ASSERT_EQ(a.ReadRow(1, partial, 12), 0);  // 12 bytes: one value and half of the next
  EXPECT_EQ(std::memcmp(partial, row, 12), 0);
  EXPECT_EQ(partial[12], 0xAB);
  ASSERT_EQ(a.Resize(2, 4), 0);  // same dimensions: nothing changes
  EXPECT_EQ(rows(2, 4), (std::vector<double>{1, 2, 0, 7, 4, 5, 0, 0}));
  // Without rows the column count is still stored, so the size reads 0 by 4 and not 0 by 0.
  ASSERT_EQ(a.Resize(0, 4), 0);
  int32_t r = -1, c = -1;
  a.GetSize(r, c);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(c, 4);
}

TEST(C2DArray, Statuses41And44) {
  C2DArray a(3);
  ASSERT_EQ(a.Resize(2, 2), 0);
  const int32_t v[] = {1, 2};
  int32_t out[2] = {9, 9};
  // With two rows and two columns, 2 is the first index past the end. Both ends of the range give
  // 44, and a refused read leaves `out` at 9.
  EXPECT_EQ(a.WriteRow(2, v, 8), 44);
  EXPECT_EQ(a.WriteRow(-1, v, 8), 44);
  EXPECT_EQ(a.ReadRow(2, out, 8), 44);
  EXPECT_EQ(a.ReadColumn(2, out, 8), 44);
  EXPECT_EQ(a.WriteColumn(-1, v, 8), 44);
  EXPECT_EQ(out[0], 9);
  ASSERT_EQ(a.WriteRow(1, v, 8), 0);
  // Makes the next allocation fail; passing 0 switches the failure off again.
  testing::FailAllocationAt(1);
  EXPECT_EQ(a.Resize(5, 5), 41);
  testing::FailAllocationAt(0);
  // No failure is injected here: the byte count, about 1.8e19, exceeds a signed 64-bit integer,
  // and the resize must report 41.
  EXPECT_EQ(a.Resize(INT32_MAX, INT32_MAX), 41);
  int32_t r = 0, c = 0;
  a.GetSize(r, c);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(c, 2);
  // Row 1 still holds 1, 2, so both failed resizes kept the contents as well as the dimensions.
  ASSERT_EQ(a.ReadRow(1, out, 8), 0);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 2);
  // Elements of size 0 copy nothing.
  C2DArray z(0);
  ASSERT_EQ(z.Resize(3, 3), 0);
  EXPECT_EQ(z.ReadColumn(0, out, 8), 0);
}

TEST(References, MakeAndDelete) {
  uint32_t a = 0, b = 0;
  ASSERT_EQ(WvkWPacketRefMakeH(&a), 0);
  ASSERT_EQ(WvkWPacketRefMakeH(&b), 0);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  // Not small consecutive numbers.
  EXPECT_GT(std::max(a, b) - std::min(a, b), 1u);
  ASSERT_EQ(WvkWPacketRefDeleteH(a), 0);
  EXPECT_EQ(WvkWPacketRefDeleteH(a), -42226);
  // A live packet made between the two deletes must keep its root-only tree when `b` goes away.
  Packet other;
  ASSERT_EQ(WvkWPacketRefDeleteH(b), 0);
  EXPECT_EQ(other.Tree(), (std::vector<int32_t>{0}));
  EXPECT_EQ(WvkWPacketRefDeleteH(0), -42226);
  EXPECT_EQ(WvkWPacketRefMakeH(nullptr), -42226);
}

TEST(References, KeysAreUniqueAndFarApart) {
  std::vector<uint32_t> refs(200);
  for (uint32_t& r : refs) ASSERT_EQ(WvkWPacketRefMakeH(&r), 0);
  const std::set<uint32_t> distinct(refs.begin(), refs.end());
  EXPECT_EQ(distinct.size(), refs.size());
  int small = 0;
  for (uint32_t r : refs) small += r < 65536;
  // Numbers spread evenly over 32 bits would give about 200 * 65536 / 2^32 = 0.003 small ones, so
  // a limit of 5 leaves ample room yet catches a counter starting near zero.
  EXPECT_LT(small, 5);
  // Deleted numbers stay refused after new makes.
  for (std::size_t i = 0; i < refs.size(); i += 2) ASSERT_EQ(WvkWPacketRefDeleteH(refs[i]), 0);
  // As many new references as were just deleted, so a scheme that hands freed numbers out again
  // would show up in the counts below.
  std::vector<uint32_t> again(100);
  for (uint32_t& r : again) ASSERT_EQ(WvkWPacketRefMakeH(&r), 0);
  for (std::size_t i = 0; i < refs.size(); i += 2) {
    EXPECT_EQ(std::count(again.begin(), again.end(), refs[i]), 0);
    EXPECT_EQ(WvkWPacketRefDeleteH(refs[i]), -42226);
  }
  // The odd positions were never deleted, so each must still be accepted exactly once.
  for (std::size_t i = 1; i < refs.size(); i += 2) EXPECT_EQ(WvkWPacketRefDeleteH(refs[i]), 0);
  for (uint32_t r : again) EXPECT_EQ(WvkWPacketRefDeleteH(r), 0);
}

// Every packet export refuses 0, a deleted number, a stale one after a new make and random 32-bit
// values with -42226, leaving its outputs as it does on failure.
TEST(References, EveryExportRefusesDeadNumbers) {
  uint32_t deleted = 0;
  ASSERT_EQ(WvkWPacketRefMakeH(&deleted), 0);
  ASSERT_EQ(WvkWPacketRefDeleteH(deleted), 0);
  Packet live;
  std::vector<uint32_t> dead = {0, deleted};
  // The fixed seed yields the same 38 random values for a given live reference. That reference is
  // skipped because it would be accepted.
  std::mt19937 rng(7);
  while (dead.size() < 40) {
    const uint32_t r = rng();
    if (r != live.ref) dead.push_back(r);
  }
  // Filters and signal are usable, which leaves the reference as the only reason for a refusal.
  test::HostBank bank(test::Db2());
  FilterPair s = bank.synthesis(), a = bank.analysis();
  Array1D signal(test::TestSignal(8));
  for (uint32_t ref : dead) {
    SCOPED_TRACE(ref);
    // Output arrays start with two elements because a refused call empties them, which a size of 0
    // then proves. The scalar `e` behaves differently and keeps its 3.
    Array1D out({1, 2}), in({1, 2, 3, 4});
    NodeAddress node = At(0, 0);
    double e = 3;
    EXPECT_EQ(WvkWPacketReadTreeStrH(ref, out.handle), -42226);
    EXPECT_EQ(out.size(), 0);
    EXPECT_EQ(WvkWPacketDecomposition1DH(ref, signal.handle, 1, 0, 0, 0, &s, &a), -42226);
    Array1D out2({1, 2});
    EXPECT_EQ(WvkWPacketReadCoeffH(ref, &node, out2.handle), -42226);
    EXPECT_EQ(out2.size(), 0);
    EXPECT_EQ(WvkWPacketWriteCoeffH(ref, in.handle, &node), -42226);
    EXPECT_EQ(WvkWPacketReadEntropyH(ref, &node, &e), -42226);
    EXPECT_EQ(e, 3);
    Array1D out3({1, 2});
    EXPECT_EQ(WvkWPacketReconstruction1DH(ref, out3.handle), -42226);
    EXPECT_EQ(out3.size(), 0);
    EXPECT_EQ(WvkWPacketSplit1DH(ref, &node), -42226);
    EXPECT_EQ(WvkWPacketJoin1DH(ref, &node), -42226);
    // The reference comes first for these, even before a negative node.
    NodeAddress negative = At(0, -1);
    EXPECT_EQ(WvkWPacketSplit1DH(ref, &negative), -42226);
    EXPECT_EQ(WvkWPacketJoin1DH(ref, &negative), -42226);
    EXPECT_EQ(WvkWPacketReadEntropyH(ref, &negative, &e), -42226);
    EXPECT_EQ(WvkWPacketRefDeleteH(ref), -42226);
  }
  // None of the refused calls may have split or changed the one live packet.
  EXPECT_EQ(live.Tree(), (std::vector<int32_t>{0}));
}

TEST(References, FailedMakeLeavesTheVariable) {
  // Fails the first allocation, then the second, and so on. The loop has no upper bound: it ends
  // once `k` passes the last allocation of a make and the call succeeds.
  for (int64_t k = 1;; ++k) {
    uint32_t ref = 0xabcdef01u;
    testing::FailAllocationAt(k);
    const int32_t code = WvkWPacketRefMakeH(&ref);
    // Switched off before any check, so that the expectations and the delete run without an
    // injected failure.
    testing::FailAllocationAt(0);
    if (code == 0) {
      // Success at `k` = 1 would mean that no allocation was ever failed and the test had proved
      // nothing.
      EXPECT_GT(k, 1);
      EXPECT_EQ(WvkWPacketRefDeleteH(ref), 0);
      break;
    }
    EXPECT_EQ(code, -20001) << k;
    EXPECT_EQ(ref, 0xabcdef01u);
  }
}

// The first objects of the process made on many threads at once: one registry, every object registered.
TEST(References, FirstMakesOnManyThreads) {
  constexpr int kThreads = 8, kEach = 50;
  // Sized before the threads start and not resized later, so each thread appends to its own inner
  // vector without a lock.
  std::vector<std::vector<uint32_t>> refs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&refs, t] {
      for (int i = 0; i < kEach; ++i) {
        uint32_t r = 0;
        // A failed make is just not stored; it surfaces after the join as a vector shorter than
        // `kEach`.
        if (WvkWPacketRefMakeH(&r) == 0) refs[static_cast<std::size_t>(t)].push_back(r);
      }
    });
  for (auto& th : threads) th.join();
  std::set<uint32_t> all;
  for (const auto& v : refs) {
    EXPECT_EQ(v.size(), std::size_t{kEach});
    all.insert(v.begin(), v.end());
  }
  // 8 * 50 = 400 distinct numbers are required; a number given to two threads would collapse in
  // the set and lower the count.
  EXPECT_EQ(all.size(), std::size_t{kThreads * kEach});
  for (uint32_t r : all) EXPECT_EQ(WvkWPacketRefDeleteH(r), 0);
}

}  // namespace
}  // namespace wvk
