// Splitting a terminal node, joining a subtree and reconstructing the root of a packet tree.
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

#include "core/codes.h"
#include "filters/onelevel.h"
#include "packets/entropy.h"
#include "packets/packet.h"

namespace wvk {
namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

void Copy(double* to, const double* from, int64_t n) noexcept {
  if (n > 0) std::memcpy(to, from, static_cast<std::size_t>(n) * sizeof(double));
}

// Grows an array to room for n elements, keeping its first keep elements. Fails without change.
template <class T>
bool Reserve(Scratch<T>& s, int64_t n, int64_t keep) noexcept {
  if (static_cast<int64_t>(s.size()) >= n) return true;
  Scratch<T> grown;
  if (!grown.Allocate(static_cast<std::size_t>(n))) return false;
  if (keep > 0) std::memcpy(static_cast<void*>(grown.data()), s.data(), static_cast<std::size_t>(keep) * sizeof(T));
  s = std::move(grown);
  return true;
}

}  // namespace

int32_t SplitNode(PacketTree& tree, TerminalList& list, int32_t level, int32_t index, int64_t memoryBytes) noexcept {
  const int32_t k = NodeFromAddress(level, index);
  if (k < 0) return kNodeNumber;
  TerminalPlace place;
  if (const int32_t code = FindTerminal(list, k, place)) return code;
  if (const int32_t code = FormDeferredRoot(tree)) return code;
  const int32_t depth = TreeDepth(list);
  const int32_t nNode = place.count;

  const FilterPairView analysis = tree.Analysis();
  const int32_t L = ExtensionLength(analysis);
  const int32_t nChild = static_cast<int32_t>((int64_t{L} + nNode) / 2);  // ceil((L + nNode - 1) / 2)
  // The children of a node of the deepest addressable level would have no int32 numbers.
  if (k > (kInt32Max - 2) / 2) return kNoMemory;
  const int32_t kept = tree.mode == 2 && nNode % 2 == 0 ? nNode / 2 : nChild;
  const int32_t left = 2 * k + 1, right = 2 * k + 2;
  const int64_t total = int64_t{tree.total} - nNode + 2 * int64_t{kept};
  if (total > kInt32Max || list.count == kInt32Max) return kNoMemory;
  const bool inPlace = static_cast<int64_t>(tree.coefficients.size()) >= total;
  // A grown array keeps room for more splits, so that a run of them does not copy the array each time.
  const int64_t room = std::min<int64_t>(kInt32Max, std::max<int64_t>(total, tree.total + int64_t{tree.total} / 2));
  // Admission before anything is allocated: the two children (nChild values each), the grown coefficient
  // array unless the node's place has room, and the entropy table up to the right child's entry.
  const int64_t bound =
      2 * int64_t{nChild} + (inPlace ? 0 : room) + (tree.highestNode < right ? int64_t{right} + 1 : 0);
  if (memoryBytes > 0 && 8 * bound > memoryBytes) return kNoMemory;

  Scratch<double> outA, outB;
  if (!outA.Allocate(static_cast<std::size_t>(nChild)) || !outB.Allocate(static_cast<std::size_t>(nChild)))
    return kNoMemory;
  if (const int32_t code = AnalyseOneLevel(tree.coefficients.data() + place.offset, nNode, analysis, tree.mode, 1,
                                           {outA.data(), nChild, outB.data(), nChild}))
    return code;
  double leftEntropy = 0, rightEntropy = 0;
  if (const int32_t code = NodeEntropy(outA.data(), kept, tree.entropyType, tree.parameter, leftEntropy)) return code;
  if (const int32_t code = NodeEntropy(outB.data(), kept, tree.entropyType, tree.parameter, rightEntropy)) return code;

  // Everything that can fail comes first: the grown tables are only swapped in at the end.
  const int32_t tail = tree.total - place.offset - nNode;
  Scratch<double> coefficients;
  if (!inPlace && !coefficients.Allocate(static_cast<std::size_t>(room))) return kNoMemory;
  const int64_t entries = int64_t{list.count} + 1;
  const auto listRoom = static_cast<int64_t>(list.nodes.size()) >= entries
                            ? entries
                            : std::max<int64_t>(entries, 2 * int64_t{list.count});
  if (!Reserve(list.nodes, listRoom, list.count) || !Reserve(list.counts, listRoom, list.count)) return kNoMemory;
  const int32_t newDepth = std::max(depth, NodeLevel(left));
  if (newDepth > depth && !Reserve(tree.levelLengths, int64_t{newDepth} + 1, int64_t{tree.depth} + 1)) return kNoMemory;
  if (!tree.entropies.ReserveTwo()) return kNoMemory;

  // Coefficients: the node's values give way to its two children.
  if (inPlace) {
    double* base = tree.coefficients.data();
    std::memmove(base + place.offset + 2 * int64_t{kept}, base + place.offset + nNode,
                 static_cast<std::size_t>(tail) * sizeof(double));
    Copy(base + place.offset, outA.data(), kept);
    Copy(base + place.offset + kept, outB.data(), kept);
  } else {
    const double* old = tree.coefficients.data();
    double* base = coefficients.data();
    Copy(base, old, place.offset);
    Copy(base + place.offset, outA.data(), kept);
    Copy(base + place.offset + kept, outB.data(), kept);
    Copy(base + place.offset + 2 * int64_t{kept}, old + place.offset + nNode, tail);
    tree.coefficients = std::move(coefficients);
  }
  tree.total = static_cast<int32_t>(total);

  // Terminal list: the node's position becomes the left child, the right child follows it.
  const int32_t position = place.position;
  for (int32_t i = list.count; i > position + 1; --i) {
    list.nodes[i] = list.nodes[i - 1];
    list.counts[i] = list.counts[i - 1];
  }
  list.nodes[position] = left;
  list.counts[position] = kept;
  list.nodes[position + 1] = right;
  list.counts[position + 1] = kept;
  ++list.count;

  if (newDepth > depth) {
    tree.levelLengths[static_cast<std::size_t>(newDepth)] = kept;
    tree.depth = newDepth;
  }
  if (tree.highestNode < right) {
    // New slots read as the NaN whose 64 bits are all ones until something computes them.
    tree.entropies.Resize(int64_t{right} + 1);
    tree.highestNode = right;
  }
  tree.entropies.Set(left, leftEntropy);
  tree.entropies.Set(right, rightEntropy);
  return kOk;
}

