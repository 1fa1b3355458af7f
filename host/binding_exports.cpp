// The binding's exports: SetDXRTModule, which names the host run-time's module to the library.
#include "host/binding.h"
#include "wvk/wvk.h"

extern "C" WVK_EXPORT void* SetDXRTModule(void* module) {
  wvk::host::SetHostRuntimeModule(module);
  return module;
}
