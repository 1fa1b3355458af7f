// host/binding.h: finds the host run-time's module and its NumericArrayResize on first use.
#include "host/binding.h"

#include <cstdio>

#include "host/platform.h"

namespace wvk::host {
namespace {

// A resize call reads the cached address in gResizeSlot and, while that is null, has
// ResolveHostRoutine look the name up in the module held by gRuntimeModule. A module set before
// the first resize takes the place of the search. Release stores paired with acquire loads let
// threads share both pointers without a lock.
std::atomic<void*> gRuntimeModule{nullptr};
HostRoutineSlot gResizeSlot{{nullptr}, "NumericArrayResize"};

using ResizeRoutine = int32_t (*)(int32_t, int32_t, void*, int32_t);

}  // namespace

void* HostRuntimeModule() noexcept { return gRuntimeModule.load(std::memory_order_acquire); }

void SetHostRuntimeModule(void* module) noexcept { gRuntimeModule.store(module, std::memory_order_release); }

void ResolveHostRoutine(HostRoutineSlot& slot) noexcept {
  void* module = gRuntimeModule.load(std::memory_order_acquire);
  if (module == nullptr) {
    module = platform::MainProgramModule();
    // Either symbol is enough to take the main program as the host run-time; only when both are
    // absent is a loaded module looked up by name.
    if (platform::FindSymbol(module, "gDXRTVersion") == nullptr &&
        platform::FindSymbol(module, "AZNewHandle") == nullptr)
      module = platform::LoadedModule(platform::kRuntimeModuleName);
    // A failed search stores null, which reads the same as never set.
    gRuntimeModule.store(module, std::memory_order_release);
  }
  if (module == nullptr) platform::FatalReport("DRELLIX.LIB was not called from a Drellix process.");
  void* address = platform::FindSymbol(module, slot.name);
  if (address == nullptr) {
    char text[256];
    std::snprintf(text, sizeof text, "DRELLIX.LIB could not locate \"%s\".", slot.name);
    platform::FatalReport(text);
  }
  slot.address.store(address, std::memory_order_release);
}

int32_t NumericArrayResize(int32_t typeCode, int32_t numDims, void* handleAddress, int32_t totalCount) noexcept {
  void* address = gResizeSlot.address.load(std::memory_order_acquire);
  if (address == nullptr) {
    ResolveHostRoutine(gResizeSlot);
    address = gResizeSlot.address.load(std::memory_order_acquire);
  }
  return reinterpret_cast<ResizeRoutine>(address)(typeCode, numDims, handleAddress, totalCount);
}

}  // namespace wvk::host
