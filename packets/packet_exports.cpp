// The packet operation exports: tree string, decomposition, coefficients, entropy, reconstruction, split, join.
#include <cstring>

#include "core/codes.h"
#include "host/frame.h"
#include "kernels/kernels.h"
#include "packets/packet.h"
#include "packets/registry.h"

using namespace wvk;

namespace {

// The host's node address, copied (the host's cluster is never written). A missing cluster names no
// node: its number is -1, refused with 19.
struct Node {
  // Split and join pass on level and index rather than number, so these defaults must themselves
  // form an address that is refused.
  int32_t level = 0;
  int32_t index = -1;
  int32_t number = -1;
};

Node NodeOf(const NodeAddress* address) noexcept {
  Node node;
  if (address == nullptr) return node;
  node.level = address->level;
  node.index = address->index;
  // Numbers run level by level from the root 0, the children of k being 2k + 1 and 2k + 2: level
  // 2, index 1 is node 4.
  node.number = NodeFromAddress(node.level, node.index);
  return node;
}

// Memory bounds (bytes). The decomposition and the split admit the whole tree's tables themselves
// (DecomposePacket, SplitNode) against ObtainableMemory. A join forms its merges beside the tree (at
// most twice the coefficients); a reconstruction joins the whole tree and adds its buffer and output.
double JoinBytes(int64_t total) noexcept { return 8.0 * (2.0 * static_cast<double>(total) + 4096); }
double ReconstructionBytes(int64_t n, int64_t total) noexcept {
  return JoinBytes(total) + 8.0 * 2.0 * static_cast<double>(n);
}

}  // namespace

extern "C" WVK_EXPORT int32_t WvkWPacketReadTreeStrH(uint32_t ref, Float64ArrayHandle treeString) {
  return host::RunExport([&](host::Call& call) -> int32_t {
    host::Output& out = call.Out(treeString);
    PacketHold hold;
    if (const int32_t code = hold.Open(ref)) return code;
    const TerminalList& list = hold.object().terminals;
    // Sized for float64 elements, filled with int32 node numbers; the second half of the block is zeroed.
    if (const int32_t code = call.Admit(8.0 * list.count)) return code;
    if (const int32_t code = out.ResizeInPlace(list.count)) return code;
    const UnalignedSink sink = out.sink();
    if (list.count > 0) {
      std::memcpy(sink.bytes, list.nodes.data(), static_cast<std::size_t>(list.count) * 4);
      std::memset(sink.bytes + static_cast<std::size_t>(list.count) * 4, 0, static_cast<std::size_t>(list.count) * 4);
    }
    return kOk;
  });
}

extern "C" WVK_EXPORT int32_t WvkWPacketDecomposition1DH(uint32_t ref, Float64ArrayHandle signal, int32_t level,
                                                         int32_t mode, int32_t entropyType, double p,
                                                         FilterPair* synthesis, FilterPair* analysis) {
  return host::RunExport([&](host::Call& call) -> int32_t {
    const host::InputPair g = call.Pair(synthesis), f = call.Pair(analysis);
    const host::InputView x = call.View(signal);
    if (const int32_t code = call.Check({{x.empty(), kEmptyInput}, {level < 0, kNegativeLevels}})) return code;
    PacketHold hold;
    if (const int32_t code = hold.Open(ref)) return code;
    PacketObject& object = hold.object();
    const PacketSettings settings{g.view(), f.view(), mode, entropyType, p};
    return DecomposePacket(x.samples(), level, settings, object.tree, object.terminals, ObtainableMemory());
  });
}

extern "C" WVK_EXPORT int32_t WvkWPacketReadCoeffH(uint32_t ref, NodeAddress* node, Float64ArrayHandle out) {
  return host::RunExport([&](host::Call& call) -> int32_t {
    host::Output& o = call.Out(out);
    const Node k = NodeOf(node);
    if (const int32_t code = call.Check({{k.number < 0, kNodeNumber}})) return code;
    PacketHold hold;
    if (const int32_t code = hold.Open(ref)) return code;
    TerminalPlace place;
    if (const int32_t code = FindTerminal(hold.object().terminals, k.number, place)) return code;
    if (const int32_t code = FormDeferredRoot(hold.object().tree)) return code;
    // The output is resized with the lock held.
    if (const int32_t code = call.Admit(8.0 * place.count)) return code;
    if (const int32_t code = o.ResizeInPlace(place.count)) return code;
    kernels::CopyOut(o.sink().bytes, hold.object().tree.coefficients.data() + place.offset, place.count);
    return kOk;
  });
}

