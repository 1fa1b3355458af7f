// The platform services the library needs: module lookup for the host binding, the fatal report, and a
// recursive lock. One implementation per platform (platform_posix.cpp, platform_windows.cpp); nothing
// else in the library knows the platform.
#ifndef WVK_HOST_PLATFORM_H
#define WVK_HOST_PLATFORM_H

#include <cstdint>

namespace wvk::platform {

// File name of the host run-time module, looked up among the modules already loaded.
extern const char kRuntimeModuleName[];

// The main program's module (never unloaded, never released).
void* MainProgramModule() noexcept;
// The address of an exported symbol of a module, or null.
void* FindSymbol(void* module, const char* name) noexcept;
// A module already loaded into the process under this file name, or null; never loads one.
void* LoadedModule(const char* fileName) noexcept;
// Shows the report titled "Fatal Error" with this text and ends the process with exit code 1.
[[noreturn]] void FatalReport(const char* text) noexcept;

// The machine's physical memory in bytes, or 0 when it cannot be told. Tables that exceed it cannot be
// had, even where the system would promise the address space.
int64_t PhysicalMemory() noexcept;

// A lock that the owning thread may take again.
class RecursiveLock {
 public:
  RecursiveLock() noexcept;
  ~RecursiveLock();
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;
  void Lock() noexcept;
  void Unlock() noexcept;

 private:
  alignas(16) unsigned char storage_[64];
};

}  // namespace wvk::platform

#endif
