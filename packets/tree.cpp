// The packet tree model's small operations: node numbers, the terminal list, the entropy table.
#include "packets/tree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "core/codes.h"

namespace wvk {

// An index outside the level's width isn't refused here: it simply names a node of another level.
// Level 1, index 2 gives 2 + 2 - 1 = 3, the first node of level 2.
int32_t NodeFromAddress(int32_t level, int32_t index) noexcept {
  if (level > kMaxPacketLevel) return -1;
  // std::ldexp(1, level) is exact, and 0 after truncation for every negative level.
  const auto power = static_cast<int64_t>(std::trunc(std::ldexp(1.0, level)));
  // Summed in 64 bits, because 2^30 plus a large index can pass the int32 range before the check
  // below rejects it.
  const int64_t node = power + index - 1;
  return node < 0 || node > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(node);
}

int32_t NodeLevel(int32_t node) noexcept {
  // For node 5, 5 + 1 = 6 is 110 in binary, three bits wide, so the level is 2. The unsigned sum
  // keeps the largest int32 node from overflowing.
  return static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(node) + 1u)) - 1;
}

namespace {
int32_t Length(const Scratch<double>& f) noexcept { return static_cast<int32_t>(f.size()); }
}  // namespace

FilterPairView PacketTree::Analysis() const noexcept {
  return {{analysisFirst.data(), Length(analysisFirst)}, {analysisSecond.data(), Length(analysisSecond)}};
}

FilterPairView PacketTree::Synthesis() const noexcept {
  return {{synthesisFirst.data(), Length(synthesisFirst)}, {synthesisSecond.data(), Length(synthesisSecond)}};
}

int32_t FindTerminal(const TerminalList& list, int32_t node, TerminalPlace& place) noexcept {
  if (list.count < 1) return kNodeNotTerminal;
  int32_t found = -1;
  // Searches from the end, so the last match would win if a node were listed twice.
  for (int32_t i = list.count - 1; i >= 0 && found < 0; --i)
    if (list.nodes[i] == node) found = i;
  if (found < 0) return kNodeNotTerminal;
  int64_t offset = 0;
  for (int32_t i = 0; i < found; ++i)
    if (list.counts[i] != -1) offset += list.counts[i];
  // Written only on success; a failed search leaves the caller's place untouched. With counts 4,
  // 3, 3, the third terminal gets offset 7.
  place = {static_cast<int32_t>(offset), list.counts[found], found};
  return 0;
}

// Breadth-first numbering puts the largest node number on the deepest level, so one NodeLevel call
// at the end is enough.
int32_t TreeDepth(const TerminalList& list) noexcept {
  int32_t highest = 0;
  for (int32_t i = 0; i < list.count; ++i)
    if (list.nodes[i] > highest) highest = list.nodes[i];
  return NodeLevel(highest);
}

bool EntropyTable::Init(std::size_t entries) noexcept {
  Reset();
  if (!dense_.Allocate(entries)) return false;
  // Entries that no decomposition has set yet read as a NaN.
  const double nan = std::bit_cast<double>(uint64_t{0x7FF8000000000000});
  for (std::size_t i = 0; i < entries; ++i) dense_[i] = nan;
  denseCount_ = static_cast<int32_t>(entries);
  count_ = denseCount_;
  return true;
}

void EntropyTable::Reset() noexcept {
  dense_.Reset();
  nodes_.Reset();
  values_.Reset();
  denseCount_ = 0;
  sparseCount_ = 0;
  count_ = 0;
}

// The binary search relies on nodes_ being ascending, which Set maintains. The result is
// sparseCount_ when every stored node is smaller, so callers test for that before reading the
// slot.
int32_t EntropyTable::Find(int32_t node) const noexcept {
  const int32_t* begin = nodes_.data();
  return static_cast<int32_t>(std::lower_bound(begin, begin + sparseCount_, node) - begin);
}

double EntropyTable::Get(int32_t node) const noexcept {
  if (node < denseCount_) return dense_[static_cast<std::size_t>(node)];
  const int32_t i = Find(node);
  if (i < sparseCount_ && nodes_[static_cast<std::size_t>(i)] == node) return values_[static_cast<std::size_t>(i)];
  // Slots that nothing has computed since the table last grew over them.
  return std::bit_cast<double>(~uint64_t{0});
}

