// Full packet decompositions: level lengths, entropies, perfect reconstruction over filter pairs, modes,
// lengths and levels, pywt.WaveletPacket as a peer, and the decomposition's failures in order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "packets/entropy.h"
#include "packets/packet.h"
#include "packets/packet_testing.h"
#include "packets/pywt_packets_golden.h"

namespace wvk {
namespace {

using test::HostBank;
using test::Packet;

TEST(Decomposition, LevelLengthsOfTheWorkedCases) {
  HostBank bank(test::Db2());
  struct Case {
    int32_t n, mode;
    std::vector<int32_t> lengths;
  };
  const Case cases[] = {{8, 0, {8, 5, 4}}, {8, 2, {8, 4, 2}}, {6, 2, {6, 3, 3}}, {7, 2, {7, 5, 4}}};
  for (const Case& c : cases) {
    Packet p;
    ASSERT_EQ(p.Decompose(test::TestSignal(c.n), 2, bank, c.mode), 0);
    EXPECT_EQ(p.Tree(), (std::vector<int32_t>{3, 4, 5, 6}));
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(p.Read(2, i).size(), std::size_t(c.lengths[2])) << c.n;
    // The internal nodes' lengths show once they are joined back.
    ASSERT_EQ(p.Join(1, 0), 0);
    EXPECT_EQ(p.Read(1, 0).size(), std::size_t(c.lengths[1]));
    ASSERT_EQ(p.Join(0, 0), 0);
    EXPECT_EQ(p.Read(0, 0).size(), std::size_t(c.lengths[0]));
  }
}

TEST(Decomposition, LevelZeroKeepsTheSignal) {
  HostBank bank(test::Db2());
  Packet p;
  const std::vector<double> x = test::TestSignal(11);
  ASSERT_EQ(p.Decompose(x, 0, bank, 0, kNorm, 1.5), 0);
  EXPECT_EQ(p.Tree(), (std::vector<int32_t>{0}));
  EXPECT_EQ(p.Read(0, 0), x);
  double e = 0, expected = 0;
  ASSERT_EQ(NodeEntropy(x.data(), 11, kNorm, 1.5, expected), 0);
  ASSERT_EQ(p.Entropy(0, 0, e), 0);
  EXPECT_TRUE(test::SameBits(e, expected));
  EXPECT_EQ(p.Entropy(0, 1, e), -42219);
  std::vector<double> out;
  EXPECT_EQ(p.Reconstruct(out), -42220);
  EXPECT_TRUE(out.empty());
}

// Every node's entropy is that of its values, for each measure.
TEST(Decomposition, EntropiesOfEveryNode) {
  HostBank bank(test::Bank("db3"));
  const std::vector<double> x = test::TestSignal(40, 3);
  const double params[] = {0, 0.8, 0.8, 1.7, 0, -3};
  for (int32_t type = 0; type <= 5; ++type) {
    Packet p;
    ASSERT_EQ(p.Decompose(x, 3, bank, 1, type, params[type]), 0);
    for (int32_t node = 7; node <= 14; ++node) {
      const std::vector<double> v = p.Read(0, node);
      double expected = 0;
      ASSERT_EQ(NodeEntropy(v.data(), static_cast<int32_t>(v.size()), type, params[type], expected), 0);
      EXPECT_TRUE(test::SameBits(p.Entropy(node), expected)) << type << " " << node;
    }
    for (int32_t node = 0; node <= 6; ++node) EXPECT_FALSE(std::isnan(p.Entropy(node))) << type << " " << node;
  }
}

struct PairCase {
  const char* name;
  std::vector<double> fA, fB, gA, gB;
};

std::vector<PairCase> Pairs() {
  std::vector<PairCase> pairs;
  for (const char* name : {"haar", "db2", "db4", "db7", "cdf9/7"}) {
    const auto& b = test::Bank(name);
    pairs.push_back({name, b.fA, b.fB, b.gA, b.gB});
  }
  // (pywt's own bior4.4 table is rounded to about 12 digits; cdf9/7 is the same pair in full precision.)
  // LeGall 5/3 with filters of different lengths.
  pairs.push_back({"legall",
                   {-0.125, 0.25, 0.75, 0.25, -0.125},
                   {-0.5, 1, -0.5},
                   {0.5, 1, 0.5},
                   {-0.125, -0.25, 0.75, -0.25, -0.125}});
  return pairs;
}

int32_t ExtensionLengthOf(const PairCase& pc) {
  const auto a = static_cast<int32_t>(pc.fA.size()), b = static_cast<int32_t>(pc.fB.size());
  const int32_t m = std::max(a, b);
  return a == b ? a - 1 : (m % 2 ? m : m - 1);
}

// Whether some level above `level` is shorter than the linear (2) or quadratic (3) extension needs.
bool TooShort(int32_t n, int32_t level, int32_t L, int32_t mode) {
  const int32_t need = mode == 5 ? 2 : mode == 6 ? 3 : 1;
  for (int32_t j = 0, prev = n; j < level; ++j) {
    if (prev < need) return true;
    prev = mode == 2 && prev % 2 == 0 ? prev / 2 : (prev + L) / 2;
  }
  return false;
}

// Decomposition to every level 0 .. 8 and reconstruction give the signal back, for orthogonal and
// biorthogonal pairs, unequal lengths, every mode the extension serves, odd and even, short and long.
TEST(Decomposition, PerfectReconstruction) {
  for (const PairCase& pc : Pairs()) {
    HostBank bank(pc.fA, pc.fB, pc.gA, pc.gB);
    for (const int32_t mode : {0, 1, 2, 3, 5, 6}) {
      for (const int32_t n : {3, 8, 13, 64, 257, 1000}) {
        const std::vector<double> x = test::TestSignal(n, static_cast<uint32_t>(n + mode));
        const double scale = test::MaxAbs(x);
        Packet p;
        for (int32_t level = 0; level <= 8; ++level) {
          SCOPED_TRACE(::testing::Message() << pc.name << " mode " << mode << " n " << n << " level " << level);
          if (TooShort(n, level, ExtensionLengthOf(pc), mode)) {
            EXPECT_EQ(p.Decompose(x, level, bank, mode), -42201);
            continue;
          }
          ASSERT_EQ(p.Decompose(x, level, bank, mode), 0);
          // The tapered, linear and quadratic extensions extrapolate: deep levels of short signals hold
          // values far larger than the signal, and rounding scales with them.
          double bound = scale;
          if (mode == 3 || mode == 5 || mode == 6)
            for (const auto& node : p.Terminals()) bound = std::max(bound, test::MaxAbs(node));
          std::vector<double> out;
          const int32_t code = p.Reconstruct(out);
          if (level == 0) {
            EXPECT_EQ(code, -42220);
            continue;
          }
          ASSERT_EQ(code, 0);
          ASSERT_EQ(out.size(), x.size());
          double err = 0;
          for (std::size_t i = 0; i < x.size(); ++i) err = std::max(err, std::fabs(out[i] - x[i]));
          EXPECT_LT(err, 1e-12 * bound);
          EXPECT_EQ(p.Tree(), (std::vector<int32_t>{0}));
          // The output is the root's values, which the last merge writes to both in one pass.
          const std::vector<double> root = p.Read(0, 0);
          ASSERT_EQ(root.size(), out.size());
          EXPECT_EQ(std::memcmp(root.data(), out.data(), out.size() * sizeof(double)), 0);
        }
      }
    }
  }
}

// With the caller's value as entropy the first level is formed from the host's samples in place (the
// root's values are not copied): the same coefficients, bit for bit, as with an entropy that reads
// them, for every mode, signals shorter and longer than the two ends the extensions use, and levels.
TEST(Decomposition, InPlaceFirstLevelGivesTheSameBits) {
  for (const PairCase& pc : Pairs()) {
    HostBank bank(pc.fA, pc.fB, pc.gA, pc.gB);
    for (const int32_t mode : {0, 1, 2, 3, 5, 6}) {
      for (const int32_t n : {3, 13, 30, 257}) {
        const std::vector<double> x = test::TestSignal(n, static_cast<uint32_t>(3 * n + mode));
        for (const int32_t level : {1, 3}) {
          SCOPED_TRACE(::testing::Message() << pc.name << " mode " << mode << " n " << n << " level " << level);
          Packet copied, inPlace;
          const int32_t code = copied.Decompose(x, level, bank, mode, 0);
          ASSERT_EQ(inPlace.Decompose(x, level, bank, mode, 5, 2.5), code);
          if (code != 0) continue;
          EXPECT_EQ(inPlace.Entropy(0), 2.5);
          const auto want = copied.Terminals(), got = inPlace.Terminals();
          ASSERT_EQ(want.size(), got.size());
          for (std::size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(want[i].size(), got[i].size());
            for (std::size_t j = 0; j < want[i].size(); ++j) EXPECT_TRUE(test::SameBits(want[i][j], got[i][j]));
          }
        }
      }
    }
  }
}

// pywt's circular shift of a mode-2 level against ours (see make_pywt_golden.py): s = (F - 2) / 4 at
// level 1, and at level j, s + (shift of level j - 1) / 2, defined while that shift is even.
int32_t PeriodicShift(int32_t filterLength, int32_t level) {
  const int32_t s = (filterLength - 2) / 4;
  int32_t shift = s;
  for (int32_t j = 2; j <= level; ++j) {
    EXPECT_EQ(shift % 2, 0) << "no whole shift at level " << j;
    shift = s + shift / 2;
  }
  return shift;
}

TEST(Decomposition, AgreesWithPywtWaveletPacket) {
  for (const auto& g : wvk_test::PacketGoldens()) {
    SCOPED_TRACE(::testing::Message() << g.wavelet << " mode " << g.mode << " level " << g.level);
    HostBank bank(test::Bank(g.wavelet));
    Packet p;
    ASSERT_EQ(p.Decompose(g.signal, g.level, bank, g.mode), 0);
    const std::vector<std::vector<double>> nodes = p.Terminals();
    ASSERT_EQ(nodes.size(), std::size_t{1} << g.level);
    const double scale = test::MaxAbs(g.signal);
    const int32_t shift =
        g.mode == 2 ? PeriodicShift(static_cast<int32_t>(test::Bank(g.wavelet).fA.size()), g.level) : 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      ASSERT_EQ(nodes[i].size(), static_cast<std::size_t>(g.count)) << i;
      for (int32_t j = 0; j < g.count; ++j) {
        const double theirs = g.nodes[i * g.count + static_cast<std::size_t>(j)];
        const double ours = nodes[i][static_cast<std::size_t>((j + shift) % g.count)];
        EXPECT_NEAR(ours, theirs, 1e-12 * scale) << "node " << i << " value " << j;
      }
    }
  }
}

// The checks in order, each leaving the object's tree as it was.
TEST(Decomposition, FailuresInOrder) {
  HostBank bank(test::Db2());
  test::Array1D empty;
  Packet p;
  const std::vector<double> x = test::TestSignal(8);
  ASSERT_EQ(p.Decompose(x, 2, bank), 0);
  ASSERT_EQ(p.Join(1, 1), 0);
  const std::vector<int32_t> tree = p.Tree();
  const auto values = p.Terminals();

  test::Array1D signal(x), none;
  FilterPair s = bank.synthesis(), a = bank.analysis(), noFilters{none.handle, bank.fB.handle};
  struct Case {
    const char* what;
    uint32_t ref;
    Float64ArrayHandle x;
    int32_t level, type;
    double p;
    FilterPair *syn, *ana;
    int32_t code;
  };
  const Case cases[] = {
      {"empty signal", 0, none.handle, -1, 9, NAN, nullptr, nullptr, -42201},
      {"null signal", 0, nullptr, -1, 9, NAN, nullptr, nullptr, -42201},
      {"negative level", 0, signal.handle, -1, 9, NAN, nullptr, nullptr, -42212},
      {"reference 0", 0, signal.handle, 2, 9, NAN, nullptr, nullptr, -42226},
      {"made-up reference", p.ref ^ 0x5a5a5a5au, signal.handle, 2, 9, NAN, nullptr, nullptr, -42226},
      {"no filter pairs", p.ref, signal.handle, 2, 9, NAN, nullptr, nullptr, -42218},
      {"empty analysis filter", p.ref, signal.handle, 2, 9, NAN, &s, &noFilters, -42218},
      {"empty synthesis filter", p.ref, signal.handle, 2, 9, NAN, &noFilters, &a, -42218},
      {"threshold p = 0", p.ref, signal.handle, 2, 1, 0, &s, &a, -42224},
      {"sure p < 0", p.ref, signal.handle, 2, 2, -1, &s, &a, -42224},
      {"norm p = 0.5", p.ref, signal.handle, 2, 3, 0.5, &s, &a, -42224},
      {"type 6", p.ref, signal.handle, 2, 6, 1, &s, &a, -20061},
      {"type -1", p.ref, signal.handle, 2, -1, 1, &s, &a, -20061},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WvkWPacketDecomposition1DH(c.ref, c.x, c.level, 0, c.type, c.p, c.syn, c.ana), c.code) << c.what;
    EXPECT_EQ(p.Tree(), tree) << c.what;
    EXPECT_EQ(p.Terminals(), values) << c.what;
  }
  // A NaN parameter passes the range tests.
  for (int32_t type = 0; type <= 5; ++type) EXPECT_EQ(p.Decompose(x, 1, bank, 0, type, NAN), 0) << type;
}

