// Node numbering, the terminal list operations and the worked tables of the tree model.
#include "packets/tree.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "packets/entropy.h"
#include "packets/packet_testing.h"

namespace wvk {
namespace {

using test::At;
using test::HostBank;
using test::Packet;

// A node number is 2^level - 1 + index, so (3, 2) gives 7 + 2 = 9. The index may run past its
// level: (2, 5) gives 3 + 5 = 8, which is also (3, 1). A negative level counts its power as 0, so
// (-40, 3) gives 0 - 1 + 3 = 2. Negative results, sums above kMax and levels above 30 all come
// back as -1; (31, 0) is refused although its sum would still fit.
TEST(NodeFromAddress, WorkedValuesAndRefusedLevels) {
  struct Case {
    int32_t level, index, node;
  };
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  const Case cases[] = {{0, 0, 0},
                        {3, 2, 9},
                        {2, 5, 8},
                        {-1, 1, 0},
                        {0, -1, -1},
                        {-40, 3, 2},
                        {kMin, 0, -1},
                        {30, 0, (1 << 30) - 1},
                        {30, (1 << 30) - 1, kMax - 1},
                        {30, 1 << 30, kMax},
                        {30, kMax, -1},
                        {31, 0, -1},
                        {40, 0, -1},
                        {1000, 5, -1},
                        {kMax, 0, -1},
                        {1, kMin, -1},
                        {0, kMax, kMax}};
  for (const Case& c : cases) EXPECT_EQ(NodeFromAddress(c.level, c.index), c.node) << c.level << " " << c.index;
}

// The two vectors must have equal lengths, since count is taken from nodes alone. The checks are
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
TerminalList ListOf(const std::vector<int32_t>& nodes, const std::vector<int32_t>& counts) {
  TerminalList list;
  EXPECT_TRUE(list.nodes.AllocateCopy(nodes.data(), nodes.size()));
  EXPECT_TRUE(list.counts.AllocateCopy(counts.data(), counts.size()));
  list.count = static_cast<int32_t>(nodes.size());
  return list;
}

// The depth is the level of the deepest node still in the list: node 4 lies on level 2 even beside
// node 2 of level 1. Entries of -1 mark removed nodes and do not count, and a list holding nothing
// else has depth 0.
TEST(TreeDepth, OfWorkedLists) {
  EXPECT_EQ(TreeDepth(ListOf({0}, {8})), 0);
  EXPECT_EQ(TreeDepth(ListOf({1, 2}, {5, 5})), 1);
  EXPECT_EQ(TreeDepth(ListOf({3, 4, 2}, {5, 5, 8})), 2);
  EXPECT_EQ(TreeDepth(ListOf({-1, 4, -1}, {-1, 5, -1})), 2);
  EXPECT_EQ(TreeDepth(ListOf({-1}, {-1})), 0);
}

// An offset is the sum of the counts before the node in list order, not node order: node 2 stands
// last and starts at 5 + 5 = 10. A node that is not in the list gives 21.
TEST(FindTerminal, OffsetsCountsAndPositions) {
  const TerminalList list = ListOf({3, 4, 2}, {5, 5, 8});
  TerminalPlace place;
  ASSERT_EQ(FindTerminal(list, 4, place), 0);
  EXPECT_EQ(place.offset, 5);
  EXPECT_EQ(place.count, 5);
  EXPECT_EQ(place.position, 1);
  ASSERT_EQ(FindTerminal(list, 2, place), 0);
  EXPECT_EQ(place.offset, 10);
  EXPECT_EQ(FindTerminal(list, 1, place), 21);
  // Removed entries are skipped in the offset.
  ASSERT_EQ(FindTerminal(ListOf({-1, 4, 2}, {-1, 5, 8}), 2, place), 0);
  // The removed entry's count of -1 must stay out of the sum, which would otherwise be 4.
  EXPECT_EQ(place.offset, 5);
  EXPECT_EQ(FindTerminal(TerminalList{}, 0, place), 21);
}

// Depth 3 needs nodes 0 to 2^4 - 2 = 14, hence 15 entropies, and one length for each of the levels
// 0 to 3.
TEST(InitTree, TablesOfTheLevel) {
  PacketTree tree;
  ASSERT_EQ(InitTree(tree, 3), 0);
  EXPECT_EQ(tree.depth, 3);
  EXPECT_EQ(tree.highestNode, 14);
  EXPECT_GE(tree.entropies.size(), 15u);
  EXPECT_GE(tree.levelLengths.size(), 4u);
  EXPECT_EQ(tree.Analysis().first.length, 1);
  // A level out of range reports the same code as a failed allocation.
  EXPECT_EQ(InitTree(tree, 31), -20001);
  EXPECT_EQ(InitTree(tree, -1), -20001);
  TerminalList list;
  ASSERT_EQ(InitTerminalList(list, 2), 0);
  EXPECT_EQ(list.count, 4);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list.nodes[i], 3 + i);
    EXPECT_EQ(list.counts[i], 0);
  }
  EXPECT_EQ(InitTerminalList(list, 40), -20001);
  // Each call restarts the allocation count. InitTree makes six allocations and InitTerminalList
  // two, so a later n is never reached and the call succeeds.
  for (int64_t n = 1; n <= 8; ++n) {
    testing::FailAllocationAt(n);
    EXPECT_EQ(InitTree(tree, 2), n <= 6 ? -20001 : 0) << n;
    testing::FailAllocationAt(n);
    EXPECT_EQ(InitTerminalList(list, 2), n <= 2 ? -20001 : 0) << n;
  }
  // The failure armed for the eighth allocation is still pending here and would hit a later test.
  testing::FailAllocationAt(0);
}