namespace {

// The synthesis pair of a join and the working arrays its merges share.
struct MergeWork {
  FilterPairView synthesis;
  int32_t Lp = 0;  // the synthesis pair's extension length
  Scratch<double> extA, extB, out;
};

// The parent of the pair left (countA values), right (countB values): the first count = levelLengths of
// the parent's level values of their synthesis, each child first extended periodically where it has half
// its parent's count and the synthesis needs more values. Zeros fill a synthesis shorter than count. The
// same values also go to copy when it is not empty, in the same pass; to copy alone when parent is null
// (count >= 1 and copy not empty then).
int32_t Merge(const double* left, int32_t countA, const double* right, int32_t countB, int32_t count, MergeWork& work,
              double* parent, UnalignedSink copy) noexcept {
  const int32_t wanted = static_cast<int32_t>((int64_t{work.Lp} + count - 1) / 2);
  // A child without values stays as it is (null when the array is empty): the synthesis refuses it.
  auto extended = [&](int32_t n) { return n < 1 || n != count / 2 || wanted <= n ? n : wanted; };
  const int32_t extendedA = extended(countA), extendedB = extended(countB);
  const int64_t formed = SynthesisCount(extendedA, extendedB, work.synthesis, 1);
  // The synthesis is written to the parent's values at once, a longer one cut to count as it is formed
  // (a parent without values takes one into out, which is then dropped; its children are never extended).
  double* to = parent;
  if (count < 1) {
    if (!Reserve(work.out, 1, 0)) return kNoMemory;
    to = work.out.data();
  }
  const int64_t limit = std::max(count, 1);
  // Each output is a sum over all the taps on both children, so the outputs that meet stored values
  // alone are formed from the children in place, and only the last few, which meet the extension, from
  // short windows of the extended children starting j0 values in (the outputs then start 2 j0 later).
  const bool extends = extendedA != countA || extendedB != countB;
  const int64_t inPlace =
      extends ? std::clamp<int64_t>(SynthesisCount(countA, countB, work.synthesis, 1), 0, limit) : limit;
  if (inPlace > 0) {
    if (const int32_t code = SynthesiseOneLevel(left, countA, right, countB, work.synthesis, 1, to,
                                                {count < 1 ? UnalignedSink{} : copy, inPlace, to == nullptr}))
      return code;
  }
  const int64_t kept = std::min(formed, limit);
  if (extends && (inPlace == 0 || inPlace < kept)) {
    const int32_t j0 = static_cast<int32_t>(inPlace / 2);
    const int32_t windowA = extendedA - j0, windowB = extendedB - j0;
    if (!Reserve(work.extA, windowA, 0) || !Reserve(work.extB, windowB, 0) ||
        !Reserve(work.out, std::max<int64_t>(kept - 2 * int64_t{j0}, 1), 0))
      return kNoMemory;
    for (int32_t t = 0; t < windowA; ++t) work.extA[static_cast<std::size_t>(t)] = left[(j0 + t) % countA];
    for (int32_t t = 0; t < windowB; ++t) work.extB[static_cast<std::size_t>(t)] = right[(j0 + t) % countB];
    if (const int32_t code = SynthesiseOneLevel(work.extA.data(), windowA, work.extB.data(), windowB, work.synthesis, 1,
                                                work.out.data(), {{}, limit - 2 * int64_t{j0}}))
      return code;
    const int64_t from = inPlace - 2 * int64_t{j0};
    if (to != nullptr) Copy(to + inPlace, work.out.data() + from, kept - inPlace);
    if (copy.bytes != nullptr) copy.Store(inPlace, work.out.data() + from, kept - inPlace);
  }
  for (int64_t i = std::max<int64_t>(formed, 0); parent != nullptr && i < count; ++i) parent[i] = 0;
  if (copy.bytes != nullptr) copy.Zero(std::max<int64_t>(formed, 0), count - std::max<int64_t>(formed, 0));
  return kOk;
}

}  // namespace

