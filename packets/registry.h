// Objects reached through a reference number, the process-wide registry of the live ones, packet
// objects, and the frame that every packet export opens with (C2DArray, the lock object, is
// packets/c2darray.h's).
//
// Lock order: a thread may take the registry lock while it holds an object's lock, never the reverse;
// the registry lock is held only for one lookup, insertion or removal.
//
// Lifetime: a packet object has owners, counted in the object: the registry while its reference is
// live, and every call that has looked it up. A lookup takes its share under the registry lock, so a
// call never holds a pointer to a destroyed object; a deletion only removes the reference (under the
// object's lock), and the last owner destroys the object once it holds no lock.
#ifndef WVK_PACKETS_REGISTRY_H
#define WVK_PACKETS_REGISTRY_H

#include <atomic>
#include <cstdint>

#include "core/platform.h"
#include "packets/tree.h"

namespace wvk {

// Base of every object reached through a reference number: its own recursive lock, and registration in
// the registry from construction to destruction. A construction that cannot register (no memory for
// the registry) leaves the object unregistered, which IsRegistered reports.
class CRefNum {
 public:
  CRefNum() noexcept;
  virtual ~CRefNum();
  virtual const char* Name() const noexcept = 0;
  CRefNum(const CRefNum&) = delete;
  CRefNum& operator=(const CRefNum&) = delete;

  void Lock() noexcept { lock_.Lock(); }
  void Unlock() noexcept { lock_.Unlock(); }

 private:
  platform::RecursiveLock lock_;
};

// Whether the object is alive and registered; false before the registry exists. Takes the registry
// lock.
bool IsRegistered(const CRefNum* object) noexcept;

class C2DArray;

struct PacketObject {
  TerminalList terminals;
  PacketTree tree;
  C2DArray* lockObject = nullptr;
  std::atomic<int32_t> owners{0};
};

// Destroys an object that no registry entry and no call holds: its lock object, tree and terminal list.
void FreePacket(PacketObject* object) noexcept;

// Reference numbers: 32-bit keys that the registry maps to live packet objects. Each is a counter
// passed through an invertible 32-bit mix, so keys are non-zero, unique among live objects and reissued
// only after 2^32 issues. On success the registry becomes the object's one owner. Returns 0 when no key
// can be issued (no memory); the object is then still the caller's alone.
uint32_t IssueReference(PacketObject* object) noexcept;
// The live packet object of a reference whose lock object is registered, or null. Reads no storage of
// any object and takes no share: the pointer is safe only while no other thread may delete the object.
PacketObject* FindReference(uint32_t reference) noexcept;
// FindReference taking a share of the object for the caller, given back with ReleaseObject.
PacketObject* AcquireReference(uint32_t reference) noexcept;
// Gives up one share; the last owner destroys the object. Call it holding no lock.
void ReleaseObject(PacketObject* object) noexcept;
// Removes the reference if it still maps to this object, handing the registry's share to the caller
// (who gives it up with ReleaseObject); false when it does not.
bool RetireReference(uint32_t reference, const PacketObject* object) noexcept;

// The packet export frame: validates the reference (26), takes a share of the object and its lock, and
// checks again under the lock that the reference is still live (a deletion may have come first: 26).
// Holds both until Release or destruction, giving them up exactly once; object() is then no longer
// valid.
class PacketHold {
 public:
  PacketHold() = default;
  PacketHold(const PacketHold&) = delete;
  PacketHold& operator=(const PacketHold&) = delete;
  ~PacketHold() { Release(); }

  int32_t Open(uint32_t reference) noexcept;
  void Release() noexcept;
  PacketObject& object() noexcept { return *object_; }

 private:
  PacketObject* object_ = nullptr;  // set exactly while the share and the lock are held
};

}  // namespace wvk

#endif
