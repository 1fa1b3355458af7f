// The packet exports against a model written from the rules alone, independent of the library: its own
// one-level transforms in closed form (modes 0, 1, 2, phase 1), the join by the ancestor table with the
// coefficient array shifted and the terminal list marked merge by merge. Random calls with random node
// addresses, valid or not, must give the model's codes, tree strings, coefficients and entropy table
// exactly, and the outputs that each failure leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "packets/packet_testing.h"
#include "support/host_arrays.h"
#include "wvk/wvk.h"

namespace {

using Vec = std::vector<double>;
using wvk::test::Array1D;
using wvk::test::HostBank;
using wvk::test::Packet;

// Built from its bits because the comparisons below check a NaN bit for bit, so sign and payload
// must be exactly these.
const double kQuietNaN = std::bit_cast<double>(uint64_t{0x7FF8000000000000});
// Also a NaN, but with other bits than kQuietNaN. It marks entropy entries that Split creates
// without computing them, so a test can tell the two kinds apart.
const double kAllOnes = std::bit_cast<double>(~uint64_t{0});

// Gives L, the number of values added at each end of a signal; a filter slot then has L + 1
// values. Two filters of length 4 give 3, lengths 5 and 3 give 5, and two one-tap filters give 0.
// For unequal lengths L is odd, so the slot length is even.
int32_t ExtLength(int32_t a, int32_t b) {
  if (a == b) return a - 1;
  const int32_t m = std::max(a, b);
  return m % 2 == 1 ? m : m - 1;
}

// A filter laid into the common array of S = L + 1 values beside a filter of length other.
Vec Aligned(const Vec& f, int32_t other, int32_t S) {
  // Slots that no filter value covers stay zero and add nothing to the sums, so both bands can
  // loop over the same L + 1 positions.
  Vec a(static_cast<std::size_t>(S), 0.0);
  const auto c = static_cast<int32_t>(f.size());
  int32_t start = 0;
  // The longer filter starts at slot 1 when its length is odd, and at slot 0 otherwise. With
  // lengths 5 and 3 there are 6 slots, and the longer one fills slots 1 to 5.
  if (c > other) start = c % 2 == 1 ? 1 : 0;
  // The shorter filter is centred in the longer one's length rounded up to even: for lengths 3 and
  // 5 the start is (6 - 3) / 2 = 1, so it fills slots 1 to 3.
  if (c < other) start = ((other % 2 == 1 ? other + 1 : other) - c) / 2;
  for (int32_t i = 0; i < c; ++i) a[static_cast<std::size_t>(start + i)] = f[static_cast<std::size_t>(i)];
  return a;
}

// One level of analysis with phase 1: count values of each band, or the code.
int32_t Analyse(const Vec& x, const Vec& fA, const Vec& fB, int32_t mode, int32_t count, Vec& a, Vec& b) {
  const auto n = static_cast<int32_t>(x.size());
  // An empty signal has nothing to extend, and the periodic branch below would divide by its
  // length. Host turns this code into -42201.
  if (n < 1) return 1;
  if (mode < 0 || mode > 2) return 4;  // the walk only uses 0, 1, 2
  const int32_t L = ExtLength(static_cast<int32_t>(fA.size()), static_cast<int32_t>(fB.size()));
  const Vec pA = Aligned(fA, static_cast<int32_t>(fB.size()), L + 1);
  const Vec pB = Aligned(fB, static_cast<int32_t>(fA.size()), L + 1);
  // Mode 0 leaves both extensions at these zeros.
  Vec left(static_cast<std::size_t>(L), 0.0), right(static_cast<std::size_t>(L), 0.0);
  for (int32_t i = 0; i < L; ++i) {
    // Mirrors with the edge value repeated: x[0] sits directly before the signal and x[n - 1]
    // directly after it. When the signal is shorter than L it is mirrored just once, and the outer
    // places keep their zeros.
    if (mode == 1 && i < n) {
      left[static_cast<std::size_t>(L - 1 - i)] = x[static_cast<std::size_t>(i)];
      right[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(n - 1 - i)];
    }
    // Periodic continuation. The remainder lets a signal shorter than L repeat as often as needed.
    if (mode == 2) {
      right[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i % n)];
      left[static_cast<std::size_t>(L - 1 - i)] = x[static_cast<std::size_t>(n - 1 - i % n)];
    }
  }
  Vec z = left;
  z.insert(z.end(), x.begin(), x.end());
  z.insert(z.end(), right.begin(), right.end());
  // Counts the windows of L + 1 values that start at index 1 and advance by 2. For 8 values and L
  // = 3, z has 14 values, room is 9 and V is 5, the same as the caller's count (8 + 3) / 2.
  const int64_t room = static_cast<int64_t>(z.size()) - (L + 1) - 1;
  // The test for a negative room is needed because integer division rounds towards zero: one value
  // with a one-tap filter gives room = -1, and -1 / 2 + 1 would claim a window that does not
  // exist.
  const int64_t V = room >= 0 ? room / 2 + 1 : 0;
  a.assign(static_cast<std::size_t>(count), 0.0);
  b.assign(static_cast<std::size_t>(count), 0.0);
  for (int64_t i = 0; i < std::min<int64_t>(V, count); ++i) {
    double sa = 0, sb = 0;
    // The filter runs backwards over the window, which makes this a convolution. Results are
    // compared exactly, so the order of these additions matters as well as their value.
    for (int32_t j = 0; j <= L; ++j) {
      // The leading 1 is the phase: each window begins on an odd index of the extended signal.
      // With one-tap filters, where L = 0, the bands therefore hold the samples x[1], x[3] and so
      // on.
      const double v = z[static_cast<std::size_t>(1 + 2 * i + j)];
      sa += pA[static_cast<std::size_t>(L - j)] * v;
      sb += pB[static_cast<std::size_t>(L - j)] * v;
    }
    a[static_cast<std::size_t>(i)] = sa;
    b[static_cast<std::size_t>(i)] = sb;
  }
  return 0;
}

