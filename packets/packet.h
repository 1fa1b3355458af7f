// Packet operations on the tree of one packet object: decomposition, split, join and reconstruction.
//
// All of them are called with the object's lock held and keep the tree's invariants: the terminal list
// in left-to-right order with no removed entries, the coefficients the concatenation of the terminal
// nodes' values (or, after a reconstruction, the root's two children until FormDeferredRoot), depth
// the TreeDepth of the list, every node of level j holding levelLengths[j] values, an entropy entry for
// every node up to the highest node. They allocate only through Scratch.
#ifndef WVK_PACKETS_PACKET_H
#define WVK_PACKETS_PACKET_H

#include <cstdint>

#include "core/samples.h"
#include "filters/filterbank.h"
#include "packets/tree.h"

namespace wvk {

// How a packet decomposition runs: its two pairs, the extension mode of every analysis, and the type
// and parameter of the entropies recorded for its nodes.
struct PacketSettings {
  FilterPairView synthesis;
  FilterPairView analysis;
  int32_t mode = 0;
  int32_t entropyType = 0;
  double p = 0;
};

// Builds the full packet tree of the n signal values down to level with the analysis pair (phase 1,
// the given extension mode), records every node's entropy and keeps copies of both pairs and the
// settings for later splits, joins and reconstructions.
// Codes in this order: 18 for an empty filter, 24 for a parameter outside its type's range, -20061 for
// a type outside 0 .. 5 (these leave the object unchanged); then -20001 (no memory; a level whose node
// numbers or coefficient counts do not fit int32; tables larger than memoryBytes when it is positive)
// and the codes of AnalyseOneLevel, after which the object is in the state of a newly made one (root
// only, no coefficients). When even that state cannot be allocated the old tree stays as it was.
int32_t DecomposePacket(UnalignedSamples signal, int32_t level, const PacketSettings& settings, PacketTree& tree,
                        TerminalList& list, int64_t memoryBytes = 0) noexcept;

// Replaces terminal node {level, index} by its two children (one level of analysis with the stored
// analysis pair, mode and phase 1) and records their entropies. Codes: 19 for a negative node number,
// 21 for a node that is not terminal, the codes of AnalyseOneLevel (1 for a node with no values),
// -20001 for no memory, a node of the deepest addressable level, or, when memoryBytes is positive, a
// split whose two children, grown coefficient array and grown entropy table together would exceed it
// (refused before anything is allocated). On failure nothing changes.
int32_t SplitNode(PacketTree& tree, TerminalList& list, int32_t level, int32_t index, int64_t memoryBytes = 0) noexcept;

// Merges the subtree below internal node {level, index} back into that node with the stored synthesis
// pair (phase 1). Codes: 19 for a negative node number, 20 for a terminal node, 19 when level is the
// depth or more, 21 for a node below a terminal node (not in the tree), then the codes of
// SynthesiseOneLevel and -20001. Every failure leaves the object unchanged: the merges are formed in
// working memory and committed together. Time linear in the values merged: a terminal node that waits
// for its sibling is read once, in place.
int32_t JoinNode(PacketTree& tree, TerminalList& list, int32_t level, int32_t index) noexcept;

// Joins the whole tree into the root and copies the root's values to dest (dest.count values at most, at
// any alignment; none when dest is empty); count gets their number. Codes of JoinNode (20 when the tree
// is the root alone). When dest takes the whole root and the root's children are both terminal or both
// joined here, the last merge writes dest alone and the tree keeps the children (tree.deferredHalf).
int32_t ReconstructPacket(PacketTree& tree, TerminalList& list, UnalignedSink dest, int32_t& count) noexcept;

// Forms the root that a reconstruction left as its two children (nothing when it left none), with the
// bits the reconstruction gave. Every operation that reads or writes the coefficients calls it first.
// -20001 without memory, the tree then unchanged.
int32_t FormDeferredRoot(PacketTree& tree) noexcept;

}  // namespace wvk

#endif
