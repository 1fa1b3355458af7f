// packets/registry.h: the registry of reference-number objects, packet references and the packet hold.
#include "packets/registry.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include "core/codes.h"
#include "packets/c2darray.h"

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

// The lock object leaves the registry as it goes.
void FreePacket(PacketObject* object) noexcept {
  delete object->lockObject;
  FreeTree(object->tree);
  FreeTerminalList(object->terminals);
  delete object;
}

namespace {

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

}  // namespace wvk