// Failures past the checks leave the state of a new object: root only, no values.
TEST(Decomposition, LaterFailuresLeaveANewObject) {
  HostBank bank(test::Db2());
  const std::vector<double> x = test::TestSignal(8);
  struct Case {
    int32_t level, mode, code;
  };
  const Case cases[] = {{1, 4, -42204},  {2, 7, -42204},    {1, -1, -42204},       {31, 0, -20001},
                        {40, 0, -20001}, {1000, 0, -20001}, {INT32_MAX, 0, -20001}};
  for (const Case& c : cases) {
    Packet p;
    ASSERT_EQ(p.Decompose(x, 2, bank), 0);
    EXPECT_EQ(p.Decompose(x, c.level, bank, c.mode), c.code) << c.level << " " << c.mode;
    EXPECT_EQ(p.Tree(), (std::vector<int32_t>{0}));
    EXPECT_TRUE(p.Read(0, 0).empty());
    EXPECT_EQ(p.Split(0, 0), -42201);
    ASSERT_EQ(p.Decompose(x, 2, bank), 0);  // and usable again
  }
  // Level 30 of filters of length 4 keeps 3 values per node: 3 x 2^30 values have no int32 count.
  {
    Packet p;
    EXPECT_EQ(p.Decompose(x, 30, bank), -20001);
    EXPECT_EQ(p.Tree(), (std::vector<int32_t>{0}));
  }
  // Mode 4 needs no extension with one-tap filters; level 0 runs no analysis at all.
  HostBank oneTap({1.0}, {2.0}, {1.0}, {0.5});
  Packet p;
  EXPECT_EQ(p.Decompose(x, 1, oneTap, 4), 0);
  EXPECT_EQ(p.Decompose(x, 0, bank, 7), 0);
  EXPECT_EQ(p.Split(0, 0), -42204);
}

