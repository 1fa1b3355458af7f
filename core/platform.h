// The platform services below every folder: the machine's memory, what the process can still get of
// it, a recursive lock and a per-thread state pointer. One implementation per platform
// (platform_posix.cpp, platform_windows.cpp).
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

// One pointer per thread for the library's per-thread state, handed to end on that thread when it
// ends. The pointer is held where the thread's own teardown does not reach it (the thread-local objects
// of a Windows build are freed before their destructors are sure to run), so end may still call into
// the library; ThreadState gives the pointer until end returns.
using ThreadEnd = void (*)(void* state) noexcept;
// The calling thread's state, or null when it has none (or no longer has one: its end ran).
void* ThreadState() noexcept;
// Gives the calling thread state, to be passed to end when the thread ends; false when the thread's end
// already ran or no slot can be had (the state stays the caller's). Called at most once per thread.
[[nodiscard]] bool SetThreadState(void* state, ThreadEnd end) noexcept;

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
