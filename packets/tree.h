// The packet tree model: node numbering, the terminal list and the coefficient store of one packet
// object, and the small operations on them.
//
// Nodes are numbered breadth-first: the root is 0, the children of n are 2n + 1 (left, first filter)
// and 2n + 2 (right, second filter), node n lies at level floor(log2(n + 1)). Only terminal nodes hold
// coefficients; they are concatenated in terminal-list order. The entropy table is indexed by node
// number and keeps an entry for every node computed since the last decomposition, up to the highest
// node.
#ifndef WVK_PACKETS_TREE_H
#define WVK_PACKETS_TREE_H

#include <cstdint>

#include "core/scratch.h"
#include "filters/filterbank.h"

namespace wvk {

// The highest level whose node numbers fit int32 (nodes of level 30 reach 2^31 - 2).
constexpr int32_t kMaxPacketLevel = 30;

// Node number of level and index: trunc(2^level) + index - 1, the power evaluated as a real number, so
// a negative level counts as 2^level = 0. Levels beyond kMaxPacketLevel and results outside int32
// give -1, which every export refuses with code 19. Never fails otherwise.
int32_t NodeFromAddress(int32_t level, int32_t index) noexcept;

// Level of node n >= 0: floor(log2(n + 1)).
int32_t NodeLevel(int32_t node) noexcept;

// The terminal nodes in left-to-right order with their coefficient counts. The arrays may have room for
// more than count entries. During a join an entry may be marked removed (node and count -1); outside a
// join none is.
struct TerminalList {
  Scratch<int32_t> nodes;
  Scratch<int32_t> counts;
  int32_t count = 0;
};

// The entropy of every node from 0 to size() - 1. The nodes of the last decomposition sit in a dense
// array; the entries beyond it are kept as a sorted list of the nodes splits computed, every other
// entry reading as the NaN whose 64 bits are all ones. A split then costs no time or memory in
// proportion to 2^level however deep the tree grows.
class EntropyTable {
 public:
  // entries entries, each the quiet NaN until set through Dense. False (and an empty table) when they
  // cannot be allocated.
  bool Init(std::size_t entries) noexcept;
  void Reset() noexcept;
  std::size_t size() const noexcept { return static_cast<std::size_t>(count_); }
  double Get(int32_t node) const noexcept;
  // The decomposition's own entry of node < size() (set before any split or shrink).
  double& Dense(int32_t node) noexcept { return dense_[static_cast<std::size_t>(node)]; }
  // Room for two more computed entries beyond the dense array. False without change when there is none.
  bool ReserveTwo() noexcept;
  // Grows the table to entries (new entries read as the all-ones NaN) or shrinks it, dropping the rest.
  void Resize(int64_t entries) noexcept;
  // Sets node < size(); beyond the dense array it takes one of the reserved places when it is new.
  void Set(int32_t node, double value) noexcept;

 private:
  int32_t Find(int32_t node) const noexcept;  // first sparse position whose node is not below node

  Scratch<double> dense_;
  int32_t denseCount_ = 0;
  Scratch<int32_t> nodes_;
  Scratch<double> values_;
  int32_t sparseCount_ = 0;
  int64_t count_ = 0;
};

struct PacketTree {
  Scratch<double> coefficients;  // room for at least total values
  int32_t total = 0;
  Scratch<int32_t> levelLengths;  // room for at least depth + 1 entries
  int32_t depth = 0;
  EntropyTable entropies;  // highestNode + 1 entries
  int32_t highestNode = 0;
  Scratch<double> synthesisFirst, synthesisSecond, analysisFirst, analysisSecond;
  int32_t mode = 0;
  int32_t entropyType = 0;
  double parameter = 0;
  // Above 0 after a reconstruction that wrote the root to the host alone: the tree is the root, but
  // coefficients still hold its two children (deferredHalf values each, left then right) until
  // FormDeferredRoot forms the root from them, before anything reads or writes the coefficients.
  int32_t deferredHalf = 0;

  FilterPairView Analysis() const noexcept;
  FilterPairView Synthesis() const noexcept;
};

// Where a terminal node's coefficients are.
struct TerminalPlace {
  int32_t offset = 0;
  int32_t count = 0;
  int32_t position = 0;
};

// Offset (the sum of the counts before it, skipping removed entries), count and list position of a
// terminal node. Code 21 when the list is empty or does not hold the node.
int32_t FindTerminal(const TerminalList& list, int32_t node, TerminalPlace& place) noexcept;

// floor(log2(m + 1)) for the largest node number m in the list, 0 when no entry exceeds 0.
int32_t TreeDepth(const TerminalList& list) noexcept;

// A tree of depth level: no coefficients, level + 1 level lengths (0), 2^(level+1) - 1 entropy entries
// (quiet NaN), highest node 2^(level+1) - 2, one-value placeholder filters (0), settings cleared. -20001
// when the tables cannot be allocated or level exceeds kMaxPacketLevel; the tree is then freed.
int32_t InitTree(PacketTree& tree, int32_t level) noexcept;
void FreeTree(PacketTree& tree) noexcept;

// 2^level entries: nodes 2^level - 1 ... 2^(level+1) - 2, counts 0. -20001 when they cannot be
// allocated (or level exceeds kMaxPacketLevel); the list is then freed.
int32_t InitTerminalList(TerminalList& list, int32_t level) noexcept;
void FreeTerminalList(TerminalList& list) noexcept;

}  // namespace wvk

#endif