// Tables larger than the memory budget are refused before anything is allocated for them.
TEST(DecomposePacket, MemoryBudget) {
  const std::vector<double> x = test::TestSignal(64);
  const auto& b = test::Db2();
  const FilterPairView pair{{b.fA.data(), 4}, {b.fB.data(), 4}};
  PacketTree tree;
  TerminalList list;
  ASSERT_EQ(InitTree(tree, 0), 0);
  ASSERT_EQ(InitTerminalList(list, 0), 0);
  const UnalignedSamples s = UnalignedSamples::Of(x.data(), 64);
  // Level 3 (level lengths 64, 33, 18, 10): 15 entropies, 8 list entries, and at most the levels of
  // 4 x 18 and 8 x 10 values at once: 8 (15 + 8 + 152) bytes.
  EXPECT_EQ(DecomposePacket(s, 3, {pair, pair}, tree, list, 1400), 0);
  EXPECT_EQ(list.count, 8);
  EXPECT_EQ(DecomposePacket(s, 3, {pair, pair}, tree, list, 1399), -20001);
  EXPECT_EQ(list.count, 1);
  FreeTree(tree);
  FreeTerminalList(list);
}

TEST(Decomposition, ReplacesTheWholeTree) {
  HostBank bank(test::Db2());
  Packet p;
  ASSERT_EQ(p.Decompose(test::TestSignal(30), 3, bank), 0);
  ASSERT_EQ(p.Join(1, 0), 0);
  ASSERT_EQ(p.Split(3, 7), 0);
  ASSERT_EQ(p.Decompose(test::TestSignal(30), 1, bank), 0);
  EXPECT_EQ(p.Tree(), (std::vector<int32_t>{1, 2}));
  double e = 0;
  EXPECT_EQ(p.Entropy(0, 3, e), -42219);
}

