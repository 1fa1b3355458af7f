// core/platform.h for Windows: memory from GlobalMemoryStatusEx, the lock a critical section, the thread state
// in a system TLS slot ended by the loader's thread callback.
#if defined(_WIN32)
#  include <windows.h>

#  include <algorithm>
#  include <atomic>
#  include <new>

#  include "core/platform.h"

namespace wvk::platform {
namespace {

// The compiler's thread-local objects live in blocks that the threading library frees at a thread's end
// in no set order with their destructors, so the state pointer is kept in a system TLS slot instead, and
// ended from the loader's thread callback, which runs after the threading library's cleanup.
std::atomic<DWORD> gIndex{TLS_OUT_OF_INDEXES};
std::atomic<ThreadEnd> gEnd{nullptr};
// The slot's value once a thread's end ran: no state is taken again on that thread.
char gEnded;

DWORD SlotIndex() noexcept {
  DWORD index = gIndex.load(std::memory_order_acquire);
  if (index != TLS_OUT_OF_INDEXES) return index;
  const DWORD fresh = TlsAlloc();
  if (fresh == TLS_OUT_OF_INDEXES) return fresh;
  if (gIndex.compare_exchange_strong(index, fresh, std::memory_order_acq_rel)) return fresh;
  TlsFree(fresh);
  return index;
}

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID reserved) {
  // A thread's end, or the module unloaded while the process goes on (then only the unloading thread's
  // state can be reached; the slot is freed, which clears it in every thread).
  const bool unloading = reason == DLL_PROCESS_DETACH && reserved == nullptr;
  if (reason != DLL_THREAD_DETACH && !unloading) return;
  const DWORD index = gIndex.load(std::memory_order_acquire);
  if (index == TLS_OUT_OF_INDEXES) return;
  void* state = TlsGetValue(index);
  if (state != nullptr && state != &gEnded) gEnd.load(std::memory_order_acquire)(state);
  TlsSetValue(index, &gEnded);
  if (unloading) TlsFree(index);
}

}  // namespace

// The loader calls every callback of this section at each thread's start and end, in the DLL and in a
// program that links the library in.
extern "C" {
extern const PIMAGE_TLS_CALLBACK wvk_thread_event;
__attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK wvk_thread_event = OnThreadEvent;
}

void* ThreadState() noexcept {
  const DWORD index = gIndex.load(std::memory_order_acquire);
  if (index == TLS_OUT_OF_INDEXES) return nullptr;
  void* state = TlsGetValue(index);
  return state == &gEnded ? nullptr : state;
}

bool SetThreadState(void* state, ThreadEnd end) noexcept {
  const DWORD index = SlotIndex();
  if (index == TLS_OUT_OF_INDEXES || TlsGetValue(index) != nullptr) return false;
  gEnd.store(end, std::memory_order_release);
  return TlsSetValue(index, state) != 0;
}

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
