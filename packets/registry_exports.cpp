#include "packets/registry_exports.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include "core/codes.h"
#include "wvk/wvk.h"

namespace wvk {
namespace {

// The live reference-number objects and the packet reference numbers, with one lock. Created once, on
// the first construction of a CRefNum, and kept until the process ends.
struct RefNumRegistry {
  platform::RecursiveLock lock;
  std::set<const CRefNum*> live;
  struct Entry {
    PacketObject* object;
    const CRefNum* token;
  };
  std::map<uint32_t, Entry> references;
  uint32_t counter = 0;
};

std::atomic<RefNumRegistry*> gRegistry{nullptr};

// Thread-safe: a function-local static is initialised exactly once even when many threads arrive at once.
RefNumRegistry* MakeRegistry() noexcept {
  try {
    static RefNumRegistry* const registry = new RefNumRegistry;
    gRegistry.store(registry, std::memory_order_release);
    return registry;
  } catch (...) { return nullptr; }
}

RefNumRegistry* Registry() noexcept { return gRegistry.load(std::memory_order_acquire); }

class RegistryLock {
 public:
  explicit RegistryLock(RefNumRegistry& r) noexcept : r_(r) { r_.lock.Lock(); }
  ~RegistryLock() { r_.lock.Unlock(); }
  RegistryLock(const RegistryLock&) = delete;
  RegistryLock& operator=(const RegistryLock&) = delete;