// One level of synthesis with phase 1, or the code.
int32_t Synthesise(const Vec& a, const Vec& b, const Vec& gA, const Vec& gB, Vec& out) {
  const auto na = static_cast<int32_t>(a.size()), nb = static_cast<int32_t>(b.size());
  // Bands without values are refused with code 1 before any length is computed. Join relies on
  // this for children that were halved down to nothing.
  if (na < 1 || nb < 1 || gA.empty() || gB.empty()) return 1;
  const int32_t L = ExtLength(static_cast<int32_t>(gA.size()), static_cast<int32_t>(gB.size()));
  // The length each band can give back: 5 coefficients with L = 3 give 2 * 5 - 3 + 1 = 8 values.
  const int32_t cA = 2 * na - L + 1, cB = 2 * nb - L + 1;
  // Too few coefficients for the filter: one coefficient with L = 3 gives 2 - 3 + 1 = 0 values.
  // The code is already negative, so Host passes it through unchanged.
  if (cA < 1 || cB < 1) return -20008;
  const Vec pA = Aligned(gA, static_cast<int32_t>(gB.size()), L + 1);
  const Vec pB = Aligned(gB, static_cast<int32_t>(gA.size()), L + 1);
  // Upsamples by 2 and convolves, without storing the zeros in between. Output i is position L - 1
  // + i of the full convolution, so coefficient j meets filter slot L - 1 + i - 2j, if that slot
  // exists.
  auto band = [&](const Vec& v, const Vec& p, int32_t c) {
    Vec u(static_cast<std::size_t>(c), 0.0);
    for (int32_t i = 0; i < c; ++i) {
      double s = 0;
      for (int32_t j = 0; j < static_cast<int32_t>(v.size()); ++j) {
        const int32_t t = L + i - 1 - 2 * j;
        if (t >= 0 && t <= L) s += v[static_cast<std::size_t>(j)] * p[static_cast<std::size_t>(t)];
      }
      u[static_cast<std::size_t>(i)] = s;
    }
    return u;
  };
  // Each band is summed completely before the two are added. Interleaving them could round
  // differently and fail the exact comparison.
  const Vec uA = band(a, pA, cA), uB = band(b, pB, cB);
  // If the bands give different lengths, only the part they share is kept.
  out.assign(static_cast<std::size_t>(std::min(cA, cB)), 0.0);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = uA[i] + uB[i];
  return 0;
}

// Serves as the model's reference for every node's entropy. Types outside 0 to 5 are refused by
// Decompose before they get here, so the default branch stands for type 5, whose result is the
// caller's p whatever the values are.
double Entropy(const double* s, int32_t n, int32_t type, double p) {
  double e = 0;
  switch (type) {
    case 0:
      // Squares equal to zero are skipped, since 0 * log(0) would turn the whole sum into a NaN.
      // The test is on the square, so a tiny value whose square underflows is skipped too.
      for (int32_t i = 0; i < n; ++i)
        if (s[i] * s[i] != 0) e += s[i] * s[i] * std::log(s[i] * s[i]);
      return -e;
    case 1:
      // Counts the values whose magnitude exceeds p. With p a NaN no comparison holds and the
      // count is 0.
      for (int32_t i = 0; i < n; ++i) e += std::fabs(s[i]) > p ? 1 : 0;
      return e;
    case 2: {
      // c counts the squares above p * p, and e adds up the others. For p = 2 and the values 3 and
      // 1, c = 1 and e = 1, so the result is 4 * 1 + (2 - 2) + 1 = 5.
      int32_t c = 0;
      for (int32_t i = 0; i < n; ++i) {
        if (s[i] * s[i] > p * p) ++c;
        // A separate test rather than an else: when a NaN is involved neither comparison holds, so
        // the value enters neither the count nor the sum.
        if (s[i] * s[i] <= p * p) e += s[i] * s[i];
      }
      return p * p * c + (2 * c - n) + e;
    }
    case 3:
      for (int32_t i = 0; i < n; ++i) e += std::pow(std::fabs(s[i]), p);
      return e;
    case 4:
      for (int32_t i = 0; i < n; ++i)
        if (s[i] * s[i] != 0) e += std::log(s[i] * s[i]);
      return e;
    default:
      return p;
  }
}

// Needs a positive argument. The level of node k is FloorLog2(k + 1), so node 5 gives
// floor(log2(6)) = 2.
int32_t FloorLog2(int64_t v) { return static_cast<int32_t>(std::bit_width(static_cast<uint64_t>(v))) - 1; }

// The packet object as the rules describe it.
struct Model {
  // The terminal nodes from left to right and the number of values of each. The two lists run in
  // parallel, and during a Join an entry of -1 in both marks a column that has been merged away.
  std::vector<int32_t> nodes{0}, counts{0};
  // The values of the terminal nodes, one after another in the order of the node list. A node's
  // offset is the sum of the counts before it, so each change of the list must splice this array
  // in the same way.
  Vec coef;
  // The number of values of a node at each level, from 0 to depth. Join needs it to know how long
  // a rebuilt parent must be.
  std::vector<int32_t> lengths{0};
  int32_t depth = 0;
  Vec ent{kQuietNaN};  // node 0 of a new object reads as a NaN
  // The last index of ent, whose size is always highest + 1. Entries can outlast their nodes, so
  // this may be above the largest node in the tree.
  int32_t highest = 0;
  // The synthesis pair g1, g2 and the analysis pair f1, f2. They are kept with the mode, type and
  // p of the last decomposition, because Split and Join take only a node address.
  Vec g1{0.0}, g2{0.0}, f1{0.0}, f2{0.0};
  int32_t mode = 0, type = 0;
  double p = 0;

