/*
 * Converts between tree addresses, node numbers and levels, and builds, searches and clears the
 * two structures that describe a packet tree. InitTree and InitTerminalList first free what they
 * are given and free it again if an allocation fails, so a failed call leaves no half-built state.
 * FindTerminal sums the counts ahead of a node to locate its coefficients, which ties the list
 * order to the storage order.
 */
#include "packets/tree.h"

#include <bit>
#include <cmath>
#include <limits>

#include "core/codes.h"

namespace wvk {

int32_t NodeFromAddress(int32_t level, int32_t index) noexcept {
  // Refusing high levels first keeps the power at 2^30 or less, so the cast from double is in
  // range.
  if (level > kMaxPacketLevel) return -1;
  // std::ldexp(1, level) is exact, and 0 after truncation for every negative level.
  const auto power = static_cast<int64_t>(std::trunc(std::ldexp(1.0, level)));
  // The sum is formed in 64 bits, so a large index cannot overflow before the range test. Level 2,
  // index 1 gives 4 + 1 - 1 = 4.
  const int64_t node = power + index - 1;
  return node < 0 || node > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(node);
}

int32_t NodeLevel(int32_t node) noexcept {
  // Node 5 becomes 6, binary 110, whose width 3 gives level 2. Adding 1 as unsigned keeps the
  // largest int32 from overflowing.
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
  // The scan runs from the end, so the last entry wins if a node is listed twice.
  for (int32_t i = list.count - 1; i >= 0 && found < 0; --i)
    if (list.nodes[i] == node) found = i;
  if (found < 0) return kNodeNotTerminal;
  int64_t offset = 0;
  // Adding the -1 of a removed entry would pull the offset back by one. Counts 4, -1, 3 with the
  // match at position 2 give offset 4.
  for (int32_t i = 0; i < found; ++i)
    if (list.counts[i] != -1) offset += list.counts[i];
  place = {static_cast<int32_t>(offset), list.counts[found], found};
  return 0;
}

int32_t TreeDepth(const TerminalList& list) noexcept {
  // Starting at 0 makes an empty list, or one holding only removed entries, count as depth 0.
  int32_t highest = 0;
  for (int32_t i = 0; i < list.count; ++i)
    if (list.nodes[i] > highest) highest = list.nodes[i];
  return NodeLevel(highest);
}

int32_t InitTree(PacketTree& tree, int32_t a) noexcept {
  FreeTree(tree);
  if (a < 0 || a > kMaxPacketLevel) return kNoMemory;
  // Depth 3 gives 15 entries and highest node 14. At depth 30 the shift reaches 2^31, which needs
  // the 64-bit type.
  const int64_t entries = (int64_t{1} << (a + 1)) - 1;
  const double one = 0.0;
  if (!tree.levelLengths.AllocateZeroed(static_cast<std::size_t>(a) + 1) ||
      !tree.entropies.Allocate(static_cast<std::size_t>(entries)) || !tree.synthesisFirst.AllocateCopy(&one, 1) ||
      !tree.synthesisSecond.AllocateCopy(&one, 1) || !tree.analysisFirst.AllocateCopy(&one, 1) ||
      !tree.analysisSecond.AllocateCopy(&one, 1)) {
    FreeTree(tree);
    return kNoMemory;
  }
  // Entries that no decomposition has set yet read as a NaN.
  const double nan = std::bit_cast<double>(uint64_t{0x7FF8000000000000});
  for (int64_t i = 0; i < entries; ++i) tree.entropies[static_cast<std::size_t>(i)] = nan;
  tree.depth = a;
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
}

int32_t InitTerminalList(TerminalList& list, int32_t a) noexcept {
  FreeTerminalList(list);
  if (a < 0 || a > kMaxPacketLevel) return kNoMemory;
  const int64_t n = int64_t{1} << a;
  if (!list.nodes.Allocate(static_cast<std::size_t>(n)) || !list.counts.AllocateZeroed(static_cast<std::size_t>(n))) {
    FreeTerminalList(list);
    return kNoMemory;
  }
  // For a = 2 this stores nodes 3, 4, 5 and 6, the whole of level 2 from left to right.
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
