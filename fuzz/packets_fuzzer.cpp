// Fuzzes the packet exports with random sequences of make, delete, decompose, split, join, read,
// write, read entropy, reconstruct and tree string on a few live objects, plus deleted and made-up
// reference numbers, through their C signatures with stand-in host handles.
//
// Input: a sequence of operations, each an opcode byte and its argument bytes (missing bytes read as
// 0). After every call it checks: a known code for the operation; -42226 for any number that is not
// live; the tree of every live object (its terminal nodes are the leaves of a full binary tree, left to
// right; each holds the values of its level; the coefficient count is their sum; depth and table
// sizes agree); failures of injected allocations and resizes are reported as such and leave a
// consistent object; and the reconstruction of a tree that no write has touched gives the signal back.
//
// Trees are kept small: levels below 8 and signals below 65 values, so every table stays small.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/scratch.h"
#include "dxrt/dxrt.hpp"
#include "packets/registry.h"
#include "packets/tree.h"
#include "wvk/wvk.h"

namespace {

constexpr int kSlots = 3;
constexpr int32_t kMaxLevel = 8;

[[noreturn]] void Fail(const char* what, int32_t code = 0) {
  std::fprintf(stderr, "packets_fuzzer: %s (code %d)\n", what, code);
  std::abort();
}
void Expect(bool ok, const char* what, int32_t code = 0) {
  if (!ok) Fail(what, code);
}

class Reader {
 public:
  Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = w << 8 | Byte();
    return w;
  }
  // An int32 that is usually small and sometimes extreme.
  int32_t Int(int32_t small) {
    const uint8_t b = Byte();
    switch (b % 16) {
      case 13:
        return -1 - Byte() % 4;
      case 14: {
        const int32_t extreme[] = {31, 40, 1000, INT32_MAX, INT32_MIN, -1000};
        return extreme[Byte() % 6];
      }
      default:
        return static_cast<int32_t>(b / 16) % (small + 1);
    }
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Banks whose synthesis inverts their analysis: haar, db2, LeGall 5/3 (different lengths).
struct BankData {
  std::vector<double> fA, fB, gA, gB;
};
const BankData& BankAt(int i) {
  static const double s = std::sqrt(0.5), r3 = std::sqrt(3.0), d = 4 * std::sqrt(2.0);
  static const std::vector<double> db2g = {(1 + r3) / d, (3 + r3) / d, (3 - r3) / d, (1 - r3) / d};
  static const BankData banks[] = {
      {{s, s}, {-s, s}, {s, s}, {s, -s}},
      {{db2g[3], db2g[2], db2g[1], db2g[0]},
       {-db2g[0], db2g[1], -db2g[2], db2g[3]},
       db2g,
       {db2g[3], -db2g[2], db2g[1], -db2g[0]}},
      {{-0.125, 0.25, 0.75, 0.25, -0.125}, {-0.5, 1, -0.5}, {0.5, 1, 0.5}, {-0.125, -0.25, 0.75, -0.25, -0.125}},
  };
  return banks[i % 3];
}

struct Slot {
  uint32_t ref = 0;
  std::vector<double> signal;
  bool exact = false;  // the tree's values still reconstruct the signal
};

Slot gSlots[kSlots];
std::vector<uint32_t> gDead;

std::vector<int32_t> TreeString(uint32_t ref, int32_t& code) {
  const dxrt::Array1D out(std::vector<double>(3));
  code = WvkWPacketReadTreeStrH(ref, out.handle);
  const int32_t n = out.size();
  std::vector<int32_t> nodes(static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0) std::memcpy(nodes.data(), reinterpret_cast<unsigned char*>(*out.handle) + 4, nodes.size() * 4);
  return nodes;
}

// The invariants of a live object's tree, through the exports and the object itself.
void CheckTree(const Slot& slot) {
  int32_t code = 0;
  const std::vector<int32_t> nodes = TreeString(slot.ref, code);
  Expect(code == 0 && !nodes.empty(), "tree string of a live object", code);
  // Leaves of a full binary tree, left to right: their intervals tile [0, 1) in order.
  int64_t at = 0;
  const int64_t one = int64_t{1} << 40;
  for (int32_t n : nodes) {
    Expect(n >= 0, "negative node in the tree string");
    const int32_t level = wvk::NodeLevel(n);
    Expect(level <= 40, "leaf too deep");
    const int64_t index = n - ((int64_t{1} << level) - 1);
    Expect(index * (one >> level) == at, "leaves not in order or not a full tree");
    at += one >> level;
  }
  Expect(at == one, "leaves do not cover the tree");
  wvk::PacketObject* object = wvk::FindReference(slot.ref);
  Expect(object != nullptr, "live reference not found");
  const wvk::PacketTree& tree = object->tree;
  const wvk::TerminalList& list = object->terminals;
  Expect(list.count == static_cast<int32_t>(nodes.size()), "list count");
  Expect(tree.depth == wvk::TreeDepth(list), "depth");
  Expect(tree.levelLengths.size() >= static_cast<std::size_t>(tree.depth) + 1, "level table");
  Expect(tree.entropies.size() >= static_cast<std::size_t>(tree.highestNode) + 1, "entropy table");
  int64_t total = 0;
  for (int32_t i = 0; i < list.count; ++i) {
    Expect(list.nodes[i] == nodes[static_cast<std::size_t>(i)], "list order");
    Expect(list.counts[i] == tree.levelLengths[static_cast<std::size_t>(wvk::NodeLevel(list.nodes[i]))],
           "count of a level");
    total += list.counts[i];
  }
  Expect(total == tree.total, "coefficient total");
  Expect(tree.coefficients.size() >= static_cast<std::size_t>(tree.total), "coefficient room");
}

// A live slot, a deleted number or a made-up one.
uint32_t PickRef(Reader& r, int& slotIndex) {
  const uint8_t b = r.Byte();
  slotIndex = -1;
  if (b < 200) {
    slotIndex = b % kSlots;
    return gSlots[slotIndex].ref;
  }
  if (b < 230 && !gDead.empty()) return gDead[b % gDead.size()];
  return r.Word();
}

bool IsLive(uint32_t ref) {
  for (const Slot& s : gSlots)
    if (s.ref != 0 && s.ref == ref) return true;
  return false;
}

NodeAddress PickNode(Reader& r, uint32_t ref) {
  // Mostly a node of the current tree or a child or parent of one; sometimes anything.
  const uint8_t how = r.Byte();
  if (how < 180 && IsLive(ref)) {
    int32_t code = 0;
    const std::vector<int32_t> nodes = TreeString(ref, code);
    if (code == 0 && !nodes.empty()) {
      int64_t n = nodes[r.Byte() % nodes.size()];
      if (how % 3 == 1) n = 2 * n + 1 + r.Byte() % 2;
      if (how % 3 == 2) {
        for (int up = 1 + r.Byte() % 3; up > 0 && n > 0; --up) n = (n - 1) / 2;
      }
      const int32_t level = wvk::NodeLevel(static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX - 1)));
      return {level, static_cast<int32_t>(n - ((int64_t{1} << level) - 1)), 0};
    }
  }
  return {r.Int(8), r.Int(20), static_cast<int32_t>(r.Word())};
}