  static int64_t Node(int32_t level, int32_t index) {
    // A negative level gives a fraction that truncates to 0, so the address {-3, 6} names node 0 +
    // 6 - 1 = 5. An index outside its level is accepted too; only the resulting number counts.
    const double power = std::trunc(std::pow(2.0, level));
    return static_cast<int64_t>(power) + index - 1;
  }
  int32_t Find(int32_t k, int32_t& offset, int32_t& count, int32_t& pos) const {
    if (nodes.empty()) return 21;
    pos = -1;
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i] == k) pos = static_cast<int32_t>(i);
    if (pos < 0) return 21;
    offset = 0;
    // Merged columns hold -1 as their count and own no values, so they must not shift the offset.
    for (int32_t i = 0; i < pos; ++i)
      if (counts[static_cast<std::size_t>(i)] != -1) offset += counts[static_cast<std::size_t>(i)];
    count = counts[static_cast<std::size_t>(pos)];
    return 0;
  }
  // Node numbers grow with the level, so the largest terminal number lies on the deepest level.
  // Marks of -1 cannot win, as the maximum starts at 0.
  int32_t TreeDepth() const {
    int32_t m = 0;
    for (int32_t n : nodes) m = std::max(m, n);
    return m > 0 ? FloorLog2(int64_t{m} + 1) : 0;
  }

  int32_t Decompose(const Vec& x, int32_t a, int32_t md, int32_t t, double pp, const Vec& s1, const Vec& s2,
                    const Vec& a1, const Vec& a2) {
    // The order of these three checks is part of the contract under test. All of them come before
    // the object is reset, so a refused call leaves the previous tree in place.
    if (s1.empty() || s2.empty() || a1.empty() || a2.empty()) return 18;
    // Written as tests for a bad value, so a NaN, for which every comparison is false, is let
    // through.
    if (((t == 1 || t == 2) && pp <= 0) || (t == 3 && pp < 1)) return 24;
    if (t < 0 || t > 5) return -20061;
    *this = Model();
    // Level a has 2^a nodes, numbered from 2^a - 1. For a = 2 these are nodes 3 to 6, and the
    // entropy table covers nodes 0 to 6.
    const int32_t n2 = 1 << a;
    nodes.resize(static_cast<std::size_t>(n2));
    counts.assign(static_cast<std::size_t>(n2), 0);
    for (int32_t i = 0; i < n2; ++i) nodes[static_cast<std::size_t>(i)] = n2 - 1 + i;
    lengths.assign(static_cast<std::size_t>(a) + 1, 0);
    depth = a;
    ent.assign(static_cast<std::size_t>(2 * n2 - 1), kQuietNaN);
    highest = 2 * n2 - 2;
    p = pp, mode = md, type = t, g1 = s1, g2 = s2, f1 = a1, f2 = a2;
    coef = x;
    lengths[0] = static_cast<int32_t>(x.size());
    // The root's entropy has to be taken here, because the loop below replaces the signal by its
    // coefficients.
    ent[0] = Entropy(x.data(), lengths[0], t, pp);
    const int32_t L = ExtLength(static_cast<int32_t>(f1.size()), static_cast<int32_t>(f2.size()));
    for (int32_t j = 1; j <= a; ++j) {
      const int32_t prev = lengths[static_cast<std::size_t>(j - 1)];
      const int32_t c = (prev + L - 1 + 1) / 2;
      // For an even length in mode 2 half the count is enough, as the coefficients repeat after
      // that: 8 values with L = 3 give c = 5 but k = 4. Any other case keeps all c values.
      const int32_t k = md == 2 && prev % 2 == 0 ? prev / 2 : c;
      Vec next(static_cast<std::size_t>((1 << j) * k));
      for (int32_t i = 0; i < (1 << (j - 1)); ++i) {
        const Vec parent(coef.begin() + i * prev, coef.begin() + (i + 1) * prev);
        Vec oa, ob;
        // Fails if a level has run out of values. One value with one-tap filters leaves 0 values
        // at level 1, so level 2 returns code 1, and the object ends as a new one rather than
        // keeping its old tree.
        if (const int32_t code = Analyse(parent, f1, f2, md, c, oa, ob)) {
          *this = Model();
          return code;
        }
        // Parent i writes its children to places 2i and 2i + 1, which keeps the values in the
        // order of the node numbers.
        std::copy(oa.begin(), oa.begin() + k, next.begin() + 2 * i * k);
        std::copy(ob.begin(), ob.begin() + k, next.begin() + (2 * i + 1) * k);
        ent[static_cast<std::size_t>((1 << j) - 1 + 2 * i)] = Entropy(oa.data(), k, t, pp);
        ent[static_cast<std::size_t>((1 << j) + 2 * i)] = Entropy(ob.data(), k, t, pp);
      }
      coef = next;
      lengths[static_cast<std::size_t>(j)] = k;
    }
    for (int32_t& c : counts) c = lengths[static_cast<std::size_t>(a)];
    return 0;
  }

  int32_t Split(int32_t level, int32_t index) {
    const int64_t k = Node(level, index);
    if (k < 0) return 19;
    int32_t o = 0, m = 0, q = 0;
    // The range test comes first so that the cast to 32 bits cannot turn a huge node number into
    // one that exists.
    if (k > std::numeric_limits<int32_t>::max() || Find(static_cast<int32_t>(k), o, m, q)) return 21;
    // Taken before the list changes; comparing it with the depth afterwards shows whether the
    // split opened a new level.
    const int32_t D = TreeDepth();
    const int32_t L = ExtLength(static_cast<int32_t>(f1.size()), static_cast<int32_t>(f2.size()));
    const int32_t c = (L + m - 1 + 1) / 2;
    Vec oa, ob;
    const Vec x(coef.begin() + o, coef.begin() + o + m);
    // Returns before anything has been changed, so a failed split needs no undoing.
    if (const int32_t code = Analyse(x, f1, f2, mode, c, oa, ob)) return code;
    const int32_t kk = mode == 2 && m % 2 == 0 ? m / 2 : c;
    oa.resize(static_cast<std::size_t>(kk));
    ob.resize(static_cast<std::size_t>(kk));
    const auto left = static_cast<int32_t>(2 * k + 1);
    // The left child takes the parent's place and the right child goes directly after it. This
    // keeps the list in left-to-right order, matching the splice of the values below.
    nodes[static_cast<std::size_t>(q)] = left;
    counts[static_cast<std::size_t>(q)] = kk;
    nodes.insert(nodes.begin() + q + 1, left + 1);
    counts.insert(counts.begin() + q + 1, kk);
    Vec nc(coef.begin(), coef.begin() + o);
    nc.insert(nc.end(), oa.begin(), oa.end());
    nc.insert(nc.end(), ob.begin(), ob.end());
    nc.insert(nc.end(), coef.begin() + o + m, coef.end());
    coef = nc;
    const int32_t D2 = TreeDepth();
    // Only a new deepest level adds a length. A split within the existing depth finds its level
    // recorded already.
    if (D2 > D) {
      lengths.resize(static_cast<std::size_t>(D2) + 1);
      lengths[static_cast<std::size_t>(D2)] = kk;
      depth = D2;
    }
    const int32_t e = left + 1;
    if (highest < e) {
      // The table may grow past nodes that do not exist. Splitting node 2 of the tree [1, 2] adds
      // nodes 5 and 6, and the entries of 3 and 4 become readable as all ones.
      ent.resize(static_cast<std::size_t>(e) + 1, kAllOnes);
      highest = e;
    }
    // Runs after the table has grown, as both indices may lie beyond its former end. The parent's
    // entropy stays where it is.
    ent[static_cast<std::size_t>(e - 1)] = Entropy(oa.data(), kk, type, p);
    ent[static_cast<std::size_t>(e)] = Entropy(ob.data(), kk, type, p);
    return 0;
  }

  int32_t Join(int32_t level, int32_t index) {
    const int64_t k = Node(level, index);
    if (k < 0) return 19;
    // Comes before the level check, so a terminal node at the full depth gives code 20 and not 19.
    if (std::find(nodes.begin(), nodes.end(), k) != nodes.end()) return 20;
    const int32_t D = TreeDepth();
    // Tests the level as the caller named it, not the node's real one: an inner node addressed
    // through a level at or below the tree's depth is refused.
    if (level >= D) return 19;
    // Ancestor table: row D the terminal nodes, each row above the parents of the row below.
    const auto cols = static_cast<int32_t>(nodes.size());
    std::vector<std::vector<int32_t>> table(static_cast<std::size_t>(D) + 1,
                                            std::vector<int32_t>(static_cast<std::size_t>(cols)));
    table[static_cast<std::size_t>(D)] = nodes;
    // Rows count steps up from the terminal nodes, so they are not tree levels when the tree is
    // uneven. For [3, 4, 2] the rows from the bottom are 3 4 2, then 1 1 0, then 0 0 -1.
    for (int32_t r = D - 1; r >= 0; --r)
      for (int32_t c = 0; c < cols; ++c) {
        const int32_t below = table[static_cast<std::size_t>(r) + 1][static_cast<std::size_t>(c)];
        table[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = below <= 0 ? -1 : (below - 1) / 2;
      }
    // In every column that passes through k above the bottom row, gathers k and the inner nodes
    // below it. For k = 0 in the tree [3, 4, 2] that gives nodes 0 and 1.
    std::vector<int32_t> collected;
    for (int32_t r = 0; r < D; ++r)
      for (int32_t c = 0; c < cols; ++c)
        if (table[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == k)
          for (int32_t rr = r; rr < D; ++rr)
            collected.push_back(table[static_cast<std::size_t>(rr)][static_cast<std::size_t>(c)]);
    // Larger numbers first, so that children are rebuilt before the parent that needs them;
    // duplicates arise because several columns share an ancestor.
    std::sort(collected.begin(), collected.end(), std::greater<>());
    collected.erase(std::unique(collected.begin(), collected.end()), collected.end());
    if (collected.empty()) return -1;  // below a terminal node: 19 or 21, nothing changed
    // Finds the leftmost column below a child. An inner child merged earlier was written to that
    // same column, so the unchanged table still locates it.
    auto column = [&](int32_t child) {
      for (int32_t c = 0; c < cols; ++c)
        for (int32_t r = 0; r <= D; ++r)
          if (table[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == child) return c;
      return -1;
    };
    const int32_t Lp = ExtLength(static_cast<int32_t>(g1.size()), static_cast<int32_t>(g2.size()));
    Model saved = *this;
    for (int32_t m : collected) {
      // The level of m, found as the level of its right child 2m + 2 less one. For m = 1 this is
      // floor(log2(5)) - 1 = 1.
      const int32_t lambda = FloorLog2(2 * int64_t{m} + 3) - 1;
      const int32_t E = lengths[static_cast<std::size_t>(lambda)];
      int32_t o = 0, F = 0, q = 0, o2 = 0, H = 0, q2 = 0;
      Find(2 * m + 1, o, F, q);
      Find(2 * m + 2, o2, H, q2);
      // Copies a child's values and, if it holds exactly half the parent's length, continues them
      // periodically to the count that synthesis needs. With E = 8 and Lp = 3, 4 values grow to P
      // = 5, and 2 * 5 - 3 + 1 = 8 values come back. The rule looks at the count alone, not at the
      // mode.
      auto take = [&](int32_t from, int32_t n) {
        Vec v(coef.begin() + from, coef.begin() + from + n);
        const int32_t P = (Lp + E - 1) / 2;
        if (n > 0 && n == E / 2 && P > n)
          for (int32_t j = n; j < P; ++j) v.push_back(v[static_cast<std::size_t>((j - n) % n)]);
        return v;
      };
      Vec out;
      if (const int32_t code = Synthesise(take(o, F), take(o2, H), g1, g2, out)) {
        *this = saved;  // the model undoes completed merges, as the library does
        return code;
      }
      const int32_t J = lengths[static_cast<std::size_t>(lambda)];
      // Synthesis may give fewer or more than J values. A parent of 9 with db2 on both sides comes
      // back as 10 and is cut below; with haar analysis and db2 synthesis its 5 coefficients give
      // only 8, and a zero fills the last place.
      out.resize(std::max<std::size_t>(out.size(), static_cast<std::size_t>(J)), 0.0);
      const auto cl = static_cast<std::size_t>(column(2 * m + 1)), cr = static_cast<std::size_t>(column(2 * m + 2));
      // The parent takes the left child's column and the right one is marked, not erased: the
      // column numbers of the table must stay valid until the last merge is done.
      nodes[cl] = m, counts[cl] = J;
      nodes[cr] = -1, counts[cr] = -1;
      Vec nc(coef.begin(), coef.begin() + o);
      // Replaces both children at once, which works because the right child's values follow the
      // left child's directly.
      nc.insert(nc.end(), out.begin(), out.begin() + J);
      nc.insert(nc.end(), coef.begin() + o + F + H, coef.end());
      coef = nc;
      const int32_t D2 = TreeDepth();
      if (D2 < depth) {
        lengths.resize(static_cast<std::size_t>(D2) + 1);
        depth = D2;
      }
      // Entries are dropped only when the merged pair is the last in the table. Joining the full
      // tree [3, 4, 5, 6] to its root takes highest from 6 to 4, 2 and 0, but joining node 1 alone
      // leaves it at 6, with the entries of 3 and 4 still readable.
      if (highest == 2 * m + 2) {
        highest -= 2;
        ent.resize(static_cast<std::size_t>(highest) + 1);
      }
    }
    std::vector<int32_t> n2, c2;
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i] != -1) n2.push_back(nodes[i]), c2.push_back(counts[i]);
    nodes = n2, counts = c2;
    return 0;
  }
};

