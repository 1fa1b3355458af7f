// Packet objects for tests, driven only through the exports: an owner of a reference number and
// helpers that read a tree back.
#ifndef WVK_TESTS_PACKETS_PACKET_TESTING_H
#define WVK_TESTS_PACKETS_PACKET_TESTING_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/wavelet_tables.h"
#include "support/host_arrays.h"
#include "wvk/wvk.h"

namespace wvk::test {

// Wraps the exported packet calls so that a test can build, edit and read back a tree with
// ordinary vectors. A filter bank is looked up by name and turned into host arrays, whose handles
// go into each decomposition; the later calls work on the reference number that the packet owner
// holds. Most helpers hand back the export's code for the test to check, while the shorter readers
// expect 0 themselves. An unknown bank name records a failure and yields the first bank, so the
// caller still gets a valid reference.
inline const wvk_test::WaveletBank& Bank(const char* name) {
  for (const auto& b : wvk_test::PywtBanks())
    if (std::strcmp(b.name, name) == 0) return b;
  ADD_FAILURE() << "no bank " << name;
  return wvk_test::PywtBanks().front();
}

// The four filters of a bank as host arrays, with the two FilterPair clusters of the decomposition.
struct HostBank {
  explicit HostBank(const wvk_test::WaveletBank& b) : fA(b.fA), fB(b.fB), gA(b.gA), gB(b.gB) {}
  HostBank(const std::vector<double>& a1, const std::vector<double>& a2, const std::vector<double>& s1,
           const std::vector<double>& s2)
      : fA(a1), fB(a2), gA(s1), gB(s2) {}
  Array1D fA, fB, gA, gB;
  // The pair carries the handles of this object's own arrays, so the bank has to outlive its use.
  FilterPair analysis() { return {fA.handle, fB.handle}; }
  FilterPair synthesis() { return {gA.handle, gB.handle}; }
};

// Filters of length 4 (db2), the bank of the worked examples.
inline const wvk_test::WaveletBank& Db2() { return Bank("db2"); }

inline NodeAddress At(int32_t level, int32_t index) { return {level, index, 12345}; }

// Owns one packet reference for the life of a test.
class Packet {
 public:
  Packet() { EXPECT_EQ(WvkWPacketRefMakeH(&ref), 0); }
  // A copy would hold the same number, and the destructor would delete it twice.
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  ~Packet() {
    // A test that deletes the reference itself has to set ref to 0, or this second delete is
    // expected to return 0 as well.
    if (ref != 0) { EXPECT_EQ(WvkWPacketRefDeleteH(ref), 0); }
  }

  int32_t Decompose(const std::vector<double>& x, int32_t level, HostBank& bank, int32_t mode = 0, int32_t type = 0,
                    double p = 0) {
    Array1D signal(x);
    FilterPair s = bank.synthesis(), a = bank.analysis();
    // The export takes the synthesis pair before the analysis pair.
    return WvkWPacketDecomposition1DH(ref, signal.handle, level, mode, type, p, &s, &a);
  }
  std::vector<int32_t> Tree() const {
    Array1D out;
    EXPECT_EQ(WvkWPacketReadTreeStrH(ref, out.handle), 0);
    const int32_t n = out.size();
    std::vector<int32_t> nodes(static_cast<std::size_t>(std::max(n, 0)));
    // The node numbers start 4 bytes into the array's block; an empty result skips the copy.
    if (n > 0) std::memcpy(nodes.data(), reinterpret_cast<const unsigned char*>(*out.handle) + 4, nodes.size() * 4);
    return nodes;
  }
  int32_t Split(int32_t level, int32_t index) {
    NodeAddress a = At(level, index);
    return WvkWPacketSplit1DH(ref, &a);
  }
  int32_t Join(int32_t level, int32_t index) {
    NodeAddress a = At(level, index);
    return WvkWPacketJoin1DH(ref, &a);
  }
  int32_t Read(int32_t level, int32_t index, std::vector<double>& values) const {
    NodeAddress a = At(level, index);
    // The output starts as 1, 2 and is copied out whatever the code, so a test can see whether a
    // failing read touched it.
    Array1D out({1.0, 2.0});
    const int32_t code = WvkWPacketReadCoeffH(ref, &a, out.handle);
    values = out.values();
    return code;
  }
  std::vector<double> Read(int32_t level, int32_t index) const {
    std::vector<double> v;
    EXPECT_EQ(Read(level, index, v), 0) << level << " " << index;
    return v;
  }
  int32_t Write(int32_t level, int32_t index, const std::vector<double>& values) {
    NodeAddress a = At(level, index);
    Array1D in(values);
    return WvkWPacketWriteCoeffH(ref, in.handle, &a);
  }
  int32_t Entropy(int32_t level, int32_t index, double& e) const {
    NodeAddress a = At(level, index);
    return WvkWPacketReadEntropyH(ref, &a, &e);
  }
  // Level 0 with a node number as the index addresses the node by its number in the whole tree, as
  // Terminals does with the numbers from Tree.
  double Entropy(int32_t node) const {
    double e = 0;
    EXPECT_EQ(Entropy(0, node, e), 0) << node;
    return e;
  }
  int32_t Reconstruct(std::vector<double>& out) {
    // As in Read, a starting value of 7 shows through if the export leaves the array alone.
    Array1D o({7.0});
    const int32_t code = WvkWPacketReconstruction1DH(ref, o.handle);
    out = o.values();
    return code;
  }
  // Every terminal node's values in tree-string order.
  std::vector<std::vector<double>> Terminals() const {
    std::vector<std::vector<double>> all;
    for (int32_t node : Tree()) all.push_back(Read(0, node));
    return all;
  }

  uint32_t ref = 0;
};

// Repeatable for a given n and seed: a sine, steps from -2 to 2 in quarters, and a slow ramp. With
// seed 1, k = 1 gives 38 % 17 = 4, so the step is (4 - 8) / 4 = -1.
inline std::vector<double> TestSignal(int32_t n, uint32_t seed = 1) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int32_t k = 0; k < n; ++k)
    x[static_cast<std::size_t>(k)] =
        std::sin(0.37 * k + seed) * 3 + ((k * 37 + static_cast<int32_t>(seed % 1000)) % 17 - 8) / 4.0 + 0.01 * k;
  return x;
}

// The worked level-2 tree: filters of length 4, mode 0, 8 values; level lengths [8, 5, 4].
struct Worked {
  // With 3 as the extension length, 8 values give (3 + 8) / 2 = 5, then (3 + 5) / 2 = 4; the
  // terminal nodes are 3 to 6.
  Worked() : bank(Db2()), x(TestSignal(8)) { EXPECT_EQ(p.Decompose(x, 2, bank), 0); }
  HostBank bank;
  std::vector<double> x;
  Packet p;
};

// Gives 0 for an empty vector, and NaN elements are passed over because they compare false.
inline double MaxAbs(const std::vector<double>& x) {
  double m = 0;
  for (double v : x) m = std::max(m, std::fabs(v));
  return m;
}

// Unlike ==, this matches a NaN with the same NaN pattern and tells 0.0 from -0.0.
inline bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace wvk::test

#endif
