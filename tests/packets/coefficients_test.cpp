// Reading and writing terminal coefficients, reading entropies and reconstruction: worked cases,
// failure tables in order with the outputs they leave, resize and allocation failures.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "packets/packet_testing.h"

namespace wvk {
namespace {

using test::Array1D;
using test::At;
using test::HostBank;
using test::Packet;
using test::Worked;

TEST(ReadCoeff, WorkedCases) {
  Packet fresh;
  EXPECT_TRUE(fresh.Read(0, 0).empty());
  Worked w;
  EXPECT_EQ(w.p.Read(2, 3).size(), 4u);
  std::vector<double> v;
  EXPECT_EQ(w.p.Read(1, 0, v), -42221);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(w.p.Read(0, -1, v), -42219);
  EXPECT_TRUE(v.empty());
}

TEST(ReadCoeff, FailuresInOrderEmptyTheOutput) {
  Worked w;
  Packet deleted;
  const uint32_t stale = deleted.ref;
  ASSERT_EQ(WvkWPacketRefDeleteH(deleted.ref), 0);
  deleted.ref = 0;
  struct Case {
    const char* what;
    uint32_t ref;
    NodeAddress node;
    bool null;
    int32_t code;
  };
  const Case cases[] = {
      {"negative node before the reference", 0, At(0, -1), false, -42219},
      {"null node", w.p.ref, At(0, 0), true, -42219},
      {"huge level", 0, At(31, 0), false, -42219},
      {"reference 0", 0, At(2, 0), false, -42226},
      {"deleted reference", stale, At(2, 0), false, -42226},
      {"internal node", w.p.ref, At(1, 0), false, -42221},
      {"node below the tree", w.p.ref, At(3, 0), false, -42221},
      {"beyond a level", w.p.ref, At(2, 4), false, -42221},
  };
  for (const Case& c : cases) {
    Array1D out({1, 2, 3});
    NodeAddress node = c.node;
    EXPECT_EQ(WvkWPacketReadCoeffH(c.ref, c.null ? nullptr : &node, out.handle), c.code) << c.what;
    EXPECT_EQ(out.size(), 0) << c.what;
    EXPECT_EQ(node.node, c.node.node) << "the host's cluster is not written";
  }
  test::ExpectEveryResizeFailureReported([&] {
    Array1D out({1, 2, 3});
    NodeAddress node = At(2, 1);
    const int32_t code = WvkWPacketReadCoeffH(w.p.ref, &node, out.handle);
    EXPECT_EQ(out.size(), code == 0 ? 4 : 0);
    return code;
  });
}

TEST(WriteCoeff, WorkedCasesAndFailures) {
  Worked w;
  const double e6 = w.p.Entropy(6);
  const std::vector<double> v = {1.5, -2.25, 3, 0};
  ASSERT_EQ(w.p.Write(2, 3, v), 0);
  EXPECT_EQ(w.p.Read(2, 3), v);
  EXPECT_TRUE(test::SameBits(w.p.Entropy(6), e6));
  const auto values = w.p.Terminals();
  struct Case {
    const char* what;
    uint32_t ref;
    NodeAddress node;
    std::vector<double> in;
    int32_t code;
  };
  const Case cases[] = {
      {"negative node", 0, At(0, -1), {1, 2, 3, 4}, -42219},
      {"reference 0", 0, At(2, 3), {1, 2, 3, 4}, -42226},
      {"made-up reference", 0x9e3779b9u, At(2, 3), {1, 2, 3, 4}, -42226},
      {"internal node", w.p.ref, At(0, 0), {1, 2, 3, 4}, -42221},
      {"three values", w.p.ref, At(2, 3), {1, 2, 3}, -42225},
      {"five values", w.p.ref, At(2, 3), {1, 2, 3, 4, 5}, -42225},
      {"no values", w.p.ref, At(2, 3), {}, -42225},
  };
  for (const Case& c : cases) {
    Array1D in(c.in);
    NodeAddress node = c.node;
    EXPECT_EQ(WvkWPacketWriteCoeffH(c.ref, in.handle, &node), c.code) << c.what;
    EXPECT_EQ(in.values(), c.in) << "the input is never resized";
    EXPECT_EQ(w.p.Terminals(), values) << c.what;
  }
  EXPECT_EQ(WvkWPacketWriteCoeffH(w.p.ref, nullptr, nullptr), -42219);
  NodeAddress node = At(2, 0);
  EXPECT_EQ(WvkWPacketWriteCoeffH(w.p.ref, nullptr, &node), -42225);
  // A new object's root takes exactly no values.
  Packet fresh;
  EXPECT_EQ(fresh.Write(0, 0, {}), 0);
  EXPECT_EQ(fresh.Write(0, 0, {1}), -42225);
}

TEST(ReadEntropy, TableAndFailures) {
  Worked w;
  double e = 12.5;
  EXPECT_EQ(w.p.Entropy(0, 6, e), 0);
  e = 12.5;
  EXPECT_EQ(w.p.Entropy(0, 7, e), -42219);
  EXPECT_EQ(e, 12.5);
  EXPECT_EQ(w.p.Entropy(-1, 0, e), -42219);  // node -1 after the reference test
  NodeAddress node = At(0, -1);
  EXPECT_EQ(WvkWPacketReadEntropyH(0, &node, &e), -42226);
  EXPECT_EQ(WvkWPacketReadEntropyH(w.p.ref, nullptr, &e), -42219);
  EXPECT_EQ(e, 12.5);
  // Joining node 2 cuts the table to 5 entries; joining node 1 only keeps node 3's old entropy.
  const double e3 = w.p.Entropy(3);
  ASSERT_EQ(w.p.Join(1, 1), 0);
  EXPECT_EQ(w.p.Entropy(0, 6, e), -42219);
  Worked v;
  ASSERT_EQ(v.p.Join(1, 0), 0);
  EXPECT_TRUE(test::SameBits(v.p.Entropy(3), e3));
  // A new object's root entry reads as a NaN.
  Packet fresh;
  ASSERT_EQ(fresh.Entropy(0, 0, e), 0);
  EXPECT_TRUE(std::isnan(e));
}

TEST(Reconstruction, WorkedCases) {
  Worked w;
  std::vector<double> out;
  ASSERT_EQ(w.p.Reconstruct(out), 0);
  ASSERT_EQ(out.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(out[i], w.x[i], 1e-12);
  EXPECT_EQ(w.p.Tree(), (std::vector<int32_t>{0}));
  EXPECT_EQ(w.p.Read(0, 0), out);
  EXPECT_EQ(w.p.Reconstruct(out), -42220);
  EXPECT_TRUE(out.empty());
  Packet fresh;
  EXPECT_EQ(fresh.Reconstruct(out), -42220);
  EXPECT_TRUE(out.empty());
  Array1D o({1, 2});
  EXPECT_EQ(WvkWPacketReconstruction1DH(0, o.handle), -42226);
  EXPECT_EQ(o.size(), 0);
}

// Zeroing one terminal node removes exactly its band: the reconstruction is linear in the nodes.
TEST(Reconstruction, ZeroedNodeRemovesItsBand) {
  HostBank bank(test::Bank("db4"));
  const std::vector<double> x = test::TestSignal(64);
  Packet full, zeroed, only;
  for (Packet* p : {&full, &zeroed, &only}) ASSERT_EQ(p->Decompose(x, 2, bank, 2), 0);
  const std::vector<double> zeros(full.Read(2, 2).size(), 0.0);
  ASSERT_EQ(zeroed.Write(2, 2, zeros), 0);
  for (int32_t i : {0, 1, 3}) ASSERT_EQ(only.Write(2, i, zeros), 0);
  std::vector<double> a, b, c;
  ASSERT_EQ(full.Reconstruct(a), 0);
  ASSERT_EQ(zeroed.Reconstruct(b), 0);
  ASSERT_EQ(only.Reconstruct(c), 0);
  double band = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i] - b[i], c[i], 1e-12);
    band = std::max(band, std::fabs(c[i]));
  }
  EXPECT_GT(band, 0.01);
}

