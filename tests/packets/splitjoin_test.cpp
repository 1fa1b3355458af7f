// Split and join: the worked cases, their failures, seeded random walks against a pair-by-pair model
// with every tree invariant checked after each step, and the failure sweeps.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "packets/packet.h"
#include "packets/packet_model.h"
#include "packets/packet_testing.h"
#include "packets/registry.h"

namespace wvk {
namespace {

using test::HostBank;
using test::Packet;
using test::PacketModel;
using test::Worked;

TEST(Join, WorkedCases) {
  {
    Worked w;
    ASSERT_EQ(w.p.Join(1, 1), 0);
    EXPECT_EQ(w.p.Tree(), (std::vector<int32_t>{3, 4, 2}));
    EXPECT_EQ(w.p.Read(1, 1).size(), 5u);
    double e = 0;
    EXPECT_EQ(w.p.Entropy(0, 4, e), 0);
    EXPECT_EQ(w.p.Entropy(0, 5, e), -42219);
    EXPECT_EQ(w.p.Join(2, 1), -42220);  // node 4 is terminal
    EXPECT_EQ(w.p.Join(1, 1), -42220);
  }
  {
    Worked w;
    ASSERT_EQ(w.p.Join(0, 0), 0);
    EXPECT_EQ(w.p.Tree(), (std::vector<int32_t>{0}));
    const std::vector<double> root = w.p.Read(0, 0);
    ASSERT_EQ(root.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(root[i], w.x[i], 1e-12) << i;
    double e = 0;
    EXPECT_EQ(w.p.Entropy(0, 1, e), -42219);  // highest node 0
    EXPECT_EQ(w.p.Join(0, 0), -42220);
  }
  {
    // Node 1 then node 2 keeps entries 3 and 4; node 2 first cuts the table to node 2.
    Worked w;
    const double e3 = w.p.Entropy(3), e4 = w.p.Entropy(4);
    ASSERT_EQ(w.p.Join(1, 0), 0);
    ASSERT_EQ(w.p.Join(1, 1), 0);
    EXPECT_EQ(w.p.Tree(), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(test::SameBits(w.p.Entropy(3), e3));
    EXPECT_TRUE(test::SameBits(w.p.Entropy(4), e4));
    double e = 0;
    EXPECT_EQ(w.p.Entropy(0, 5, e), -42219);
    Worked v;
    ASSERT_EQ(v.p.Join(1, 1), 0);
    ASSERT_EQ(v.p.Join(1, 0), 0);
    EXPECT_EQ(v.p.Entropy(0, 2, e), 0);
    EXPECT_EQ(v.p.Entropy(0, 3, e), -42219);
  }
}

TEST(Join, RefusalsLeaveTheTree) {
  Worked w;
  ASSERT_EQ(w.p.Join(1, 1), 0);
  ASSERT_EQ(w.p.Split(2, 0), 0);  // [7, 8, 4, 2], depth 3
  const auto tree = w.p.Tree();
  const auto values = w.p.Terminals();
  struct Case {
    int32_t level, index, code;
  };
  // Terminal: {3, 0} node 7, {3, 1} node 8, {2, 1} node 4, {1, 1} node 2 and {2, 5} node 8 again.
  // Below terminal node 2: {2, 2} node 5, {2, 3} node 6, {-1, 6} node 5, {1, 5} node 6.
  const Case cases[] = {
      {3, 0, -42220},         {3, 1, -42220}, {2, 1, -42220}, {1, 1, -42220},  {2, 5, -42220},  {0, -1, -42219},
      {-5, -7, -42219},       {3, 5, -42219}, {4, 0, -42219}, {31, 0, -42219}, {40, 3, -42219}, {1000, 0, -42219},
      {INT32_MAX, 0, -42219}, {2, 2, -42221}, {2, 3, -42221}, {-1, 6, -42221}, {1, 5, -42221},  {0, INT32_MAX, -42221},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(w.p.Join(c.level, c.index), c.code) << c.level << " " << c.index;
    EXPECT_EQ(w.p.Tree(), tree);
    EXPECT_EQ(w.p.Terminals(), values);
  }
  NodeAddress* none = nullptr;
  EXPECT_EQ(WvkWPacketJoin1DH(w.p.ref, none), -42219);
  Packet fresh;
  EXPECT_EQ(fresh.Join(0, 0), -42220);
}

TEST(Split, WorkedCasesAndRefusals) {
  Worked w;
  ASSERT_EQ(w.p.Join(1, 1), 0);
  ASSERT_EQ(w.p.Split(2, 0), 0);
  EXPECT_EQ(w.p.Tree(), (std::vector<int32_t>{7, 8, 4, 2}));
  EXPECT_EQ(w.p.Read(3, 0).size(), 3u);
  double e = 0;
  ASSERT_EQ(w.p.Entropy(0, 8, e), 0);
  EXPECT_FALSE(std::isnan(e));
  EXPECT_EQ(w.p.Entropy(0, 9, e), -42219);

  Worked v;
  const auto tree = v.p.Tree();
  const auto values = v.p.Terminals();
  struct Case {
    int32_t level, index, code;
  };
  const Case cases[] = {{1, 0, -42221},  {0, 0, -42221},  {0, -1, -42219},        {3, 0, -42221}, {-3, -1, -42219},
                        {31, 0, -42219}, {40, 1, -42219}, {INT32_MAX, 0, -42219}, {2, 4, -42221}};
  for (const Case& c : cases) {
    EXPECT_EQ(v.p.Split(c.level, c.index), c.code) << c.level << " " << c.index;
    EXPECT_EQ(v.p.Tree(), tree);
    EXPECT_EQ(v.p.Terminals(), values);
  }
  Packet fresh;
  EXPECT_EQ(fresh.Split(0, 0), -42201);
  EXPECT_EQ(fresh.Tree(), (std::vector<int32_t>{0}));
}

// A split whose entropy table and coefficients would outgrow the memory budget is refused before it
// allocates, and nothing changes. The worked tree (db2, 8 samples, depth 2) holds 16 coefficients, 4 a
// node; a child of a node of 4 values holds 3.
TEST(Split, MemoryBudgetOfTheEntropyTable) {
  Worked w;
  PacketObject* object = FindReference(w.p.ref);
  ASSERT_NE(object, nullptr);
  const auto values = w.p.Terminals();
  // Node 3: entropy entries 0 .. 8, its two children, and the array grown from 16 values by half again.
  const int64_t first = 8 * (9 + 2 * 3 + 24);
  testing::FailAllocationAt(0);  // counts from here
  EXPECT_EQ(SplitNode(object->tree, object->terminals, 2, 0, first - 1), -20001);
  EXPECT_EQ(testing::AllocationCount(), 0);  // refused before any allocation
  EXPECT_EQ(w.p.Terminals(), values);
  EXPECT_EQ(w.p.Tree(), (std::vector<int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(SplitNode(object->tree, object->terminals, 2, 0, first), 0);
  EXPECT_EQ(w.p.Tree(), (std::vector<int32_t>{7, 8, 4, 5, 6}));
  // Node 4: the 20 values after it fit the grown array of 24, so only the entropy table (entries 0 .. 10)
  // and the two children count.
  const int64_t second = 8 * (11 + 2 * 3);
  EXPECT_EQ(SplitNode(object->tree, object->terminals, 2, 1, second - 1), -20001);
  EXPECT_EQ(w.p.Tree(), (std::vector<int32_t>{7, 8, 4, 5, 6}));
  EXPECT_EQ(SplitNode(object->tree, object->terminals, 2, 1, second), 0);
  EXPECT_EQ(w.p.Tree(), (std::vector<int32_t>{7, 8, 9, 10, 5, 6}));
}

TEST(Split, ThenJoinGivesTheNodeBack) {
  for (const int32_t mode : {0, 1, 2, 5}) {
    HostBank bank(test::Bank("db3"));
    Packet p;
    ASSERT_EQ(p.Decompose(test::TestSignal(48), 2, bank, mode), 0);
    const auto before = p.Read(2, 1);
    ASSERT_EQ(p.Split(2, 1), 0);
    if (mode == 2) {
      EXPECT_EQ(p.Read(3, 2).size(), before.size() / 2);  // 12 values: halves, like a decomposition
    }
    ASSERT_EQ(p.Join(2, 1), 0);
    EXPECT_EQ(p.Tree(), (std::vector<int32_t>{3, 4, 5, 6}));
    const auto after = p.Read(2, 1);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i], before[i], 1e-12) << mode << " " << i;
  }
}

// Checks the library's object against the model and against the invariants of a tree.
void ExpectSame(const Packet& p, const PacketModel& m) {
  EXPECT_EQ(p.Tree(), m.nodes);
  EXPECT_EQ(p.Terminals(), m.values);
  PacketObject* object = FindReference(p.ref);
  ASSERT_NE(object, nullptr);
  const PacketTree& tree = object->tree;
  const TerminalList& list = object->terminals;
  EXPECT_EQ(tree.depth, TreeDepth(list));
  EXPECT_EQ(tree.depth, m.depth);
  EXPECT_EQ(tree.highestNode, m.Highest());
  int64_t total = 0;
  for (int32_t i = 0; i < list.count; ++i) {
    EXPECT_GE(list.nodes[i], 0);
    EXPECT_EQ(list.counts[i], tree.levelLengths[static_cast<std::size_t>(NodeLevel(list.nodes[i]))]);
    total += list.counts[i];
  }
  EXPECT_EQ(total, tree.total);
  for (int32_t j = 0; j <= tree.depth; ++j) EXPECT_EQ(tree.levelLengths[static_cast<std::size_t>(j)], m.lengths[j]);
  for (int32_t n = 0; n <= m.Highest(); ++n) EXPECT_TRUE(test::SameBits(p.Entropy(n), m.entropies[n])) << n;
}

struct WalkCase {
  const char* bank;
  int32_t mode, n, level, type;
  double p;
};

// Random splits, joins, reads and writes agree with the model step by step and still reconstruct.
TEST(RandomWalk, AgreesWithThePairByPairModel) {
  const WalkCase cases[] = {{"db2", 0, 40, 2, 0, 0},   {"db4", 1, 57, 3, 1, 0.5},  {"haar", 2, 64, 3, 2, 1.5},
                            {"db3", 2, 48, 2, 3, 1.2}, {"cdf9/7", 5, 70, 2, 4, 0}, {"db2", 6, 33, 1, 5, 2.5}};
  for (const WalkCase& wc : cases) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(::testing::Message() << wc.bank << " mode " << wc.mode << " seed " << seed);
      const auto& b = test::Bank(wc.bank);
      HostBank bank(b);
      PacketModel m;
      m.fA = b.fA, m.fB = b.fB, m.gA = b.gA, m.gB = b.gB, m.mode = wc.mode, m.type = wc.type, m.p = wc.p;
      const std::vector<double> x = test::TestSignal(wc.n, seed);
      Packet p;
      ASSERT_EQ(p.Decompose(x, wc.level, bank, wc.mode, wc.type, wc.p), 0);
      ASSERT_EQ(m.Decompose(x, wc.level), 0);
      ExpectSame(p, m);
      std::mt19937 rng(seed);
      bool wrote = false;
      for (int step = 0; step < 40 && !::testing::Test::HasFailure(); ++step) {
        const int op = static_cast<int>(rng() % 4);
        const int32_t t = m.nodes[rng() % m.nodes.size()];
        const int32_t level = PacketModel::Level(t), index = t - (1 << level) + 1;
        if (op == 0 && level < 5) {
          ASSERT_EQ(p.Split(level, index), m.Split(t)) << "split " << t;
        } else if (op == 1 && t > 0) {
          // Join an ancestor of a terminal node.
          int32_t a = t;
          for (uint32_t up = 1 + rng() % 3; up > 0 && a > 0; --up) a = (a - 1) / 2;
          const int32_t al = PacketModel::Level(a);
          ASSERT_EQ(p.Join(al, a - (1 << al) + 1), m.Join(al, a)) << "join " << a;
        } else if (op == 2) {
          std::vector<double> v = p.Read(level, index);
          for (double& y : v) y = y * 0.5 + 1;
          ASSERT_EQ(p.Write(level, index, v), 0);
          m.values[static_cast<std::size_t>(m.Find(t))] = v;
          wrote = true;
        } else {
          // A node that is not terminal is refused by read and write alike.
          std::vector<double> v;
          const int32_t q = 2 * t + 1;
          if (q < (1 << 20)) {
            const int32_t ql = PacketModel::Level(q);
            EXPECT_EQ(p.Read(ql, q - (1 << ql) + 1, v), -42221);
          }
        }
        ExpectSame(p, m);
      }
      std::vector<double> out;
      if (m.nodes.size() == 1) {
        EXPECT_EQ(p.Reconstruct(out), -42220);
        continue;
      }
      ASSERT_EQ(m.Join(0, 0), 0);
      ASSERT_EQ(p.Reconstruct(out), 0);
      EXPECT_EQ(out, m.values[0]);
      ExpectSame(p, m);
      if (!wrote) {
        ASSERT_EQ(out.size(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(out[i], x[i], 1e-12 * test::MaxAbs(x)) << i;
      }
    }
  }
}

// A synthesis that cannot run (filters much longer than the bands) fails and changes nothing.
TEST(Join, SynthesisFailureLeavesTheTree) {
  const auto& db2 = test::Bank("db2");
  const std::vector<double> longer(9, 0.1);
  HostBank bank(db2.fA, db2.fB, longer, longer);
  Packet p;
  ASSERT_EQ(p.Decompose(test::TestSignal(8), 3, bank), 0);  // level lengths 8, 5, 4, 3
  ASSERT_EQ(p.Join(2, 0), -20008);                          // pairs of 3 values, L' = 8
  EXPECT_EQ(p.Tree(), (std::vector<int32_t>{7, 8, 9, 10, 11, 12, 13, 14}));
  std::vector<double> out;
  EXPECT_EQ(p.Reconstruct(out), -20008);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(p.Tree().size(), 8u);
}

// A synthesis pair with a larger L' than the analysis pair gives fewer values than the parent has; the
// rest of the parent is zeros.
TEST(Join, ShortSynthesisFillsZeros) {
  const auto& db2 = test::Bank("db2");
  HostBank bank(db2.fA, db2.fB, {0.1, 0.2, 0.3, 0.3, 0.2, 0.1}, {0.1, -0.2, 0.3, -0.3, 0.2, -0.1});  // L' = 5
  Packet p;
  ASSERT_EQ(p.Decompose(test::TestSignal(8), 1, bank), 0);  // 5 values per child; 2 * 5 - 5 + 1 = 6 < 8
  std::vector<double> out;
  ASSERT_EQ(p.Reconstruct(out), 0);
  ASSERT_EQ(out.size(), 8u);
  EXPECT_NE(out[5], 0);
  EXPECT_EQ(out[6], 0);
  EXPECT_EQ(out[7], 0);
}

// Makes allocation 1, 2, ... of `call` fail in turn after a fresh `setup`, until the call succeeds;
// every failure must be -20001 with the object as `setup` left it.
void SweepUntilSuccess(const Packet& p, const std::function<void()>& setup, const std::function<int32_t()>& call) {
  for (int64_t k = 1;; ++k) {
    setup();
    const auto tree = p.Tree();
    const auto values = p.Terminals();
    testing::FailAllocationAt(k);
    const int32_t code = call();
    testing::FailAllocationAt(0);
    if (code == 0) {
      EXPECT_GT(k, 1);
      return;
    }
    ASSERT_EQ(code, -20001) << "allocation " << k;
    EXPECT_EQ(p.Tree(), tree) << "allocation " << k;
    EXPECT_EQ(p.Terminals(), values) << "allocation " << k;
  }
}

// A reconstruction whose last merge writes the host's block alone leaves the root as its two children;
// whatever then reads the root sees the bits of a root joined in place (Join(0, 0), no host block).
TEST(Reconstruction, RootLeftAsItsChildrenHasTheJoinedBits) {
  struct Case {
    const char* bank;
    int32_t n, level, mode;
    std::vector<std::pair<int32_t, int32_t>> joins;  // before the reconstruction
    bool deferred;
  };
  const Case cases[] = {
      {"db2", 37, 1, 0, {}, true},        {"db3", 40, 3, 2, {}, true},
      {"db4", 33, 2, 1, {}, true},        {"db2", 64, 3, 2, {{1, 0}, {1, 1}}, true},
      {"db3", 41, 3, 0, {{1, 1}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bank << " n " << c.n << " level " << c.level << " mode " << c.mode);
    HostBank bank(test::Bank(c.bank));
    const std::vector<double> x = test::TestSignal(c.n);
    Packet p, q;
    ASSERT_EQ(p.Decompose(x, c.level, bank, c.mode), 0);
    ASSERT_EQ(q.Decompose(x, c.level, bank, c.mode), 0);
    for (const auto& [level, index] : c.joins) {
      ASSERT_EQ(p.Join(level, index), 0);
      ASSERT_EQ(q.Join(level, index), 0);
    }
    std::vector<double> out;
    ASSERT_EQ(p.Reconstruct(out), 0);
    EXPECT_EQ(FindReference(p.ref)->tree.deferredHalf > 0, c.deferred);
    ASSERT_EQ(q.Join(0, 0), 0);
    const std::vector<double> joined = q.Read(0, 0);
    ASSERT_EQ(out.size(), joined.size());
    EXPECT_EQ(std::memcmp(out.data(), joined.data(), 8 * out.size()), 0);
    EXPECT_EQ(p.Tree(), (std::vector<int32_t>{0}));
    EXPECT_EQ(p.Join(0, 0), -42220);
    std::vector<double> again;
    EXPECT_EQ(p.Reconstruct(again), -42220);
    // A split reads the formed root: the children of the joined root, bit for bit.
    ASSERT_EQ(p.Split(0, 0), 0);
    ASSERT_EQ(q.Split(0, 0), 0);
    EXPECT_EQ(p.Terminals(), q.Terminals());
    // Reading and writing the root form it first as well.
    ASSERT_EQ(p.Reconstruct(out), 0);
    ASSERT_EQ(q.Join(0, 0), 0);
    EXPECT_EQ(p.Read(0, 0), q.Read(0, 0));
    ASSERT_EQ(p.Split(0, 0), 0);
    ASSERT_EQ(p.Reconstruct(out), 0);
    const std::vector<double> written(out.size(), 0.25);
    ASSERT_EQ(p.Write(0, 0, written), 0);
    EXPECT_EQ(p.Read(0, 0), written);
  }
}

TEST(SplitJoin, EveryAllocationFailureLeavesTheObject) {
  HostBank bank(test::Bank("db2"));
  const std::vector<double> x = test::TestSignal(30);
  Packet p;
  auto setup = [&] {
    ASSERT_EQ(p.Decompose(x, 3, bank), 0);
    ASSERT_EQ(p.Join(2, 1), 0);
  };
  SweepUntilSuccess(p, setup, [&] { return p.Join(1, 0); });
  SweepUntilSuccess(p, setup, [&] { return p.Join(0, 0); });
  SweepUntilSuccess(p, setup, [&] { return p.Split(2, 1); });
  SweepUntilSuccess(p, setup, [&] { return p.Split(3, 0); });
  std::vector<double> out;
  SweepUntilSuccess(p, setup, [&] { return p.Reconstruct(out); });
  // Forming a root that a reconstruction left as its children: a failure keeps the children.
  for (const bool split : {false, true}) {
    for (int64_t k = 1;; ++k) {
      setup();
      ASSERT_EQ(p.Reconstruct(out), 0);
      ASSERT_GT(FindReference(p.ref)->tree.deferredHalf, 0);
      std::vector<double> root;
      testing::FailAllocationAt(k);
      const int32_t code = split ? p.Split(0, 0) : p.Read(0, 0, root);
      testing::FailAllocationAt(0);
      if (code == 0) {
        EXPECT_GT(k, 1);
        if (!split) { EXPECT_EQ(root, out); }
        break;
      }
      ASSERT_EQ(code, -20001) << "allocation " << k;
      EXPECT_EQ(p.Tree(), (std::vector<int32_t>{0}));
      EXPECT_EQ(p.Read(0, 0), out) << "allocation " << k;
    }
  }
}

}  // namespace
}  // namespace wvk
