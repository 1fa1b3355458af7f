// host/platform.h for Windows: modules through GetModuleHandleA, the fatal report in a message box.
#if defined(_WIN32)
#  include <windows.h>

#  include "host/platform.h"

namespace wvk::platform {

const char kRuntimeModuleName[] = "dxrt.dll";

void* MainProgramModule() noexcept { return GetModuleHandleA(nullptr); }

void* FindSymbol(void* module, const char* name) noexcept {
  return module ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)) : nullptr;
}

// Adds no reference, so the handle holds only while something else keeps the module loaded.
void* LoadedModule(const char* fileName) noexcept { return GetModuleHandleA(fileName); }

void FatalReport(const char* text) noexcept {
  // Blocks until the box is dismissed; only then does the process exit.
  MessageBoxA(nullptr, text, "Fatal Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  ExitProcess(1);
}

}  // namespace wvk::platform
#endif
