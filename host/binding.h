// The binding to the host run-time: the module that exports NumericArrayResize, found on first use.
#ifndef WVK_HOST_BINDING_H
#define WVK_HOST_BINDING_H

#include <atomic>
#include <cstdint>

namespace wvk::host {

// One record per host routine the library calls: its resolved address (null until the first call) and
// its exported name. Written without a lock; concurrent first calls store the same values.
struct HostRoutineSlot {
  std::atomic<void*> address;
  const char* name;
};

// Fills the slot from the host run-time module, searching for that module first if none is set. Ends
// the process with a fatal report when the module or the routine cannot be found; never returns empty.
void ResolveHostRoutine(HostRoutineSlot& slot) noexcept;

// The resize entry: forwards to the host's NumericArrayResize, resolving it on first use.
int32_t NumericArrayResize(int32_t typeCode, int32_t numDims, void* handleAddress, int32_t totalCount) noexcept;

// The host run-time module as currently stored (null until set or found).
void* HostRuntimeModule() noexcept;
// Stores the host run-time module, replacing any earlier one; a routine already resolved stays as it is.
void SetHostRuntimeModule(void* module) noexcept;

}  // namespace wvk::host

#endif