// The table beyond the decomposition's nodes: grown slots read as the all-ones NaN, computed entries
// (set in any order) keep their values, and a shrink forgets everything above the new end, the
// decomposition's own entries included, so that the next growth reads as unset again.
TEST(EntropyTable, GrowSetShrinkAndGrowAgain) {
  const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  // Both patterns are NaNs, which compare unequal even to themselves, so the test compares bits to
  // tell an entry left by Init from a grown slot.
  const uint64_t quiet = 0x7FF8000000000000, unset = ~uint64_t{0};
  EntropyTable t;
  ASSERT_TRUE(t.Init(3));
  t.Dense(1) = 1.5;
  EXPECT_EQ(bits(t.Get(0)), quiet);
  t.Resize(1001);
  // A new entry beyond the initial three needs room reserved before Set.
  for (int32_t n : {998, 900, 4, 1000}) {
    ASSERT_TRUE(t.ReserveTwo());
    t.Set(n, n);
  }
  t.Set(900, -2);  // an entry already set takes no new place
  t.Set(2, 7);
  EXPECT_EQ(t.size(), 1001u);
  const struct {
    int32_t node;
    uint64_t value;
  } grown[] = {{1, bits(1.5)},  {2, bits(7)},     {3, unset},   {4, bits(4)},      {899, unset},
               {900, bits(-2)}, {998, bits(998)}, {999, unset}, {1000, bits(1000)}};
  for (const auto& c : grown) EXPECT_EQ(bits(t.Get(c.node)), c.value) << c.node;
  // Cutting to 999 drops only node 1000; cutting to 2 goes below the initial three, so node 2 must
  // later read as unset, not as 7. Node 1 stays below every cut and keeps its value.
  t.Resize(999);
  t.Resize(2);
  t.Resize(1001);
  for (int32_t n : {2, 4, 900, 998, 1000}) EXPECT_EQ(bits(t.Get(n)), unset) << n;
  EXPECT_EQ(bits(t.Get(1)), bits(1.5));
}

// With squares 9 and 16 and p = 3.5, one value exceeds the threshold. kSure then gives 3.5^2 * 1 +
// (2 * 1 - 2) + 9 = 21.25. kUserValue returns p itself.
TEST(NodeEntropy, OfThreeMinusFour) {
  const double s[] = {3, -4};
  struct Case {
    int32_t type;
    double p, expected;
  };
  const Case cases[] = {{kShannon, 0, -(9 * std::log(9.0) + 16 * std::log(16.0))},
                        {kLogEnergy, 0, std::log(9.0) + std::log(16.0)},
                        {kThreshold, 3.5, 1},
                        {kSure, 3.5, 21.25},
                        {kNorm, 1.5, std::pow(3.0, 1.5) + std::pow(4.0, 1.5)},
                        {kUserValue, -2.5, -2.5}};
  for (const Case& c : cases) {
    double e = 0;
    ASSERT_EQ(NodeEntropy(s, 2, c.type, c.p, e), 0);
    EXPECT_DOUBLE_EQ(e, c.expected) << c.type;
  }
  double e = 0;
  ASSERT_EQ(NodeEntropy(s, 2, kShannon, 0, e), 0);
  EXPECT_NEAR(e, -64.13644, 1e-5);
  ASSERT_EQ(NodeEntropy(s, 2, kLogEnergy, 0, e), 0);
  EXPECT_NEAR(e, 4.96981, 1e-5);
  ASSERT_EQ(NodeEntropy(s, 2, kNorm, 1.5, e), 0);
  EXPECT_NEAR(e, 13.19615, 1e-5);
  // Empty sequences give 0, zeros are left out of the logarithms, a NaN square counts in neither part.
  for (int32_t type = 0; type <= 4; ++type) {
    ASSERT_EQ(NodeEntropy(s, 0, type, 2, e), 0);
    EXPECT_EQ(e, 0) << type;
  }
  const double z[] = {0, 0, 2};
  ASSERT_EQ(NodeEntropy(z, 3, kLogEnergy, 0, e), 0);
  EXPECT_DOUBLE_EQ(e, std::log(4.0));
  // Only 5 exceeds p = 2 and adds 4, while 1 adds its square. The count term is 2 * 1 - 3 = -1,
  // with the NaN still among the three values, so the total is 4.
  const double withNaN[] = {NAN, 1, 5};
  ASSERT_EQ(NodeEntropy(withNaN, 3, kSure, 2, e), 0);
  EXPECT_DOUBLE_EQ(e, 4 * 1 + (2 - 3) + 1);
  // The 7 shows that a refused type leaves the output untouched.
  e = 7;
  EXPECT_EQ(NodeEntropy(s, 2, 6, 1, e), -20061);
  EXPECT_EQ(NodeEntropy(s, 2, -1, 1, e), -20061);
  EXPECT_EQ(e, 7);
}