struct Fault {
  int64_t allocation = 0;
  int32_t resize = 0;
};

Fault Arm(Reader& r) {
  Fault f;
  const uint8_t b = r.Byte();
  if (b >= 240) f.allocation = 1 + b % 8;
  if (b >= 224 && b < 240) f.resize = 1;
  wvk::testing::FailAllocationAt(f.allocation);
  DxrtFailResizeAt(f.resize, f.resize ? 7 : 0);
  return f;
}

void Disarm() {
  wvk::testing::FailAllocationAt(0);
  DxrtFailResizeAt(0, 0);
}

bool Allowed(int32_t code, std::initializer_list<int32_t> codes, const Fault& f) {
  if (code == 0) return true;
  if (f.allocation != 0 && code == -20001) return true;
  if (f.resize != 0 && code == -42207) return true;
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

void Step(Reader& r) {
  const uint8_t op = r.Byte() % 10;
  int slotIndex = -1;
  if (op == 0) {  // make into a slot (deleting what it held)
    Slot& s = gSlots[r.Byte() % kSlots];
    if (s.ref != 0) {
      Expect(WvkWPacketRefDeleteH(s.ref) == 0, "delete of a live object");
      gDead.push_back(s.ref);
    }
    s = Slot{};
    const Fault f = Arm(r);
    uint32_t ref = 0x5eed;
    const int32_t code = WvkWPacketRefMakeH(&ref);
    Disarm();
    Expect(Allowed(code, {}, f), "make", code);
    if (code != 0) {
      Expect(ref == 0x5eed, "failed make wrote the reference");
      return;
    }
    Expect(ref != 0 && !IsLive(ref), "new reference is 0 or live");
    s.ref = ref;
    CheckTree(s);
    return;
  }
  const uint32_t ref = PickRef(r, slotIndex);
  const bool live = IsLive(ref);
  Slot* slot = live ? &gSlots[slotIndex] : nullptr;
  switch (op) {
    case 1: {
      const int32_t code = WvkWPacketRefDeleteH(ref);
      Expect(code == (live ? 0 : -42226), "delete", code);
      if (live) {
        gDead.push_back(ref);
        *slot = Slot{};
      }
      return;
    }
    case 2: {
      const int32_t n = 1 + r.Byte() % 64;
      std::vector<double> x(static_cast<std::size_t>(n));
      for (double& v : x) v = (static_cast<int>(r.Byte()) - 128) / 16.0;
      const int32_t level = r.Int(6), mode = r.Byte() % 8, type = static_cast<int32_t>(r.Byte() % 8) - 1;
      const double params[] = {0, 0.5, 1, 1.5, -1, NAN, 3};
      const double p = params[r.Byte() % 7];
      const BankData& b = BankAt(r.Byte());
      const bool emptyFilter = r.Byte() > 245;
      const auto count = static_cast<std::ptrdiff_t>(r.Byte() > 250 ? 0 : n);
      const dxrt::Array1D X(std::vector<double>(x.begin(), x.begin() + count));
      const dxrt::Array1D fA(b.fA), fB(emptyFilter ? std::vector<double>{} : b.fB), gA(b.gA), gB(b.gB);
      FilterPair syn{gA.handle, gB.handle}, ana{fA.handle, fB.handle};
      const Fault f = Arm(r);
      const int32_t code = WvkWPacketDecomposition1DH(ref, X.handle, level, mode, type, p, &syn, &ana);
      Disarm();
      const bool empty = X.size() == 0;
      // The filters are copied before the checks: an allocation failure may come first.
      const bool copyFailed = f.allocation != 0 && code == -20001;
      if (empty) Expect(code == -42201 || copyFailed, "empty signal", code);
      if (!empty && level < 0) Expect(code == -42212 || copyFailed, "negative level", code);
      if (!empty && level >= 0 && !live) Expect(code == -42226 || copyFailed, "decompose of a dead number", code);
      if (!live) return;
      Expect(Allowed(code, {-42201, -42204, -42212, -42218, -42224, -20061, -20001}, f), "decompose", code);
      if (code == 0) {
        slot->signal = x;
        slot->exact = mode != 4 || level == 0;
      } else if (code == -42204 || code == -20001 || code == -42201) {
        slot->exact = false;
      }
      CheckTree(*slot);
      return;
    }
    case 3:
    case 4: {
      const NodeAddress a = PickNode(r, ref);
      NodeAddress copy = a;
      const int32_t node = wvk::NodeFromAddress(a.level, a.index);
      if (op == 3 && node >= 0 && wvk::NodeLevel(node) >= kMaxLevel) return;  // keep the tables small
      const Fault f = Arm(r);
      const int32_t code = op == 3 ? WvkWPacketSplit1DH(ref, &copy) : WvkWPacketJoin1DH(ref, &copy);
      Disarm();
      Expect(std::memcmp(&copy, &a, sizeof a) == 0, "node address written");
      if (!live) {
        Expect(code == -42226, "split or join of a dead number", code);
        return;
      }
      if (op == 3)
        Expect(Allowed(code, {-42219, -42221, -42201, -42204, -20001}, f), "split", code);
      else
        Expect(Allowed(code, {-42219, -42220, -42221, -20008, -42201, -20001}, f), "join", code);
      CheckTree(*slot);
      return;
    }
    case 5:
    case 6:
    case 7: {
      const NodeAddress a = PickNode(r, ref);
      NodeAddress copy = a;
      const int32_t node = wvk::NodeFromAddress(a.level, a.index);
      const Fault f = Arm(r);
      int32_t code = 0;
      if (op == 5) {
        const dxrt::Array1D out(std::vector<double>(2));
        code = WvkWPacketReadCoeffH(ref, &copy, out.handle);
        Disarm();
        if (code != 0) Expect(out.size() == 0, "failed read left values");
        if (node < 0) Expect(code == -42219, "read of a negative node", code);
      } else if (op == 6) {
        const int32_t n = r.Byte() % 40;
        std::vector<double> v(static_cast<std::size_t>(n), 0.25);
        const dxrt::Array1D in(v);
        code = WvkWPacketWriteCoeffH(ref, in.handle, &copy);
        Disarm();
        Expect(in.size() == n, "write resized its input");
        if (node < 0) Expect(code == -42219, "write of a negative node", code);
        if (code == 0 && live) slot->exact = false;
      } else {
        double e = 1234.5;
        code = WvkWPacketReadEntropyH(ref, &copy, &e);
        Disarm();
        if (code != 0) Expect(e == 1234.5, "failed entropy read wrote");
      }
      Expect(std::memcmp(&copy, &a, sizeof a) == 0, "node address written");
      if (!live) {
        Expect(code == -42226 || (node < 0 && op != 7), "access through a dead number", code);
        return;
      }
      Expect(Allowed(code, {-42219, -42221, -42225}, f), "read, write or entropy", code);
      CheckTree(*slot);
      return;
    }
    case 8: {
      const dxrt::Array1D out(std::vector<double>(2));
      const Fault f = Arm(r);
      const int32_t code = WvkWPacketReconstruction1DH(ref, out.handle);
      Disarm();
      const int32_t n = out.size();
      const std::vector<double> y = out.values();
      if (code != 0) Expect(n == 0, "failed reconstruction left values");
      if (!live) {
        Expect(code == -42226, "reconstruction of a dead number", code);
        return;
      }
      Expect(Allowed(code, {-42220, -20008, -42201}, f), "reconstruction", code);
      if (code == 0 && slot->exact) {
        Expect(y.size() == slot->signal.size(), "reconstruction length");
        double scale = 1;
        for (double v : slot->signal) scale = std::max(scale, std::fabs(v));
        for (std::size_t i = 0; i < y.size(); ++i)
          Expect(std::fabs(y[i] - slot->signal[i]) <= 1e-9 * scale, "reconstruction differs from the signal");
      }
      // After a successful join of the root the tree is the root alone, whatever the host resize did.
      if (code == 0 || code == -42207) slot->exact = slot->exact && code == 0;
      CheckTree(*slot);
      return;
    }
    default: {
      const Fault f = Arm(r);
      int32_t code = 0;
      TreeString(ref, code);
      Disarm();
      Expect(code == (live ? 0 : -42226) || Allowed(code, {}, f), "tree string", code);
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Reader r(data, size);
  for (int steps = 0; !r.done() && steps < 200; ++steps) Step(r);
  // Objects live only for one input.
  for (Slot& s : gSlots) {
    if (s.ref != 0) Expect(WvkWPacketRefDeleteH(s.ref) == 0, "final delete");
    s = Slot{};
  }
  gDead.resize(std::min<std::size_t>(gDead.size(), 16));
  return 0;
}