namespace {

// A joined run's place in the coefficients: offset values before it, count of its own, and the total after
// the join.
struct RunPlace {
  int64_t offset, count, total;
};

// The coefficients with the run's values replaced by the joined ones (joined values at from, which the
// last merge's buffer holds when the join formed them). -20001 without change when the array cannot grow.
int32_t CommitValues(PacketTree& tree, RunPlace run, const double* from, int32_t joined,
                     Scratch<double>& lastValues) noexcept {
  const int64_t offset = run.offset, total = run.total;
  const int64_t tailFrom = offset + run.count, tail = tree.total - tailFrom;
  if (offset == 0 && tail == 0 && from == lastValues.data()) {
    // The whole tree joined (a reconstruction): the last merge's values become the coefficients.
    tree.coefficients = std::move(lastValues);
  } else if (static_cast<int64_t>(tree.coefficients.size()) >= total) {
    double* base = tree.coefficients.data();
    std::memmove(base + offset + joined, base + tailFrom, static_cast<std::size_t>(tail) * sizeof(double));
    Copy(base + offset, from, joined);
  } else {
    Scratch<double> coefficients;
    if (!coefficients.Allocate(static_cast<std::size_t>(total))) return kNoMemory;
    Copy(coefficients.data(), tree.coefficients.data(), offset);
    Copy(coefficients.data() + offset, from, joined);
    Copy(coefficients.data() + offset + joined, tree.coefficients.data() + tailFrom, tail);
    tree.coefficients = std::move(coefficients);
  }
  return kOk;
}

// JoinNode; when copy is not empty and the join ends in one merge of at most copy.count values (always
// so for the root of a whole tree), that merge also writes its values to copy and copied is set.
int32_t Join(PacketTree& tree, TerminalList& list, int32_t level, int32_t index, UnalignedSink copy,
             bool& copied) noexcept {
  copied = false;
  const int32_t k = NodeFromAddress(level, index);
  if (k < 0) return kNodeNumber;
  for (int32_t i = 0; i < list.count; ++i)
    if (list.nodes[i] == k) return kNodeTerminal;
  if (level >= TreeDepth(list)) return kNodeNumber;

  // The terminal nodes below k form one run of the list, since it is in left-to-right order.
  const int32_t lk = NodeLevel(k);
  int32_t first = -1, last = -1;
  int64_t offset = 0, runTotal = 0;
  for (int32_t i = 0; i < list.count; ++i) {
    const int32_t t = list.nodes[i], lt = NodeLevel(t);
    if (lt > lk && ((int64_t{t} + 1) >> (lt - lk)) - 1 == k) {
      if (first < 0) first = i;
      last = i;
      runTotal += list.counts[i];
    } else if (first < 0) {
      offset += list.counts[i];
    }
  }
  // No terminal node below k: k lies below a terminal node of a shallower branch.
  if (first < 0) return kNodeNotTerminal;
  if (const int32_t code = FormDeferredRoot(tree)) return code;

  // A whole tree's last merge writes copy alone when the root's children lie side by side afterwards:
  // both terminal (the coefficients as they are) or both merged here (the right one is then written
  // after the left one, into the left one's buffer). The tree then keeps them in place of the root.
  const int32_t half = tree.depth >= 1 ? tree.levelLengths[1] : 0;
  const bool leftTerminal = list.nodes[first] == 1, rightTerminal = list.nodes[last] == 2;
  const bool defer = k == 0 && copy.bytes != nullptr && tree.levelLengths[0] >= 1 &&
                     tree.levelLengths[0] <= copy.count && half >= 1 && leftTerminal == rightTerminal;

  // The merges run over the run from left to right with a stack of the nodes formed so far: two
  // siblings on top give way to their parent. Each parent depends only on its children, so this gives
  // the values of merging pair by pair, and each terminal's values are read once, in place. The nodes
  // waiting on the stack lie on ever deeper levels, so a parent is written to its level's buffer for
  // left or right children, which no other waiting node holds.
  MergeWork work;
  work.synthesis = tree.Synthesis();
  work.Lp = ExtensionLength(work.synthesis);
  const int32_t leaves = last - first + 1;
  Scratch<int32_t> merged;  // the merged nodes
  if (!merged.Allocate(static_cast<std::size_t>(leaves))) return kNoMemory;
  int32_t mergedCount = 0;
  struct Waiting {
    int32_t node, count;
    const double* values;
  };
  Waiting stack[kMaxPacketLevel + 3]{};
  int32_t top = 0;
  Scratch<double> parents[2 * (kMaxPacketLevel + 1)];
  auto buffer = [&](int32_t node) -> Scratch<double>& { return parents[2 * NodeLevel(node) + (node + 1) % 2]; };
  const double* values = tree.coefficients.data() + offset;
  for (int32_t i = first; i <= last; ++i) {
    stack[top++] = {list.nodes[i], list.counts[i], values};
    values += list.counts[i];
    while (top >= 2 && stack[top - 2].node % 2 == 1 && stack[top - 1].node == stack[top - 2].node + 1) {
      const Waiting left = stack[top - 2], right = stack[top - 1];
      const int32_t parent = (left.node - 1) / 2;
      const int32_t parentCount = tree.levelLengths[static_cast<std::size_t>(NodeLevel(parent))];
      // A deferred root's right child goes after the left one, which reserved room for both.
      Scratch<double>& to = defer && parent == 2 ? buffer(1) : buffer(parent);
      const int32_t at = defer && parent == 2 ? half : 0;
      if (!(defer && parent == 0) && !Reserve(to, int64_t{parentCount} * (defer && parent == 1 ? 2 : 1), 0))
        return kNoMemory;
      double* const values = defer && parent == 0 ? nullptr : to.data() + at;
      // The last merge forms k itself: its values can go to the caller's copy in the same pass.
      const UnalignedSink alsoTo =
          copy.bytes != nullptr && parent == k && parentCount <= copy.count ? copy : UnalignedSink{};
      if (const int32_t code =
              Merge(left.values, left.count, right.values, right.count, parentCount, work, values, alsoTo))
        return code;
      copied = alsoTo.bytes != nullptr;
      merged[static_cast<std::size_t>(mergedCount++)] = parent;
      top -= 2;
      stack[top++] = {parent, parentCount, values};
    }
  }
  if (top != 1 || stack[0].node != k) return kNodeNotTerminal;  // not a complete subtree: cannot happen
  const int32_t joined = stack[0].count;
  const double* srcValues = stack[0].values;

  // Commit: the run of the list becomes k, its values k's.
  const int64_t total = int64_t{tree.total} - runTotal + joined;
  if (total > kInt32Max) return kNoMemory;
  if (defer) {
    // The root's children stay as the coefficients: the terminal ones as they are, merged ones from
    // the left child's buffer.
    if (!leftTerminal) tree.coefficients = std::move(buffer(1));
    tree.deferredHalf = half;
  } else if (const int32_t code = CommitValues(tree, {offset, runTotal, total}, srcValues, joined, buffer(k))) {
    return code;
  }
  tree.total = static_cast<int32_t>(total);
  list.nodes[first] = k;
  list.counts[first] = joined;
  const int32_t removed = last - first;
  for (int32_t i = last + 1; i < list.count; ++i) {
    list.nodes[i - removed] = list.nodes[i];
    list.counts[i - removed] = list.counts[i];
  }
  list.count -= removed;
  tree.depth = std::min(tree.depth, TreeDepth(list));

  // The entropy table loses the last pair whenever the pair merged holds its highest entry, in the
  // order deepest level first, right to left within a level: descending node numbers.
  std::sort(merged.data(), merged.data() + mergedCount, std::greater<>());
  for (int32_t i = 0; i < mergedCount; ++i)
    if (tree.highestNode == 2 * merged[static_cast<std::size_t>(i)] + 2) tree.highestNode -= 2;
  tree.entropies.Resize(int64_t{tree.highestNode} + 1);
  return kOk;
}

}  // namespace

