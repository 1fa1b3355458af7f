// The reference exports: WvkWPacketRefMakeH and WvkWPacketRefDeleteH.
#include <new>

#include "core/codes.h"
#include "packets/c2darray.h"
#include "packets/registry.h"
#include "wvk/wvk.h"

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