extern "C" WVK_EXPORT int32_t WvkWPacketWriteCoeffH(uint32_t ref, Float64ArrayHandle in, NodeAddress* node) {
  return host::RunExport([&](host::Call& call) -> int32_t {
    const Node k = NodeOf(node);
    const host::InputView values = call.View(in);
    if (const int32_t code = call.Check({{k.number < 0, kNodeNumber}})) return code;
    PacketHold hold;
    if (const int32_t code = hold.Open(ref)) return code;
    TerminalPlace place;
    if (const int32_t code = FindTerminal(hold.object().terminals, k.number, place)) return code;
    if (values.size() != place.count) return kSizeMismatch;
    if (const int32_t code = FormDeferredRoot(hold.object().tree)) return code;
    kernels::CopyIn(hold.object().tree.coefficients.data() + place.offset, values.samples().bytes, place.count);
    return kOk;
  });
}

extern "C" WVK_EXPORT int32_t WvkWPacketReadEntropyH(uint32_t ref, NodeAddress* node, double* entropy) {
  return host::RunExport([&](host::Call&) -> int32_t {
    const Node k = NodeOf(node);
    PacketHold hold;
    if (const int32_t code = hold.Open(ref)) return code;
    const PacketTree& tree = hold.object().tree;
    if (k.number < 0 || k.number > tree.highestNode) return kNodeNumber;
    // No place for the value: refused after the reference and node checks.
    if (entropy == nullptr) return kEmptyInput;
    const double value = tree.entropies.Get(k.number);
    std::memcpy(entropy, &value, sizeof value);
    return kOk;
  });
}

extern "C" WVK_EXPORT int32_t WvkWPacketReconstruction1DH(uint32_t ref, Float64ArrayHandle out) {
  return host::RunExport([&](host::Call& call) -> int32_t {
    host::Output& o = call.Out(out);
    // The host's output is resized without the object's lock, to the root's count read just before, so
    // that the join's last merge can write the root straight into the host block.
    int32_t n = 0;
    double bound = 0;
    {
      PacketHold peek;
      if (const int32_t code = peek.Open(ref)) return code;
      n = peek.object().tree.levelLengths[0];
      bound = ReconstructionBytes(n, peek.object().tree.total);
    }
    if (const int32_t code = call.Admit(bound)) return code;
    const int32_t resized = o.ResizeInPlace(n);
    PacketHold hold;
    if (const int32_t code = hold.Open(ref)) return code;
    PacketObject& object = hold.object();
    int32_t count = 0;
    if (resized != kOk) {
      // As if the resize had followed the join: the tree is joined, and a failed join's code comes first.
      const int32_t code = ReconstructPacket(object.tree, object.terminals, {}, count);
      return code != kOk ? code : resized;
    }
    if (object.tree.levelLengths[0] == n) return ReconstructPacket(object.tree, object.terminals, o.sink(), count);
    // Another call changed the tree meanwhile: the root is kept in working memory until a second resize.
    n = object.tree.levelLengths[0];
    Scratch<double> buffer;
    if (!buffer.Allocate(static_cast<std::size_t>(n))) return kNoMemory;
    if (const int32_t code =
            ReconstructPacket(object.tree, object.terminals, UnalignedSink::Of(buffer.data(), n), count))
      return code;
    hold.Release();
    if (const int32_t code = o.ResizeInPlace(count)) return code;
    kernels::CopyOut(o.sink().bytes, buffer.data(), count);
    return kOk;
  });
}

extern "C" WVK_EXPORT int32_t WvkWPacketSplit1DH(uint32_t ref, NodeAddress* node) {
  return host::RunExport([&](host::Call&) -> int32_t {
    const Node k = NodeOf(node);
    PacketHold hold;
    if (const int32_t code = hold.Open(ref)) return code;
    return SplitNode(hold.object().tree, hold.object().terminals, k.level, k.index, ObtainableMemory());
  });
}

extern "C" WVK_EXPORT int32_t WvkWPacketJoin1DH(uint32_t ref, NodeAddress* node) {
  return host::RunExport([&](host::Call& call) -> int32_t {
    const Node k = NodeOf(node);
    PacketHold hold;
    if (const int32_t code = hold.Open(ref)) return code;
    if (const int32_t code = call.Admit(JoinBytes(hold.object().tree.total))) return code;
    return JoinNode(hold.object().tree, hold.object().terminals, k.level, k.index);
  });
}