int32_t FormDeferredRoot(PacketTree& tree) noexcept {
  const int32_t half = tree.deferredHalf;
  if (half < 1) return kOk;
  MergeWork work;
  work.synthesis = tree.Synthesis();
  work.Lp = ExtensionLength(work.synthesis);
  const int32_t n = tree.levelLengths[0];
  Scratch<double> root;
  if (!root.Allocate(static_cast<std::size_t>(n))) return kNoMemory;
  const double* children = tree.coefficients.data();
  // The merge that the reconstruction ran, now into the root's own values.
  if (const int32_t code = Merge(children, half, children + half, half, n, work, root.data(), {})) return code;
  tree.coefficients = std::move(root);
  tree.deferredHalf = 0;
  return kOk;
}

int32_t JoinNode(PacketTree& tree, TerminalList& list, int32_t level, int32_t index) noexcept {
  bool copied = false;
  return Join(tree, list, level, index, {}, copied);
}

int32_t ReconstructPacket(PacketTree& tree, TerminalList& list, UnalignedSink dest, int32_t& count) noexcept {
  // The last merge writes the root's values to dest as well, saving a pass over them.
  bool copied = false;
  if (const int32_t code = Join(tree, list, 0, 0, dest, copied)) return code;
  TerminalPlace root;
  if (const int32_t code = FindTerminal(list, 0, root)) return code;
  count = std::min(root.count, dest.count);
  if (!copied && dest.bytes != nullptr) dest.Store(0, tree.coefficients.data() + root.offset, count);
  return kOk;
}

}  // namespace wvk