// The worked sequence: filters of length 4, mode 0, 8 values to level 2, then join, split and
// reconstruction, with the tree strings, depths and highest nodes they give.
TEST(TreeString, WorkedSequence) {
  HostBank bank(test::Db2());
  Packet p;
  EXPECT_EQ(p.Tree(), (std::vector<int32_t>{0}));
  double e = 0;
  EXPECT_EQ(p.Entropy(0, 1, e), -42219);  // highest node 0
  ASSERT_EQ(p.Entropy(0, 0, e), 0);
  EXPECT_TRUE(std::isnan(e));

  const std::vector<double> x = test::TestSignal(8);
  ASSERT_EQ(p.Decompose(x, 2, bank), 0);
  EXPECT_EQ(p.Tree(), (std::vector<int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(p.Entropy(0, 6, e), 0);
  EXPECT_EQ(p.Entropy(0, 7, e), -42219);

  // Address (1, 1) is node 2. Its children 5 and 6 were the last entries of the entropy table, so
  // the join cuts the table back to node 4.
  ASSERT_EQ(p.Join(1, 1), 0);
  EXPECT_EQ(p.Tree(), (std::vector<int32_t>{3, 4, 2}));
  EXPECT_EQ(p.Read(1, 1).size(), 5u);
  EXPECT_EQ(p.Entropy(0, 5, e), -42219);  // highest node 4
  EXPECT_EQ(p.Entropy(0, 4, e), 0);

  // Node 3 holds 4 values, and filters of length 4 give each child (4 + 3) / 2 = 3, rounded down.
  ASSERT_EQ(p.Split(2, 0), 0);
  EXPECT_EQ(p.Tree(), (std::vector<int32_t>{7, 8, 4, 2}));
  EXPECT_EQ(p.Read(3, 0).size(), 3u);
  EXPECT_EQ(p.Read(3, 1).size(), 3u);
  // The join forgot these entries; the split grew the table over them to reach nodes 7 and 8
  // without computing them.
  for (int32_t node : {5, 6}) {
    ASSERT_EQ(p.Entropy(0, node, e), 0);
    EXPECT_EQ(std::bit_cast<uint64_t>(e), ~uint64_t{0}) << node;
  }
  EXPECT_EQ(p.Entropy(0, 9, e), -42219);  // highest node 8

  std::vector<double> out;
  ASSERT_EQ(p.Reconstruct(out), 0);
  EXPECT_EQ(p.Tree(), (std::vector<int32_t>{0}));
  // Merging node 3 removes 7 and 8 from the end of the table and leaves 6 as the highest node. The
  // later merges remove children below 6, so nothing more is cut.
  EXPECT_EQ(p.Entropy(0, 6, e), 0);  // only the merge of node 3 shortened the table
  EXPECT_EQ(p.Entropy(0, 7, e), -42219);
  ASSERT_EQ(out.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(out[i], x[i], 1e-12) << i;
}

// One object is decomposed again at each level, so no terminal node of the previous tree may
// remain. Level 2, for example, lists 3 to 6.
TEST(TreeString, FullLevelsListNodesInOrder) {
  HostBank bank(test::Bank("haar"));
  Packet p;
  for (int32_t a = 0; a <= 6; ++a) {
    ASSERT_EQ(p.Decompose(test::TestSignal(100), a, bank), 0);
    std::vector<int32_t> expected;
    for (int32_t n = (1 << a) - 1; n <= (1 << (a + 1)) - 2; ++n) expected.push_back(n);
    EXPECT_EQ(p.Tree(), expected) << a;
  }
}

TEST(TreeString, FailuresEmptyTheOutput) {
  test::Array1D out({1, 2, 3});
  EXPECT_EQ(WvkWPacketReadTreeStrH(0, out.handle), -42226);
  EXPECT_EQ(out.size(), 0);
  Packet p;
  test::ExpectEveryResizeFailureReported([&] {
    // A fresh, filled array for each call makes the emptying visible; one emptied by an earlier
    // failure would pass the check regardless.
    test::Array1D o({1, 2, 3});
    const int32_t code = WvkWPacketReadTreeStrH(p.ref, o.handle);
    if (code != 0) { EXPECT_EQ(o.size(), 0); }
    return code;
  });
}

}  // namespace
}  // namespace wvk
