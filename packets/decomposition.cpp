// The full packet decomposition of a signal into a fresh tree.
#include <algorithm>
#include <limits>
#include <utility>

#include "core/codes.h"
#include "filters/onelevel.h"
#include "kernels/kernels.h"
#include "packets/entropy.h"
#include "packets/packet.h"

namespace wvk {
namespace {

bool CopyFilter(Scratch<double>& to, Filter f) noexcept {
  return to.AllocateCopy(f.taps, static_cast<std::size_t>(f.length));
}

// The state of a newly made object: the root alone, no coefficients.
int32_t InitialState(PacketTree& tree, TerminalList& list) noexcept {
  if (const int32_t code = InitTree(tree, 0)) return code;
  return InitTerminalList(list, 0);
}

// Whether the tables of depth level fit int32 counts and, with a positive budget, memoryBytes: the
// entropy table, the terminal list, and the two levels alive at a time.
bool TablesFit(int32_t n, int32_t level, int32_t L, int32_t mode, int64_t memoryBytes) noexcept {
  if (level > kMaxPacketLevel) return false;
  int64_t prev = n, largestPair = n;
  for (int32_t j = 1; j <= level; ++j) {
    const int64_t k = mode == 2 && prev % 2 == 0 ? prev / 2 : (prev + L) / 2;
    const int64_t size = (int64_t{1} << j) * k;
    if (size > std::numeric_limits<int32_t>::max()) return false;
    largestPair = std::max(largestPair, (int64_t{1} << (j - 1)) * prev + size);
    prev = k;
  }
  const int64_t bytes = 8 * ((int64_t{2} << level) - 1) + 8 * (int64_t{1} << level) + 8 * largestPair;
  return memoryBytes <= 0 || bytes <= memoryBytes;
}

// Builds the tree of depth level into tree and list (fresh), or returns the first failure.
int32_t Build(UnalignedSamples signal, int32_t level, const PacketSettings& settings, PacketTree& tree,
              TerminalList& list) noexcept {
  if (const int32_t code = InitTree(tree, level)) return code;
  if (const int32_t code = InitTerminalList(list, level)) return code;
  const FilterPairView synthesis = settings.synthesis, analysis = settings.analysis;
  const int32_t mode = settings.mode, type = settings.entropyType;
  const double p = settings.p;
  tree.parameter = p;
  tree.mode = mode;
  tree.entropyType = type;
  if (!CopyFilter(tree.synthesisFirst, synthesis.first) || !CopyFilter(tree.synthesisSecond, synthesis.second) ||
      !CopyFilter(tree.analysisFirst, analysis.first) || !CopyFilter(tree.analysisSecond, analysis.second))
    return kNoMemory;

  const int32_t n = signal.count;
  // The root's values are copied only where they are read after level 1 is formed, or for their entropy:
  // as the coefficients of a tree of depth 0, or for an entropy other than the caller's value. Otherwise
  // level 1 is formed from the signal in place.
  const bool copyRoot = level == 0 || type != kUserValue;
  Scratch<double> current;
  tree.levelLengths[0] = n;
  if (copyRoot) {
    if (!current.Allocate(static_cast<std::size_t>(n))) return kNoMemory;
    kernels::CopyIn(current.data(), signal.bytes, n);
    if (const int32_t code = NodeEntropy(current.data(), n, type, p, tree.entropies.Dense(0))) return code;
  } else if (const int32_t code = NodeEntropy(nullptr, 0, type, p, tree.entropies.Dense(0))) {
    return code;
  }

  const int32_t L = ExtensionLength(analysis);
  for (int32_t j = 1; j <= level; ++j) {
    const int32_t prev = tree.levelLengths[static_cast<std::size_t>(j - 1)];
    const int32_t nChild = static_cast<int32_t>((int64_t{prev} + L) / 2);  // ceil((prev + L - 1) / 2)
    const int32_t k = mode == 2 && prev % 2 == 0 ? prev / 2 : nChild;
    const int64_t parents = int64_t{1} << (j - 1);
    const int64_t size = 2 * parents * k;
    if (size > std::numeric_limits<int32_t>::max()) return kNoMemory;
    Scratch<double> next;  // the level formed now; it becomes current below
    if (!next.Allocate(static_cast<std::size_t>(size))) return kNoMemory;
    for (int64_t i = 0; i < parents; ++i) {
      const double* parent = current.data() + i * prev;
      double* left = next.data() + 2 * i * k;
      double* right = left + k;
      // Both children are written in place; periodic halves ask for their first k values alone.
      const OneLevelBands bands{left, k, right, k};
      if (const int32_t code = copyRoot || j > 1 ? AnalyseOneLevel(parent, prev, analysis, mode, 1, bands)
                                                 : AnalyseOneLevel(signal, analysis, mode, 1, bands))
        return code;
      const int64_t node = 2 * parents - 1 + 2 * i;
      NodeEntropy(left, k, type, p, tree.entropies.Dense(static_cast<int32_t>(node)));
      NodeEntropy(right, k, type, p, tree.entropies.Dense(static_cast<int32_t>(node + 1)));
    }
    current = std::move(next);
    tree.levelLengths[static_cast<std::size_t>(j)] = k;
  }
  const int32_t last = tree.levelLengths[static_cast<std::size_t>(level)];
  for (int32_t i = 0; i < list.count; ++i) list.counts[i] = last;
  tree.total = static_cast<int32_t>((int64_t{1} << level) * last);
  tree.coefficients = std::move(current);
  return kOk;
}

}  // namespace

int32_t DecomposePacket(UnalignedSamples signal, int32_t level, const PacketSettings& settings, PacketTree& tree,
                        TerminalList& list, int64_t memoryBytes) noexcept {
  const FilterPairView synthesis = settings.synthesis, analysis = settings.analysis;
  if (synthesis.first.length < 1 || synthesis.second.length < 1 || analysis.first.length < 1 ||
      analysis.second.length < 1)
    return kEmptyFilter;
  if (!EntropyParameterInRange(settings.entropyType, settings.p)) return kEntropyParameter;
  if (settings.entropyType < kShannon || settings.entropyType > kUserValue) return kBadSelector;

  // The old tree is discarded from here on; the fallback is made first so that a failure can always
  // leave a consistent object.
  PacketTree fallbackTree;
  TerminalList fallbackList;
  if (const int32_t code = InitialState(fallbackTree, fallbackList)) return code;
  // The old tree's memory goes back first, for the new tree's tables to reuse.
  FreeTree(tree);
  FreeTerminalList(list);
  PacketTree built;
  TerminalList builtList;
  const int32_t code = TablesFit(signal.count, level, ExtensionLength(analysis), settings.mode, memoryBytes)
                           ? Build(signal, level, settings, built, builtList)
                           : kNoMemory;
  if (code != kOk) {
    tree = std::move(fallbackTree);
    list = std::move(fallbackList);
    return code;
  }
  tree = std::move(built);
  list = std::move(builtList);
  return kOk;
}

}  // namespace wvk
