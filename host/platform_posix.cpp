// host/platform.h for POSIX systems: modules through dlopen, the fatal report on standard error.
#if !defined(_WIN32)
#  include <dlfcn.h>

#  include <cstdio>
#  include <cstdlib>

#  include "host/platform.h"

namespace wvk::platform {

const char kRuntimeModuleName[] = "libdxrt.so";

void* MainProgramModule() noexcept { return dlopen(nullptr, RTLD_NOW); }

void* FindSymbol(void* module, const char* name) noexcept { return module ? dlsym(module, name) : nullptr; }

// RTLD_NOLOAD yields null for a module not yet resident; a hit adds a reference, which keeps the
// module loaded.
void* LoadedModule(const char* fileName) noexcept { return dlopen(fileName, RTLD_NOW | RTLD_NOLOAD); }

void FatalReport(const char* text) noexcept {
  std::fprintf(stderr, "Fatal Error: %s\n", text);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace wvk::platform
#endif
