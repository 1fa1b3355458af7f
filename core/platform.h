// The platform services below every folder: the machine's memory, what the process can still get of
// it, and a recursive lock. One implementation per platform (platform_posix.cpp, platform_windows.cpp).
#ifndef WVK_CORE_PLATFORM_H
#define WVK_CORE_PLATFORM_H

#include <cstdint>

namespace wvk::platform {

// The machine's physical memory in bytes, or 0 when it cannot be told.
int64_t PhysicalMemory() noexcept;

// Bytes the process can still obtain, read from the system now: the smallest of the memory the system
// reports as available, the address-space limit less what is mapped (where a limit is set), and the
// control group's memory limit less its use (where one applies). INT64_MAX when none can be told.
int64_t AvailableMemory() noexcept;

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
