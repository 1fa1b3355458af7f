// core/platform.h for Windows: memory from GlobalMemoryStatusEx, the lock a critical section.
#if defined(_WIN32)
#  include <windows.h>

#  include <algorithm>
#  include <new>

#  include "core/platform.h"

namespace wvk::platform {

int64_t PhysicalMemory() noexcept {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? static_cast<int64_t>(status.ullTotalPhys) : 0;
}

// Windows commits what it grants: the smallest of the free physical memory, the commit charge still
// free and the process's free address space.
int64_t AvailableMemory() noexcept {
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return INT64_MAX;
  const DWORDLONG room = std::min({status.ullAvailPhys, status.ullAvailPageFile, status.ullAvailVirtual});
  return room > static_cast<DWORDLONG>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(room);
}

static_assert(sizeof(CRITICAL_SECTION) <= 64);

RecursiveLock::RecursiveLock() noexcept { InitializeCriticalSection(new (storage_) CRITICAL_SECTION); }

RecursiveLock::~RecursiveLock() { DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

void RecursiveLock::Lock() noexcept { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

void RecursiveLock::Unlock() noexcept { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

}  // namespace wvk::platform
#endif
