/*
 * Backs the platform services with the dynamic loader, sysconf and a recursive pthread mutex built
 * inside the lock's own bytes; compiles to nothing on Windows.
 */
#if !defined(_WIN32)
#  include <dlfcn.h>
#  include <pthread.h>
#  include <unistd.h>

#  include <cstdio>
#  include <cstdlib>
#  include <new>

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

int64_t PhysicalMemory() noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  // sysconf gives -1 when it cannot tell, hence the sign tests; widening first keeps 2097152 pages
  // * 4096 = 8589934592 from overflowing a 32-bit long.
  return pages > 0 && size > 0 ? int64_t{pages} * size : 0;
}

static_assert(sizeof(pthread_mutex_t) <= 64);

RecursiveLock::RecursiveLock() noexcept {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // With a default mutex, a second Lock by the owner could deadlock.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (storage_) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

RecursiveLock::~RecursiveLock() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_)); }

void RecursiveLock::Lock() noexcept { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

void RecursiveLock::Unlock() noexcept { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

}  // namespace wvk::platform
#endif
