/*
 * Backs the platform services with Win32 module, message box and memory calls and a critical
 * section built inside the lock's own bytes; compiles to nothing on other systems.
 */
#if defined(_WIN32)
#  include <windows.h>

#  include <new>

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

int64_t PhysicalMemory() noexcept {
  MEMORYSTATUSEX status;
  // The query fails unless the structure's size is set first.
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? static_cast<int64_t>(status.ullTotalPhys) : 0;
}

static_assert(sizeof(CRITICAL_SECTION) <= 64);

// A critical section is recursive by nature, so no attribute is needed.
RecursiveLock::RecursiveLock() noexcept { InitializeCriticalSection(new (storage_) CRITICAL_SECTION); }

RecursiveLock::~RecursiveLock() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

void RecursiveLock::Lock() noexcept { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

void RecursiveLock::Unlock() noexcept { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

}  // namespace wvk::platform
#endif
