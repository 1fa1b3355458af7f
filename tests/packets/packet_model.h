// A plain model of a packet tree that follows the algorithms step by step, pair by pair, with the
// one-level transforms: the oracle of the random walks. Slow on purpose (the join scans the terminal
// list and moves coefficients once per merge).
#ifndef WVK_TESTS_PACKETS_PACKET_MODEL_H
#define WVK_TESTS_PACKETS_PACKET_MODEL_H

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "filters/filterbank.h"
#include "filters/onelevel.h"
#include "packets/entropy.h"

namespace wvk::test {

// Keeps a binary tree of packet nodes in plain vectors and changes it with the one-level
// transforms. Node n has the children 2n+1 and 2n+2; the terminal nodes stand from left to right,
// with their coefficients at the same positions in a second vector. Decompose builds a full tree,
// then Split and Join edit it, and they keep the length per level and the entropy per node number
// in step. The filters must be set before the first of these calls.
class PacketModel {
 public:
  std::vector<double> fA, fB, gA, gB;
  int32_t mode = 0, type = 0;
  double p = 0;
  std::vector<int32_t> nodes;
  std::vector<std::vector<double>> values;
  std::vector<int32_t> lengths;
  std::vector<double> entropies;
  int32_t depth = 0;

  // Adding 1 makes level j run from 2^j to 2^(j+1)-1, so the bit width gives the level: n = 6
  // gives 7, width 3, level 2.
  static int32_t Level(int64_t n) { return static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(n + 1))) - 1; }
  int32_t Highest() const { return static_cast<int32_t>(entropies.size()) - 1; }
  FilterPairView Analysis() const {
    return {{fA.data(), static_cast<int32_t>(fA.size())}, {fB.data(), static_cast<int32_t>(fB.size())}};
  }
  FilterPairView Synthesis() const {
    return {{gA.data(), static_cast<int32_t>(gA.size())}, {gB.data(), static_cast<int32_t>(gB.size())}};
  }
  double Entropy(const std::vector<double>& v) const {
    double e = 0;
    NodeEntropy(v.data(), static_cast<int32_t>(v.size()), type, p, e);
    return e;
  }
  // Numbers grow with the level, so the largest terminal node lies on the deepest one.
  int32_t TreeDepth() const {
    int32_t m = 0;
    for (int32_t n : nodes) m = std::max(m, n);
    return Level(m);
  }
  int32_t Find(int32_t node) const {
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i] == node) return static_cast<int32_t>(i);
    return -1;
  }

  // Analysis of one node: the two children of kept values, or the analysis code.
  int32_t Children(const std::vector<double>& x, std::vector<double>& a, std::vector<double>& b) const {
    const int32_t m = static_cast<int32_t>(x.size());
    const int32_t L = ExtensionLength(Analysis());
    const int32_t c = (L + m) / 2;
    a.assign(static_cast<std::size_t>(c), 0);
    b.assign(static_cast<std::size_t>(c), 0);
    if (const int32_t code = AnalyseOneLevel(x.data(), m, Analysis(), mode, 1, {a.data(), c, b.data(), c})) return code;
    // Mode 2 with an even length keeps just the first half-length values: m = 8 and L = 3 give c =
    // 5 but kept = 4.
    const int32_t kept = mode == 2 && m % 2 == 0 ? m / 2 : c;
    a.resize(static_cast<std::size_t>(kept));
    b.resize(static_cast<std::size_t>(kept));
    return 0;
  }

  int32_t Decompose(const std::vector<double>& x, int32_t a) {
    nodes = {0};
    values = {x};
    lengths = {static_cast<int32_t>(x.size())};
    entropies = {Entropy(x)};
    for (int32_t j = 1; j <= a; ++j) {
      std::vector<std::vector<double>> next;
      for (const auto& v : values) {
        std::vector<double> l, r;
        if (const int32_t code = Children(v, l, r)) return code;
        next.push_back(l);
        next.push_back(r);
      }
      values = next;
      lengths.push_back(static_cast<int32_t>(values[0].size()));
      // Appending level by level, left to right, makes the index equal the node number; inner
      // nodes keep their entropies too.
      for (const auto& v : values) entropies.push_back(Entropy(v));
    }
    nodes.clear();
    for (int32_t i = 0; i < (1 << a); ++i) nodes.push_back((1 << a) - 1 + i);
    depth = a;
    return 0;
  }

  int32_t Split(int32_t k) {
    const int32_t q = Find(k);
    if (q < 0) return 21;
    std::vector<double> l, r;
    // Runs before any member changes, so an analysis code leaves the tree as it was.
    if (const int32_t code = Children(values[static_cast<std::size_t>(q)], l, r)) return code;
    const int32_t D = TreeDepth();
    nodes[static_cast<std::size_t>(q)] = 2 * k + 1;
    values[static_cast<std::size_t>(q)] = l;
    // The right child goes directly after the left one, which Join relies on: splitting 4 in 3, 4,
    // 5, 6 gives 3, 9, 10, 5, 6.
    nodes.insert(nodes.begin() + q + 1, 2 * k + 2);
    values.insert(values.begin() + q + 1, r);
    if (TreeDepth() > D) {
      lengths.resize(static_cast<std::size_t>(D) + 1);
      lengths.push_back(static_cast<int32_t>(l.size()));
      depth = TreeDepth();
    }
    const int32_t e = 2 * k + 2;
    // Entries skipped by the growth get an all-ones pattern, which is a NaN: splitting 4 in a full
    // level-2 tree fills 7 and 8, then 9 and 10 are set below.
    if (Highest() < e) entropies.resize(static_cast<std::size_t>(e) + 1, std::bit_cast<double>(~uint64_t{0}));
    entropies[static_cast<std::size_t>(e - 1)] = Entropy(l);
    entropies[static_cast<std::size_t>(e)] = Entropy(r);
    return 0;
  }

  // The join pair by pair in descending node order, with the ancestor table's collection.
  int32_t Join(int32_t level, int32_t k) {
    if (Find(k) >= 0) return 20;
    const int32_t D = TreeDepth();
    if (level >= D) return 19;
    std::vector<int32_t> collected;
    for (int32_t t : nodes) {
      // The column of t: t and its ancestors; take k and what lies below it above the bottom row.
      std::vector<int32_t> column;
      for (int32_t c = t;; c = (c - 1) / 2) {
        column.push_back(c);
        if (c == 0) break;
      }
      // Starts at 1 because column[0] is t itself, which is terminal already and has nothing to
      // merge.
      for (std::size_t i = 1; i < column.size(); ++i)
        if (column[i] == k)
          for (std::size_t j = 1; j <= i; ++j) collected.push_back(column[j]);
    }
    if (collected.empty()) return 21;
    // Children have larger numbers than their parent, so descending order merges the deepest pairs
    // first and both children of m are terminal when its turn comes. Joining 0 in 3, 4, 5, 6
    // merges 2, 1, 0.
    std::sort(collected.rbegin(), collected.rend());
    collected.erase(std::unique(collected.begin(), collected.end()), collected.end());
    const int32_t Lp = ExtensionLength(Synthesis());
    for (int32_t m : collected) {
      const int32_t lam = Level(m), E = lengths[static_cast<std::size_t>(lam)];
      const int32_t q = Find(2 * m + 1);
      auto extended = [&](const std::vector<double>& v) {
        std::vector<double> w = v;
        // Halves of exactly E / 2 values are continued periodically up to P: with Lp = 3, E = 8
        // and F = 4, P is 5 and v[0] is appended.
        const int32_t F = static_cast<int32_t>(v.size()), P = (Lp + E - 1) / 2;
        if (F > 0 && F == E / 2 && P > F)
          for (int32_t j = F; j < P; ++j) w.push_back(v[static_cast<std::size_t>(j % F)]);
        return w;
      };
      const std::vector<double> a = extended(values[static_cast<std::size_t>(q)]);
      const std::vector<double> b = extended(values[static_cast<std::size_t>(q) + 1]);
      const int64_t N = SynthesisCount(static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size()), Synthesis(), 1);
      // Room for the full synthesis output; the cut to E below restores the length recorded for
      // the level of m.
      std::vector<double> out(static_cast<std::size_t>(std::max<int64_t>({N, E, 1})), 0.0);
      if (const int32_t code = SynthesiseOneLevel(a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                  static_cast<int32_t>(b.size()), Synthesis(), 1, out.data()))
        return code;
      out.resize(static_cast<std::size_t>(E));
      nodes[static_cast<std::size_t>(q)] = m;
      values[static_cast<std::size_t>(q)] = out;
      nodes.erase(nodes.begin() + q + 1);
      values.erase(values.begin() + q + 1);
      // The bottom level's length goes only once its last pair is merged.
      if (TreeDepth() < depth) {
        depth = TreeDepth();
        lengths.resize(static_cast<std::size_t>(depth) + 1);
      }
      // Trims only when this pair ends the list; otherwise its entropies stay in place, since
      // removing them would shift later node numbers.
      if (Highest() == 2 * m + 2) entropies.resize(entropies.size() - 2);
    }
    return 0;
  }
};

}  // namespace wvk::test

#endif