// Numbers must be equal, with 0 and -0 counted as equal. As soon as one side is a NaN the bits
// decide, so a NaN matches only the identical NaN.
bool Same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::memcmp(&a, &b, sizeof a) == 0;
  return a == b;
}

// Maps the model's codes to those of the exports: 19 becomes -42219, while zero and codes that are
// already negative stay as they are.
int32_t Host(int32_t code) { return code > 0 ? -(42200 + code) : code; }

std::vector<int32_t> TreeOf(uint32_t ref) {
  Array1D out({9.0});
  EXPECT_EQ(WvkWPacketReadTreeStrH(ref, out.handle), 0);
  std::vector<int32_t> nodes(static_cast<std::size_t>(std::max(out.size(), 0)));
  // The node numbers are 32-bit integers that begin 4 bytes into the block, so they are copied as
  // bytes instead of being read as doubles.
  if (!nodes.empty())
    std::memcpy(nodes.data(), reinterpret_cast<const unsigned char*>(*out.handle) + 4, nodes.size() * 4);
  return nodes;
}

// Compares everything the exports can show with the model: tree, values and entropies. An ASSERT
// here leaves only this function, so a caller that loops must test for failures itself.
void ExpectAgrees(const Packet& pk, const Model& m) {
  ASSERT_EQ(TreeOf(pk.ref), m.nodes);
  int32_t offset = 0;
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    // With level 0 the index is the node number itself, as 2^0 + n - 1 = n.
    NodeAddress a{0, m.nodes[i], -7};
    Array1D out({5.0});
    ASSERT_EQ(WvkWPacketReadCoeffH(pk.ref, &a, out.handle), 0);
    const Vec v = out.values();
    ASSERT_EQ(static_cast<int32_t>(v.size()), m.counts[i]) << "node " << m.nodes[i];
    for (std::size_t j = 0; j < v.size(); ++j)
      ASSERT_TRUE(Same(v[j], m.coef[static_cast<std::size_t>(offset) + j]))
          << "node " << m.nodes[i] << " value " << j << ": " << v[j] << " vs " << m.coef[offset + j];
    offset += m.counts[i];
  }
  // Goes two entries past the end of the table to check that those reads are refused and leave the
  // caller's variable untouched.
  for (int32_t n = 0; n <= m.highest + 2; ++n) {
    // Level -3 contributes 0, so index n + 1 names node n. This reads the table through an unusual
    // address at the same time.
    NodeAddress a{-3, n + 1, 0};
    double e = 1234.5;
    const int32_t code = WvkWPacketReadEntropyH(pk.ref, &a, &e);
    if (n > m.highest) {
      ASSERT_EQ(code, -42219) << "entropy of node " << n;
      ASSERT_EQ(e, 1234.5);
    } else {
      ASSERT_EQ(code, 0) << "entropy of node " << n;
      ASSERT_TRUE(Same(e, m.ent[static_cast<std::size_t>(n)]))
          << "entropy of node " << n << ": " << e << " vs " << m.ent[static_cast<std::size_t>(n)];
    }
  }
}