TEST(Decomposition, EveryAllocationFailure) {
  HostBank bank(test::Db2());
  Packet p;
  const std::vector<double> x = test::TestSignal(20);
  test::Array1D signal(x);
  FilterPair s = bank.synthesis(), a = bank.analysis();
  const int64_t n = test::ExpectEveryAllocationFailureReported([&] {
    const int32_t code = WvkWPacketDecomposition1DH(p.ref, signal.handle, 3, 1, 0, 0, &s, &a);
    // Whatever failed, the object is a consistent tree: a new object's or the full one.
    const std::vector<int32_t> tree = p.Tree();
    EXPECT_TRUE(tree == std::vector<int32_t>{0} || tree.size() == 8u);
    return code;
  });
  EXPECT_GT(n, 10);
  // The same with the caller's value as entropy, whose first level reads the host's samples in place.
  test::ExpectEveryAllocationFailureReported([&] {
    const int32_t code = WvkWPacketDecomposition1DH(p.ref, signal.handle, 3, 1, 5, 0, &s, &a);
    const std::vector<int32_t> tree = p.Tree();
    EXPECT_TRUE(tree == std::vector<int32_t>{0} || tree.size() == 8u);
    return code;
  });
  Packet q;
  ASSERT_EQ(p.Decompose(x, 3, bank, 1), 0);
  ASSERT_EQ(q.Decompose(x, 3, bank, 1), 0);
  EXPECT_EQ(p.Terminals(), q.Terminals());
}

}  // namespace
}  // namespace wvk