 private:
  RefNumRegistry& r_;
};

// An invertible mix of 32 bits (xor-shifts and odd multipliers are bijections): distinct counters give
// distinct keys, and 0 maps to 0 only.
uint32_t Mix(uint32_t x) noexcept {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

}  // namespace

CRefNum::CRefNum() noexcept {
  RefNumRegistry* registry = MakeRegistry();
  if (registry == nullptr) return;
  RegistryLock held(*registry);
  try {
    registry->live.insert(this);
  } catch (...) {
    // Left unregistered: IsRegistered denies it and its maker gives it up.
  }
}

CRefNum::~CRefNum() {
  if (RefNumRegistry* registry = Registry()) {
    RegistryLock held(*registry);
    registry->live.erase(this);
  }
}

bool IsRegistered(const CRefNum* object) noexcept {
  RefNumRegistry* registry = Registry();
  if (registry == nullptr) return false;
  RegistryLock held(*registry);
  return registry->live.count(object) != 0;
}

uint32_t IssueReference(PacketObject* object) noexcept {
  RefNumRegistry* registry = Registry();
  if (registry == nullptr) return 0;
  RegistryLock held(*registry);
  // A key still live after 2^32 issues is passed over; there are fewer live objects than keys.
  for (;;) {
    if (++registry->counter == 0) ++registry->counter;
    const uint32_t key = Mix(registry->counter);
    if (registry->references.count(key) != 0) continue;
    try {
      registry->references.emplace(key, RefNumRegistry::Entry{object, object->lockObject});
    } catch (...) { return 0; }
    object->owners.store(1, std::memory_order_relaxed);  // published by the registry lock
    return key;
  }
}

namespace {

// The tree, the terminal list and the lock object, which leaves the registry as it goes.
void FreePacket(PacketObject* object) noexcept {
  delete object->lockObject;
  FreeTree(object->tree);
  FreeTerminalList(object->terminals);
  delete object;
}

// The entry of a live reference with a registered lock object; call with the registry lock held.
PacketObject* LookUp(RefNumRegistry& registry, uint32_t reference) noexcept {
  const auto it = registry.references.find(reference);
  if (it == registry.references.end() || registry.live.count(it->second.token) == 0) return nullptr;
  return it->second.object;
}

}  // namespace

PacketObject* FindReference(uint32_t reference) noexcept {
  RefNumRegistry* registry = Registry();
  if (reference == 0 || registry == nullptr) return nullptr;
  RegistryLock held(*registry);
  return LookUp(*registry, reference);
}

PacketObject* AcquireReference(uint32_t reference) noexcept {
  RefNumRegistry* registry = Registry();
  if (reference == 0 || registry == nullptr) return nullptr;
  RegistryLock held(*registry);
  PacketObject* object = LookUp(*registry, reference);
  // The registry still owns a share here, so the count cannot reach zero meanwhile.
  if (object != nullptr) object->owners.fetch_add(1, std::memory_order_relaxed);
  return object;
}

void ReleaseObject(PacketObject* object) noexcept {
  // Every use of the object by other owners happens before the last one destroys it.
  if (object->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) FreePacket(object);
}

bool RetireReference(uint32_t reference, const PacketObject* object) noexcept {
  RefNumRegistry* registry = Registry();
  if (registry == nullptr) return false;
  RegistryLock held(*registry);
  const auto it = registry->references.find(reference);
  if (it == registry->references.end() || it->second.object != object) return false;
  registry->references.erase(it);
  return true;
}

int32_t PacketHold::Open(uint32_t reference) noexcept {
  PacketObject* object = AcquireReference(reference);
  if (object == nullptr) return kBadReference;
  object->lockObject->Lock();
  // A deletion that held the lock before us has retired the reference; the object lives on until we
  // give up our share, but is no longer the reference's.
  if (FindReference(reference) != object) {
    object->lockObject->Unlock();
    ReleaseObject(object);
    return kBadReference;
  }
  object_ = object;
  return kOk;
}

void PacketHold::Release() noexcept {
  if (object_ == nullptr) return;
  PacketObject* const object = object_;
  object_ = nullptr;
  object->lockObject->Unlock();
  ReleaseObject(object);
}

// ---- C2DArray ----

C2DArray::C2DArray(int32_t typeCode) noexcept : type_(typeCode) {}

C2DArray::~C2DArray() { data_.Reset(); }

const char* C2DArray::Name() const noexcept { return "CName##"; }

int32_t C2DArray::ElementSize(int32_t typeCode) noexcept {
  static constexpr int32_t kSizes[15] = {0, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 10, 8, 16, 20};
  return typeCode >= 0 && typeCode < 15 ? kSizes[typeCode] : 0;
}

int32_t C2DArray::GetSize(int32_t& rows, int32_t& columns) const noexcept {
  rows = rows_;
  columns = columns_;
  return 0;
}

int32_t C2DArray::Resize(int32_t rows, int32_t columns) noexcept {
  if (rows < 0 || columns < 0) return kArrayOutside;
  if (rows == rows_ && columns == columns_) return 0;
  if (rows == 0 || columns == 0) {
    data_.Reset();
    rows_ = rows;
    columns_ = columns;
    return 0;
  }
  const int64_t size = ElementSize(type_);
  const int64_t width = columns * size, oldWidth = columns_ * size;
  if (size != 0 && rows > INT64_MAX / width) return kArrayNoMemory;
  Scratch<unsigned char> block;
  if (!block.AllocateZeroed(static_cast<std::size_t>(rows * width))) return kArrayNoMemory;
  const int64_t keep = std::min(rows, rows_), copied = std::min(width, oldWidth);
  for (int64_t r = 0; r < keep && copied > 0; ++r)
    std::memcpy(block.data() + r * width, data_.data() + r * oldWidth, static_cast<std::size_t>(copied));
  data_ = std::move(block);
  rows_ = rows;
  columns_ = columns;
  return 0;
}

int32_t C2DArray::ReadRow(int32_t row, void* destination, int32_t bytes) const noexcept {
  if (row < 0 || row >= rows_) return kArrayOutside;
  const int64_t width = int64_t{columns_} * ElementSize(type_);
  const int64_t n = std::min<int64_t>(std::max(bytes, 0), width);
  if (n > 0) std::memcpy(destination, data_.data() + row * width, static_cast<std::size_t>(n));
  return 0;
}

int32_t C2DArray::WriteRow(int32_t row, const void* source, int32_t bytes) noexcept {
  if (row < 0 || row >= rows_) return kArrayOutside;
  const int64_t width = int64_t{columns_} * ElementSize(type_);
  const int64_t n = std::min<int64_t>(std::max(bytes, 0), width);
  if (n > 0) std::memcpy(data_.data() + row * width, source, static_cast<std::size_t>(n));
  return 0;
}

int32_t C2DArray::ReadColumn(int32_t column, void* destination, int32_t bytes) const noexcept {
  if (column < 0 || column >= columns_) return kArrayOutside;
  const int64_t size = ElementSize(type_);
  if (size == 0) return 0;
  const int64_t n = std::min<int64_t>(rows_, std::max(bytes, 0) / size);
  auto* to = static_cast<unsigned char*>(destination);
  for (int64_t r = 0; r < n; ++r)
    std::memcpy(to + r * size, data_.data() + (r * columns_ + column) * size, static_cast<std::size_t>(size));
  return 0;
}

int32_t C2DArray::WriteColumn(int32_t column, const void* source, int32_t bytes) noexcept {
  if (column < 0 || column >= columns_) return kArrayOutside;
  const int64_t size = ElementSize(type_);
  if (size == 0) return 0;
  const int64_t n = std::min<int64_t>(rows_, std::max(bytes, 0) / size);
  const auto* from = static_cast<const unsigned char*>(source);
  for (int64_t r = 0; r < n; ++r)
    std::memcpy(data_.data() + (r * columns_ + column) * size, from + r * size, static_cast<std::size_t>(size));
  return 0;
}

}  // namespace wvk

using namespace wvk;

extern "C" WVK_EXPORT int32_t WvkWPacketRefMakeH(uint32_t* ref) {
  if (ref == nullptr) return ToHostErrorCode(kBadReference);
  auto* object = new (std::nothrow) PacketObject;
  if (object == nullptr) return ToHostErrorCode(kBadReference);
  object->lockObject = new (std::nothrow) C2DArray(10);
  if (object->lockObject == nullptr || !IsRegistered(object->lockObject)) {
    FreePacket(object);
    return ToHostErrorCode(kBadReference);
  }
  int32_t code = InitTree(object->tree, 0);
  if (code == kOk) code = InitTerminalList(object->terminals, 0);
  uint32_t key = 0;
  if (code == kOk && (key = IssueReference(object)) == 0) code = kBadReference;
  if (code != kOk) {
    FreePacket(object);
    return ToHostErrorCode(code);
  }
  *ref = key;
  return kOk;
}

extern "C" WVK_EXPORT int32_t WvkWPacketRefDeleteH(uint32_t ref) {
  // Waits for an operation in progress on the object. The number is retired under the object's lock,
  // so every later call, and every call already waiting for the lock, is refused. The object is
  // destroyed by its last owner, after all locks are given back: here, unless another call still
  // holds a share.
  PacketHold hold;
  if (const int32_t code = hold.Open(ref)) return ToHostErrorCode(code);
  PacketObject* object = &hold.object();
  const bool retired = RetireReference(ref, object);
  hold.Release();
  if (!retired) return ToHostErrorCode(kBadReference);
  ReleaseObject(object);  // the registry's share
  return kOk;
}