struct Bank {
  const char* name;
  Vec f1, f2, g1, g2;
};

// Pairs of equal and unequal lengths, synthesis longer and shorter than the analysis, and one-tap filters.
std::vector<Bank> Banks() {
  const auto& db2 = wvk::test::Bank("db2");
  const auto& haar = wvk::test::Bank("haar");
  const Vec a5 = {-0.125, 0.25, 0.75, 0.25, -0.125}, a3 = {-0.5, 1, -0.5};
  const Vec s3 = {0.5, 1, 0.5}, s5 = {-0.125, -0.25, 0.75, -0.25, -0.125};
  // The mixed pairs are not meant to reconstruct a signal. They make the extension lengths of
  // analysis and synthesis differ, which exercises the padding, cutting and periodic continuation
  // in Join.
  return {{"db2", db2.fA, db2.fB, db2.gA, db2.gB},
          {"legall", a5, a3, s3, s5},
          {"haar analysis, db2 synthesis", haar.fA, haar.fB, db2.gA, db2.gB},
          {"db2 analysis, haar synthesis", db2.fA, db2.fB, haar.gA, haar.gB},
          {"haar analysis, 6-tap synthesis",
           haar.fA,
           haar.fB,
           {0.1, 0.2, 0.3, 0.4, 0.5, 0.6},
           {0.2, -0.1, 0.3, 0.7, -0.4, 0.1}},
          {"one tap", {1.0}, {-0.5}, {1.0}, {2.0}}};
}