// A signal large enough for the output to be written past the caches, with the caller's value as
// entropy (the first level read from the host's samples in place) and with Shannon's: the signal back,
// the output the root's values bit for bit, both decompositions the same.
TEST(Reconstruction, LargeSignalBackThroughEveryPath) {
  HostBank bank(test::Bank("db4"));
  const int32_t n = (1 << 18) + 3;
  const std::vector<double> x = test::TestSignal(n, 5);
  std::vector<double> outs[2];
  for (const int32_t type : {0, 5}) {
    Packet p;
    ASSERT_EQ(p.Decompose(x, 2, bank, 1, type, 1.5), 0);
    std::vector<double>& out = outs[type == 5];
    ASSERT_EQ(p.Reconstruct(out), 0);
    ASSERT_EQ(out.size(), x.size());
    double err = 0;
    for (std::size_t i = 0; i < x.size(); ++i) err = std::max(err, std::fabs(out[i] - x[i]));
    EXPECT_LT(err, 1e-11);
    const std::vector<double> root = p.Read(0, 0);
    ASSERT_EQ(root.size(), out.size());
    EXPECT_EQ(std::memcmp(root.data(), out.data(), out.size() * 8), 0);
  }
  EXPECT_EQ(std::memcmp(outs[0].data(), outs[1].data(), outs[0].size() * 8), 0);
}

TEST(Reconstruction, ResizeAndAllocationFailures) {
  HostBank bank(test::Db2());
  const std::vector<double> x = test::TestSignal(20);
  Packet p;
  test::ExpectEveryResizeFailureReported([&] {
    EXPECT_EQ(p.Decompose(x, 2, bank), 0);
    Array1D out({1});
    const int32_t code = WvkWPacketReconstruction1DH(p.ref, out.handle);
    EXPECT_EQ(out.size(), code == 0 ? 20 : 0);
    // The tree was joined under the lock before the host's resize: it is the root alone.
    EXPECT_EQ(p.Join(0, 0), -42220);
    return code;
  });
  for (int64_t k = 1;; ++k) {
    ASSERT_EQ(p.Decompose(x, 2, bank), 0);
    Array1D out({1});
    testing::FailAllocationAt(k);
    const int32_t code = WvkWPacketReconstruction1DH(p.ref, out.handle);
    testing::FailAllocationAt(0);
    if (code == 0) break;
    ASSERT_EQ(code, -20001) << k;
    EXPECT_EQ(out.size(), 0);
    EXPECT_EQ(p.Tree(), (std::vector<int32_t>{3, 4, 5, 6})) << k;
  }
}

}  // namespace
}  // namespace wvk
