// The platform services of the host binding: module lookup and the fatal report. One implementation per
// platform (platform_posix.cpp, platform_windows.cpp); the memory queries and the lock that the library's
// lower folders use are core/platform.h's.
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

}  // namespace wvk::platform

#endif