// SplitNode calls this before it changes anything, so that storing the two children's entropies
// afterwards needs no allocation and cannot fail.
bool EntropyTable::ReserveTwo() noexcept {
  const auto needed = static_cast<std::size_t>(sparseCount_) + 2;
  // With 8 entries stored and room for 8, 10 are needed and 20 get allocated.
  if (nodes_.size() >= needed) return true;
  // Doubling the room keeps a run of splits linear in their number.
  const std::size_t room = std::max<std::size_t>(8, 2 * needed);
  Scratch<int32_t> nodes;
  Scratch<double> values;
  // Both arrays are obtained before either member is replaced, so nodes_ and values_ keep matching
  // sizes on failure.
  if (!nodes.Allocate(room) || !values.Allocate(room)) return false;
  std::copy_n(nodes_.data(), sparseCount_, nodes.data());
  std::copy_n(values_.data(), sparseCount_, values.data());
  nodes_ = std::move(nodes);
  values_ = std::move(values);
  return true;
}

void EntropyTable::Resize(int64_t entries) noexcept {
  if (entries < count_) {
    // Lowering the dense count makes the cut permanent. After shrinking 7 dense entries to 5 and
    // growing back to 7, node 5 is looked up in the sparse list and reads as the all-ones NaN, not
    // its old value.
    denseCount_ = static_cast<int32_t>(std::min<int64_t>(denseCount_, entries));
    while (sparseCount_ > 0 && nodes_[static_cast<std::size_t>(sparseCount_) - 1] >= entries) --sparseCount_;
  }
  // Growing changes nothing but this number, since an entry absent from the sparse list already
  // reads as unset.
  count_ = entries;
}

// Neither the table's size nor the sparse room is checked here: call Resize and ReserveTwo first,
// as SplitNode does.
void EntropyTable::Set(int32_t node, double value) noexcept {
  if (node < denseCount_) {
    dense_[static_cast<std::size_t>(node)] = value;
    return;
  }
  const int32_t i = Find(node);
  if (i == sparseCount_ || nodes_[static_cast<std::size_t>(i)] != node) {
    // Moves the larger nodes up one place, starting from the end so that none is overwritten
    // before it is copied.
    for (int32_t j = sparseCount_; j > i; --j) {
      nodes_[static_cast<std::size_t>(j)] = nodes_[static_cast<std::size_t>(j) - 1];
      values_[static_cast<std::size_t>(j)] = values_[static_cast<std::size_t>(j) - 1];
    }
    nodes_[static_cast<std::size_t>(i)] = node;
    ++sparseCount_;
  }
  values_[static_cast<std::size_t>(i)] = value;
}

int32_t InitTree(PacketTree& tree, int32_t level) noexcept {
  FreeTree(tree);
  if (level < 0 || level > kMaxPacketLevel) return kNoMemory;
  // Computed in 64 bits because at level 30 the shift reaches 2^31; the highest node, 2^31 - 2,
  // still fits int32.
  const int64_t entries = (int64_t{1} << (level + 1)) - 1;
  const double one = 0.0;
  if (!tree.levelLengths.AllocateZeroed(static_cast<std::size_t>(level) + 1) ||
      !tree.entropies.Init(static_cast<std::size_t>(entries)) || !tree.synthesisFirst.AllocateCopy(&one, 1) ||
      !tree.synthesisSecond.AllocateCopy(&one, 1) || !tree.analysisFirst.AllocateCopy(&one, 1) ||
      !tree.analysisSecond.AllocateCopy(&one, 1)) {
    FreeTree(tree);
    return kNoMemory;
  }
  tree.depth = level;
  tree.highestNode = static_cast<int32_t>(entries - 1);
  return 0;
}

void FreeTree(PacketTree& tree) noexcept {
  tree.coefficients.Reset();
  tree.levelLengths.Reset();
  tree.entropies.Reset();
  tree.synthesisFirst.Reset();
  tree.synthesisSecond.Reset();
  tree.analysisFirst.Reset();
  tree.analysisSecond.Reset();
  tree.total = 0;
  tree.depth = 0;
  tree.highestNode = 0;
  tree.mode = 0;
  tree.entropyType = 0;
  tree.parameter = 0;
  // Must be cleared along with the coefficients, or FormDeferredRoot would try to merge children
  // that are gone.
  tree.deferredHalf = 0;
}

int32_t InitTerminalList(TerminalList& list, int32_t level) noexcept {
  FreeTerminalList(list);
  if (level < 0 || level > kMaxPacketLevel) return kNoMemory;
  const int64_t n = int64_t{1} << level;
  if (!list.nodes.Allocate(static_cast<std::size_t>(n)) || !list.counts.AllocateZeroed(static_cast<std::size_t>(n))) {
    FreeTerminalList(list);
    return kNoMemory;
  }
  // A level's nodes are consecutive from left to right: level 2 gives 3, 4, 5, 6.
  for (int64_t i = 0; i < n; ++i) list.nodes[static_cast<std::size_t>(i)] = static_cast<int32_t>(n - 1 + i);
  list.count = static_cast<int32_t>(n);
  return 0;
}

void FreeTerminalList(TerminalList& list) noexcept {
  list.nodes.Reset();
  list.counts.Reset();
  list.count = 0;
}

}  // namespace wvk
