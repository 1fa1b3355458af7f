// core/platform.h for POSIX systems: memory from sysconf, /proc and the control group, the lock from pthreads,
// the thread state in a thread-local slot.
#if !defined(_WIN32)
#  include <fcntl.h>
#  include <pthread.h>
#  include <sys/resource.h>
#  include <unistd.h>

#  include <algorithm>
#  include <cstdio>
#  include <cstdlib>
#  include <cstring>
#  include <new>

#  include "core/platform.h"

namespace wvk::platform {
namespace {

constexpr int64_t kUnknown = INT64_MAX;

// Reads up to size - 1 bytes of a small system file into buf, terminated; false when it cannot be read.
// Plain reads: nothing is allocated, so the query works when memory is short.
bool ReadSmallFile(const char* path, char* buf, std::size_t size) noexcept {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t used = 0;
  while (used + 1 < size) {
    const ssize_t got = read(fd, buf + used, size - 1 - used);
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
  }
  close(fd);
  buf[used] = '\0';
  return used > 0;
}

// The number after "key" in a "key: value kB" file, in bytes; kUnknown when absent.
int64_t KilobytesField(const char* path, const char* key) noexcept {
  char buf[4096];
  if (!ReadSmallFile(path, buf, sizeof buf)) return kUnknown;
  const char* at = std::strstr(buf, key);
  if (at == nullptr) return kUnknown;
  const long long kb = std::strtoll(at + std::strlen(key), nullptr, 10);
  return kb >= 0 && kb < INT64_MAX / 1024 ? kb * 1024 : kUnknown;
}

// A control-group file holding one number; kUnknown for "max", a missing file or garbage.
int64_t CgroupNumber(const char* dir, const char* name) noexcept {
  char path[512], buf[64];
  const int len = std::snprintf(path, sizeof path, "/sys/fs/cgroup%s/%s", dir, name);
  if (len <= 0 || static_cast<std::size_t>(len) >= sizeof path || !ReadSmallFile(path, buf, sizeof buf))
    return kUnknown;
  char* end = nullptr;
  const long long v = std::strtoll(buf, &end, 10);
  return end != buf && v >= 0 ? v : kUnknown;
}

// memory.max less memory.current of the process's version-2 control group ("0::/path").
int64_t CgroupRoom() noexcept {
  char buf[1024];
  if (!ReadSmallFile("/proc/self/cgroup", buf, sizeof buf)) return kUnknown;
  const char* line = std::strstr(buf, "0::");
  if (line == nullptr || (line != buf && line[-1] != '\n')) return kUnknown;
  char dir[400];
  std::size_t k = 0;
  for (const char* p = line + 3; *p != '\0' && *p != '\n' && k + 1 < sizeof dir; ++p) dir[k++] = *p;
  dir[k] = '\0';
  if (k == 1 && dir[0] == '/') dir[0] = '\0';
  const int64_t max = CgroupNumber(dir, "memory.max");
  if (max == kUnknown) return kUnknown;
  const int64_t current = CgroupNumber(dir, "memory.current");
  return current == kUnknown ? max : std::max<int64_t>(0, max - current);
}

// The address-space limit less the mapped size, only where a limit is set: unlimited address space (as
// the sanitizers' huge reservations need) says nothing about memory.
int64_t AddressSpaceRoom() noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnknown;
  const int64_t mapped = KilobytesField("/proc/self/status", "VmSize:");
  const auto cap = static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(INT64_MAX)));
  return mapped == kUnknown ? cap : std::max<int64_t>(0, cap - mapped);
}

// The thread's state pointer. Trivially destructible, so that it stays readable while the thread's other
// objects are destroyed; SlotOwner, registered with the first state, hands the state to its end.
struct ThreadSlot {
  void* state;
  ThreadEnd end;
  bool ended;
};
thread_local ThreadSlot tSlot{};

struct SlotOwner {
  ~SlotOwner() {
    ThreadSlot& slot = tSlot;
    if (slot.state != nullptr) slot.end(slot.state);
    slot.state = nullptr;
    slot.ended = true;
  }
};

}  // namespace

int64_t PhysicalMemory() noexcept {
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? int64_t{pages} * size : 0;
}

int64_t AvailableMemory() noexcept {
  int64_t room = KilobytesField("/proc/meminfo", "MemAvailable:");
  room = std::min(room, AddressSpaceRoom());
  return std::min(room, CgroupRoom());
}

static_assert(sizeof(pthread_mutex_t) <= 64);

void* ThreadState() noexcept { return tSlot.state; }

bool SetThreadState(void* state, ThreadEnd end) noexcept {
  ThreadSlot& slot = tSlot;
  if (slot.ended || slot.state != nullptr) return false;
  thread_local SlotOwner owner;
  (void)owner;
  slot.end = end;
  slot.state = state;
  return true;
}

RecursiveLock::RecursiveLock() noexcept {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(new (storage_) pthread_mutex_t, &attr);
  pthread_mutexattr_destroy(&attr);
}

RecursiveLock::~RecursiveLock() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_)); }

void RecursiveLock::Lock() noexcept { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

void RecursiveLock::Unlock() noexcept { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

}  // namespace wvk::platform
#endif