TEST(Letter, RandomCallsAgreeWithTheModel) {
  const int32_t lengths[] = {1, 2, 3, 5, 8, 11, 16};
  for (const Bank& bk : Banks()) {
    for (int32_t mode = 0; mode <= 2; ++mode) {
      for (uint32_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(::testing::Message() << bk.name << " mode " << mode << " seed " << seed);
        std::mt19937 rng(seed * 7919 + static_cast<uint32_t>(mode));
        HostBank hb(bk.f1, bk.f2, bk.g1, bk.g2);
        Packet pk;
        Model m;
        ExpectAgrees(pk, m);
        // Stops at the first disagreement, since every later step would start from two different
        // states.
        for (int step = 0; step < 120 && !::testing::Test::HasFailure(); ++step) {
          const int op = static_cast<int>(rng() % 8);
          // Gives levels -1 to 5 and indices -1 to 10, so many addresses are negative, name no
          // node or reach past their level.
          int32_t level = static_cast<int32_t>(rng() % 7) - 1;
          int32_t index = static_cast<int32_t>(rng() % 12) - 1;
          if (rng() % 2 == 0) {
            // A terminal node, or for a join one of its ancestors, sometimes named from a level above.
            int32_t t = m.nodes[rng() % m.nodes.size()];
            // Climbs one to three parents, stopping at the root, as a terminal node itself cannot
            // be joined.
            if (op == 3 || op == 4)
              for (uint32_t up = 1 + rng() % 3; up > 0 && t > 0; --up) t = (t - 1) / 2;
            level = FloorLog2(int64_t{t} + 1);
            index = t - (1 << level) + 1;
            // Names the same node from one level higher: node 5 is {2, 2} and also {1, 4}, because
            // 2 + 4 - 1 = 5.
            if (level > 0 && rng() % 4 == 0) --level, index += 1 << level;
          }
          NodeAddress addr{level, index, 99};
          if (op == 0 && rng() % 3 == 0) {
            const int32_t n = lengths[rng() % std::size(lengths)];
            Vec x(static_cast<std::size_t>(n));
            for (double& v : x) v = static_cast<double>(static_cast<int32_t>(rng() % 2001) - 1000) / 64;
            if (rng() % 4 == 0) x[0] = 0, x[x.size() - 1] = 1;
            const int32_t a = static_cast<int32_t>(rng() % 5);
            // Type 6 is drawn as well, and the values of p include some that types 1 to 3 refuse,
            // so part of these calls must fail and leave the tree alone.
            const int32_t type = static_cast<int32_t>(rng() % 7);
            const double ps[] = {0.5, 1.0, 2.5, 0.0, -1.0};
            const double p = ps[rng() % std::size(ps)];
            Array1D sig(x);
            FilterPair s = hb.synthesis(), an = hb.analysis();
            const int32_t code = WvkWPacketDecomposition1DH(pk.ref, sig.handle, a, mode, type, p, &s, &an);
            ASSERT_EQ(code, Host(m.Decompose(x, a, mode, type, p, bk.g1, bk.g2, bk.f1, bk.f2))) << "decompose " << a;
          } else if (op <= 2) {
            const NodeAddress before = addr;
            const int32_t code = WvkWPacketSplit1DH(pk.ref, &addr);
            ASSERT_EQ(std::memcmp(&before, &addr, sizeof addr), 0);
            ASSERT_EQ(code, Host(m.Split(level, index))) << "split {" << level << ", " << index << "}";
          } else if (op <= 4) {
            const int32_t code = WvkWPacketJoin1DH(pk.ref, &addr);
            const int32_t expected = m.Join(level, index);
            // The model leaves the choice between two codes open for a node below a terminal one;
            // for every other case the code must match exactly.
            if (expected == -1)
              ASSERT_TRUE(code == -42219 || code == -42221) << "join below a terminal node: " << code;
            else
              ASSERT_EQ(code, Host(expected)) << "join {" << level << ", " << index << "}";
          } else if (op == 5) {
            // Write: the right count scales the values, a wrong count is refused.
            int32_t o = 0, c = 0, q = 0;
            const int64_t k = Model::Node(level, index);
            const bool terminal = k >= 0 && m.Find(static_cast<int32_t>(k), o, c, q) == 0;
            // Even the random count from 0 to 3 can happen to be right, so the expected code below
            // is worked out from n and c, not from the way n was chosen.
            const int32_t n = terminal && rng() % 4 != 0 ? c : static_cast<int32_t>(rng() % 4);
            Vec v(static_cast<std::size_t>(n));
            for (int32_t i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i * 0.25 - 1;
            Array1D in(v);
            const int32_t code = WvkWPacketWriteCoeffH(pk.ref, in.handle, &addr);
            const int32_t expected = k < 0 ? 19 : !terminal ? 21 : n != c ? 25 : 0;
            ASSERT_EQ(code, Host(expected)) << "write {" << level << ", " << index << "}";
            // Only the values change. The entropies in the model stay as they were, and the
            // comparison after the step checks that a write does not recompute them.
            if (expected == 0) std::copy(v.begin(), v.end(), m.coef.begin() + o);
          } else if (op == 6) {
            // Read of a node that is not terminal empties the output.
            int32_t o = 0, c = 0, q = 0;
            const int64_t k = Model::Node(level, index);
            Array1D out({1.0, 2.0, 3.0});
            const int32_t code = WvkWPacketReadCoeffH(pk.ref, &addr, out.handle);
            const int32_t expected = k < 0 ? 19 : m.Find(static_cast<int32_t>(k), o, c, q);
            ASSERT_EQ(code, Host(expected)) << "read {" << level << ", " << index << "}";
            if (expected != 0) { ASSERT_EQ(out.size(), 0); }
          } else if (rng() % 4 == 0) {
            Array1D out({1.0, 2.0, 3.0});
            const int32_t code = WvkWPacketReconstruction1DH(pk.ref, out.handle);
            // Reconstruction is the join of the root with its values copied out. If the root is
            // already terminal the expected code is therefore 20.
            const int32_t expected = m.Join(0, 0);
            ASSERT_EQ(code, Host(expected)) << "reconstruction";
            if (expected == 0) {
              ASSERT_EQ(out.values().size(), m.coef.size());
              for (std::size_t i = 0; i < m.coef.size(); ++i) ASSERT_TRUE(Same(out.values()[i], m.coef[i])) << i;
            } else {
              ASSERT_EQ(out.size(), 0);
            }
          }
          // Runs after failed calls as well, which shows that a refusal changed nothing beyond
          // what the model allows.
          ExpectAgrees(pk, m);
        }
      }
    }
  }
}

// Children without values (one-tap filters halve one value to none) cannot be synthesised: the join
// and the reconstruction give the synthesis code 1 and change nothing.
TEST(Letter, JoinOfEmptyChildrenGivesTheSynthesisCode) {
  struct Case {
    int32_t n, level;
    std::vector<int32_t> tree;
  };
  // Lengths halve rounding down, so the last level is empty each time: 1 gives 0, 2 gives 1 then
  // 0, and 3 gives 1 then 0.
  const Case cases[] = {{1, 1, {1, 2}}, {2, 2, {3, 4, 5, 6}}, {3, 2, {3, 4, 5, 6}}};
  for (const Case& c : cases) {
    HostBank hb({1.0}, {-0.5}, {1.0}, {2.0});
    Packet pk;
    ASSERT_EQ(pk.Decompose(Vec(static_cast<std::size_t>(c.n), 1.0), c.level, hb), 0);
    EXPECT_EQ(pk.Join(0, 0), -42201) << c.n;
    Array1D out({1.0});
    EXPECT_EQ(WvkWPacketReconstruction1DH(pk.ref, out.handle), -42201) << c.n;
    EXPECT_EQ(out.size(), 0);
    EXPECT_EQ(pk.Tree(), c.tree);
  }
}

// Each export's failures in the order of its checks: every row breaks its own check and every later
// one, so that only the order gives the expected code; the outputs are emptied or left as each export
// says, and the object is unchanged. The object is db2, mode 0, 8 values, level 2 with node 2 joined:
// tree [3, 4, 2], level lengths [8, 5, 4], highest node 4.
TEST(Letter, FailureTablesInOrder) {
  const auto& db2 = wvk::test::Bank("db2");
  HostBank hb(db2);
  Packet pk;
  const Vec x = {1, -2, 3, 0.5, 4, -1, 2, 0.25};
  ASSERT_EQ(pk.Decompose(x, 2, hb), 0);
  ASSERT_EQ(pk.Join(1, 1), 0);
  const auto before = pk.Terminals();
  const double e3 = pk.Entropy(3);
  // A reference that was real and then deleted, so the rows test a stale one and not merely a
  // number that was never given out.
  uint32_t dead = 0;
  ASSERT_EQ(WvkWPacketRefMakeH(&dead), 0);
  ASSERT_EQ(WvkWPacketRefDeleteH(dead), 0);

  struct Row {
    const char* what;
    int32_t expected;
    std::function<int32_t(Array1D&)> call;
    bool emptied;  // the output array: emptied, or left as given
  };
  Array1D empty, wrongCount({1.0, 2.0, 3.0}), signal(x);
  Array1D noFilter;
  double entropyOut = 7.5;  // never written by a failed entropy read
  const auto node = [](int32_t level, int32_t index) { return NodeAddress{level, index, 0}; };
  auto decompose = [&](uint32_t ref, Array1D& sig, int32_t level, int32_t type, double p, bool filters) {
    FilterPair s = hb.synthesis(), a = hb.analysis();
    // With filters false just the second analysis filter is empty, which is enough for the filter
    // check to refuse the call.
    if (!filters) a.second = noFilter.handle;
    return WvkWPacketDecomposition1DH(ref, sig.handle, level, 0, type, p, &s, &a);
  };
  const std::vector<Row> rows = {
      {"decompose: empty signal", -42201, [&](Array1D&) { return decompose(dead, empty, -1, 1, 0, false); }, false},
      {"decompose: level", -42212, [&](Array1D&) { return decompose(dead, signal, -1, 1, 0, false); }, false},
      {"decompose: reference", -42226, [&](Array1D&) { return decompose(dead, signal, 1, 1, 0, false); }, false},
      {"decompose: filter", -42218, [&](Array1D&) { return decompose(pk.ref, signal, 1, 1, 0, false); }, false},
      {"decompose: parameter", -42224, [&](Array1D&) { return decompose(pk.ref, signal, 1, 3, 0.5, true); }, false},
      {"decompose: type", -20061, [&](Array1D&) { return decompose(pk.ref, signal, 40, 6, -1, true); }, false},
      {"tree string: reference", -42226, [&](Array1D& o) { return WvkWPacketReadTreeStrH(0, o.handle); }, true},
      {"read: node", -42219,
       [&](Array1D& o) {
         // Node -1 together with a dead reference: the expected code shows that a read checks the
         // sign of the node before the reference.
         NodeAddress a = node(0, -1);
         return WvkWPacketReadCoeffH(dead, &a, o.handle);
       },
       true},
      {"read: reference", -42226,
       [&](Array1D& o) {
         NodeAddress a = node(1, 0);
         return WvkWPacketReadCoeffH(dead, &a, o.handle);
       },
       true},
      {"read: internal node", -42221,
       [&](Array1D& o) {
         NodeAddress a = node(1, 0);
         return WvkWPacketReadCoeffH(pk.ref, &a, o.handle);
       },
       true},
      {"read: node below a terminal one", -42221,
       [&](Array1D& o) {
         NodeAddress a = node(2, 3);
         return WvkWPacketReadCoeffH(pk.ref, &a, o.handle);
       },
       true},
      {"write: node", -42219,
       [&](Array1D&) {
         // Level 40 gives a node number beyond 32 bits, which counts as a bad node and is reported
         // before the dead reference and the wrong count.
         NodeAddress a = node(40, 0);
         return WvkWPacketWriteCoeffH(dead, wrongCount.handle, &a);
       },
       false},
      {"write: reference", -42226,
       [&](Array1D&) {
         NodeAddress a = node(1, 0);
         return WvkWPacketWriteCoeffH(dead, wrongCount.handle, &a);
       },
       false},
      {"write: internal node", -42221,
       [&](Array1D&) {
         NodeAddress a = node(1, 0);
         return WvkWPacketWriteCoeffH(pk.ref, wrongCount.handle, &a);
       },
       false},
      {"write: count", -42225,
       [&](Array1D&) {
         NodeAddress a = node(2, 0);
         return WvkWPacketWriteCoeffH(pk.ref, wrongCount.handle, &a);
       },
       false},
      {"entropy: reference", -42226,
       [&](Array1D&) {
         // The same bad pair as in the read row above, but here the reference is reported first:
         // the entropy read has a different order of checks.
         NodeAddress a = node(0, -1);
         return WvkWPacketReadEntropyH(dead, &a, &entropyOut);
       },
       false},
      {"entropy: negative node", -42219,
       [&](Array1D&) {
         NodeAddress a = node(0, -1);
         return WvkWPacketReadEntropyH(pk.ref, &a, &entropyOut);
       },
       false},
      {"entropy: above the highest node", -42219,
       [&](Array1D&) {
         // This is node 5, one above the highest node 4 that remained after node 2 was joined.
         NodeAddress a = node(2, 2);
         return WvkWPacketReadEntropyH(pk.ref, &a, &entropyOut);
       },
       false},
      {"entropy: level 31", -42219,
       [&](Array1D&) {
         // The sum 2^31 + 1 - 2^31 - 1 is node 0, which has an entropy, yet the call must be
         // refused. The subtraction is done in two halves because 2^31 does not fit in an int.
         NodeAddress a = node(31, 1 - (1 << 30) - (1 << 30));
         return WvkWPacketReadEntropyH(pk.ref, &a, &entropyOut);
       },
       false},
      {"entropy: reference before the missing output", -42226,
       [&](Array1D&) {
         NodeAddress a = node(0, 1);
         return WvkWPacketReadEntropyH(dead, &a, nullptr);
       },
       false},
      {"entropy: node before the missing output", -42219,
       [&](Array1D&) {
         NodeAddress a = node(0, 5);
         return WvkWPacketReadEntropyH(pk.ref, &a, nullptr);
       },
       false},
      {"entropy: missing output", -42201,
       [&](Array1D&) {
         // Node 1 is an inner node, but its entropy is still in the table, so only the missing
         // output is left to fail.
         NodeAddress a = node(0, 1);
         return WvkWPacketReadEntropyH(pk.ref, &a, nullptr);
       },
       false},
      {"split: reference", -42226,
       [&](Array1D&) {
         NodeAddress a = node(0, -1);
         return WvkWPacketSplit1DH(dead, &a);
       },
       false},
      {"split: node", -42219,
       [&](Array1D&) {
         NodeAddress a = node(-1, 0);
         return WvkWPacketSplit1DH(pk.ref, &a);
       },
       false},
      {"split: internal node", -42221,
       [&](Array1D&) {
         NodeAddress a = node(1, 0);
         return WvkWPacketSplit1DH(pk.ref, &a);
       },
       false},
      {"split: node below a terminal one", -42221,
       [&](Array1D&) {
         NodeAddress a = node(2, 2);
         return WvkWPacketSplit1DH(pk.ref, &a);
       },
       false},
      {"join: reference", -42226,
       [&](Array1D&) {
         NodeAddress a = node(0, -1);
         return WvkWPacketJoin1DH(dead, &a);
       },
       false},
      {"join: node", -42219,
       [&](Array1D&) {
         NodeAddress a = node(1000, 0);
         return WvkWPacketJoin1DH(pk.ref, &a);
       },
       false},
      {"join: terminal node named at a deep level", -42220,
       [&](Array1D&) {
         NodeAddress a = node(0, 2);
         return WvkWPacketJoin1DH(pk.ref, &a);
       },
       false},
      {"join: terminal node at the depth", -42220,
       [&](Array1D&) {
         // Node 4 is terminal and its level equals the depth, so two checks apply; the terminal
         // one must come first.
         NodeAddress a = node(2, 1);
         return WvkWPacketJoin1DH(pk.ref, &a);
       },
       false},
      {"join: level at the depth", -42219,
       [&](Array1D&) {
         NodeAddress a = node(2, -2);  // node 1, named at level 2
         return WvkWPacketJoin1DH(pk.ref, &a);
       },
       false},
      {"reconstruction: reference", -42226, [&](Array1D& o) { return WvkWPacketReconstruction1DH(dead, o.handle); },
       true},
      {"delete: reference", -42226, [&](Array1D&) { return WvkWPacketRefDeleteH(dead); }, false},
      {"delete: zero", -42226, [&](Array1D&) { return WvkWPacketRefDeleteH(0); }, false},
  };
  for (const Row& r : rows) {
    Array1D out({4.0, 5.0});
    EXPECT_EQ(r.call(out), r.expected) << r.what;
    if (r.emptied) {
      EXPECT_EQ(out.size(), 0) << r.what;
    } else {
      EXPECT_EQ(out.values(), (Vec{4.0, 5.0})) << r.what;
    }
    EXPECT_EQ(entropyOut, 7.5) << r.what;
    EXPECT_EQ(pk.Tree(), (std::vector<int32_t>{3, 4, 2})) << r.what;
    EXPECT_EQ(pk.Terminals(), before) << r.what;
    EXPECT_EQ(pk.Entropy(3), e3) << r.what;
    double e = 0;
    // Node 5 must stay beyond the table, so no failed call may have enlarged it.
    EXPECT_EQ(pk.Entropy(0, 5, e), -42219) << r.what;
  }

  // A failed resize is the result and empties the output; the reconstruction has joined the tree by then.
  struct Resized {
    const char* what;
    std::function<int32_t(Array1D&)> call;
    std::vector<int32_t> tree;
  };
  // The order matters: the reconstruction joins the shared object down to its root, so it has to
  // come last for the other two to find [3, 4, 2].
  const std::vector<Resized> resized = {
      {"tree string", [&](Array1D& o) { return WvkWPacketReadTreeStrH(pk.ref, o.handle); }, {3, 4, 2}},
      {"read",
       [&](Array1D& o) {
         NodeAddress a = node(1, 1);
         return WvkWPacketReadCoeffH(pk.ref, &a, o.handle);
       },
       {3, 4, 2}},
      {"reconstruction", [&](Array1D& o) { return WvkWPacketReconstruction1DH(pk.ref, o.handle); }, {0}},
  };
  for (const Resized& r : resized) {
    Array1D out({4.0, 5.0});
    // Set after the output array has been built and cleared straight after the call, so that only
    // the export under test meets the failing resize. Its code 7 comes back as -42207.
    DxrtFailResizeAt(1, 7);
    EXPECT_EQ(r.call(out), -42207) << r.what;
    DxrtFailResizeAt(0, 0);
    EXPECT_EQ(out.size(), 0) << r.what;
    EXPECT_EQ(pk.Tree(), r.tree) << r.what;
  }
}

// Every type with parameters at and beyond the edges of its range (a NaN fails neither test): the code
// and, on success, every node's entropy; a refusal leaves the previous tree.
TEST(Letter, EntropyParameterRanges) {
  const auto& db2 = wvk::test::Bank("db2");
  const double inf = std::numeric_limits<double>::infinity();
  // The double just below 1 and 1 itself lie on either side of the limit for type 3, and -0.0 must
  // be refused like 0.0 by types 1 and 2.
  const double ps[] = {kQuietNaN, inf, -inf, 0.0, -0.0, 1e-300, 0.5, 1.0, std::nextafter(1.0, 0.0), 2.0, -3.0};
  // The square of 1e-170 underflows to 0, so the logarithmic types must skip it just like the true
  // zeros.
  const Vec x = {3, -4, 0, 1, -1, 0.5, 2, 0, 1e-170, -7};
  for (int32_t type = -1; type <= 6; ++type) {
    for (double p : ps) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " p " << p);
      HostBank hb(db2);
      Packet pk;
      Model m;
      // Gives both sides a small tree first. After a refused call it must still be there, which an
      // empty new object could not show.
      ASSERT_EQ(pk.Decompose({1, 2, 3}, 1, hb, 0, 0, 0), 0);
      ASSERT_EQ(m.Decompose({1, 2, 3}, 1, 0, 0, 0, db2.gA, db2.gB, db2.fA, db2.fB), 0);
      const int32_t code = pk.Decompose(x, 2, hb, 1, type, p);
      ASSERT_EQ(code, Host(m.Decompose(x, 2, 1, type, p, db2.gA, db2.gB, db2.fA, db2.fB)));
      ExpectAgrees(pk, m);
      if (code == 0) {
        // Splits node 4 with the type and p kept from the decomposition, so an unusual p is also
        // checked on the path that computes entropies later.
        ASSERT_EQ(pk.Split(2, 1), 0);
        ASSERT_EQ(m.Split(2, 1), 0);
        ExpectAgrees(pk, m);
      }
    }
  }
}

}  // namespace
