// The scratch allocation point: per-thread failure injection, the per-thread cache of kept blocks and the
// thread's objects freed at its end.
#include "core/scratch.h"

#include <cstdlib>
#include <utility>

#include "core/platform.h"

#if defined(__SANITIZE_ADDRESS__)
#  define WVK_SCRATCH_ASAN 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define WVK_SCRATCH_ASAN 1
#  endif
#endif
#if defined(WVK_SCRATCH_ASAN)
#  include <sanitizer/asan_interface.h>
#endif

namespace wvk {
namespace {

// Per thread, so that a test that injects failures does not disturb other threads.
thread_local int64_t tAllocations = 0;
thread_local int64_t tFailAt = 0;
// Fresh blocks the C library is to refuse next (a test's stand-in for an exhausted address space).
thread_local int64_t tRefuseFresh = 0;

// Every block carries its capacity in a header in front of the caller's bytes, so that a release knows
// it. The header keeps the caller's bytes at malloc's alignment.
constexpr std::size_t kHeader = 16;

// Large blocks released by a thread are kept for its later acquisitions, so that calls repeated on
// one thread find their work arrays already mapped instead of touching fresh pages every time (a
// first touch costs several microseconds per page). Small blocks go straight back to the C library,
// which keeps them cheaply itself. The cache is bounded in entries and bytes: a block that does not
// fit is returned to the system, the least recently released ones first. A thread's blocks are freed
// when it ends.
constexpr std::size_t kCachedFrom = std::size_t{16} << 10;  // capacity in bytes, header included
constexpr std::size_t kCacheBytes = std::size_t{64} << 20;
constexpr int kCacheEntries = 16;
// Fresh large blocks are rounded up to whole pages, so that sizes that differ by a few values from
// call to call still fit the blocks kept.
constexpr std::size_t kPage = 4096;

struct Entry {
  unsigned char* base;  // as malloc returned it; the capacity is in its header
  std::size_t bytes;    // the whole block, header included
};

enum class StateOf : unsigned char { kLive, kGone };

// The thread's kept blocks and its objects of the folders above, with its end: the objects are freed first
// (their blocks then go straight to the C library), then the kept blocks. Held through core/platform's
// thread state, which outlives the thread's other objects.
struct ThreadState {
  Entry entries[kCacheEntries];  // oldest first
  int count;
  std::size_t bytes;
  void* objects[kThreadObjectKinds];
  ThreadObjectFree frees[kThreadObjectKinds];
  StateOf state;
};

void PoisonBlock(unsigned char* base, std::size_t bytes) noexcept {
#if defined(WVK_SCRATCH_ASAN)
  ASAN_POISON_MEMORY_REGION(base + kHeader, bytes - kHeader);
#else
  (void)base;
  (void)bytes;
#endif
}

// The caller's bytes of a kept block become addressable again; its tail beyond them stays poisoned.
void UnpoisonBlock(unsigned char* base, std::size_t wanted) noexcept {
#if defined(WVK_SCRATCH_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(base + kHeader, wanted);
#else
  (void)base;
  (void)wanted;
#endif
}

void FreeBlock(unsigned char* base) noexcept {
  std::size_t bytes;
  std::memcpy(&bytes, base, sizeof bytes);
  UnpoisonBlock(base, bytes - kHeader);
  std::free(base);
}

void RemoveEntry(ThreadState& c, int i) noexcept {
  c.bytes -= c.entries[i].bytes;
  for (int k = i + 1; k < c.count; ++k) c.entries[k - 1] = c.entries[k];
  --c.count;
}

std::size_t FreeEntries(ThreadState& c) noexcept {
  std::size_t freed = 0;
  while (c.count > 0) {
    unsigned char* base = c.entries[0].base;
    freed += c.entries[0].bytes;
    RemoveEntry(c, 0);
    FreeBlock(base);
  }
  return freed;
}

void EndThread(void* state) noexcept {
  auto* s = static_cast<ThreadState*>(state);
  s->state = StateOf::kGone;
  for (int k = kThreadObjectKinds - 1; k >= 0; --k) {
    if (s->objects[k] == nullptr) continue;
    s->frees[k](std::exchange(s->objects[k], nullptr));
  }
  FreeEntries(*s);
  std::free(s);
}

// The calling thread's state while it is live; made on first use when create is set. Null once the
// thread is ending, or when no state can be had (blocks then go straight to the C library).
ThreadState* State(bool create) noexcept {
  if (void* held = platform::ThreadState()) {
    auto* s = static_cast<ThreadState*>(held);
    return s->state == StateOf::kLive ? s : nullptr;
  }
  if (!create) return nullptr;
  auto* s = static_cast<ThreadState*>(std::calloc(1, sizeof(ThreadState)));
  if (s == nullptr) return nullptr;
  s->state = StateOf::kLive;
  if (!platform::SetThreadState(s, &EndThread)) {
    std::free(s);
    return nullptr;
  }
  return s;
}

// The smallest kept block that holds total bytes and is at most twice as large (a small request does
// not take a block that a large one will want), or null.
unsigned char* TakeCached(std::size_t total) noexcept {
  ThreadState* state = State(false);
  if (state == nullptr) return nullptr;
  ThreadState& c = *state;
  int best = -1;
  for (int i = 0; i < c.count; ++i) {
    const std::size_t b = c.entries[i].bytes;
    if (b >= total && b / 2 <= total && (best < 0 || b < c.entries[best].bytes)) best = i;
  }
  if (best < 0) return nullptr;
  unsigned char* base = c.entries[best].base;
  RemoveEntry(c, best);
  return base;
}

unsigned char* FreshBlock(std::size_t total) noexcept {
  if (tRefuseFresh > 0) {
    --tRefuseFresh;
    return nullptr;
  }
  return static_cast<unsigned char*>(std::malloc(total));
}

}  // namespace

std::size_t ReleaseKeptScratch() noexcept {
  ThreadState* s = State(false);
  return s != nullptr ? FreeEntries(*s) : 0;
}

std::size_t KeptScratchBytes() noexcept {
  const ThreadState* s = State(false);
  return s != nullptr ? s->bytes : 0;
}

void* ThreadObject(ThreadObjectKind kind) noexcept {
  const ThreadState* s = State(false);
  return s != nullptr ? s->objects[kind] : nullptr;
}

bool KeepThreadObject(ThreadObjectKind kind, void* object, ThreadObjectFree free) noexcept {
  ThreadState* s = State(true);
  if (s == nullptr || s->objects[kind] != nullptr) return false;
  s->objects[kind] = object;
  s->frees[kind] = free;
  return true;
}

void* ScratchAllocate(std::size_t bytes) noexcept {
  ++tAllocations;
  // An injected failure stands for one that the retry below could not mend: the kept blocks are gone too.
  if (tFailAt != 0 && tAllocations == tFailAt) {
    ReleaseKeptScratch();
    return nullptr;
  }
  if (bytes > SIZE_MAX - kHeader - kPage) return nullptr;
  std::size_t total = bytes + kHeader;
  if (total >= kCachedFrom) {
    if (unsigned char* base = TakeCached(total)) {
      UnpoisonBlock(base, bytes);
      return base + kHeader;
    }
    total = (total + kPage - 1) / kPage * kPage;
  }
  // malloc aligns for every element type the library stores; the header keeps that alignment.
  auto* base = FreshBlock(total);
  // The thread's kept blocks yield to a block that cannot be had otherwise: tried once more without them.
  if (base == nullptr && ReleaseKeptScratch() > 0) base = FreshBlock(total);
  if (base == nullptr) return nullptr;
  std::memcpy(base, &total, sizeof total);
  // The rounding beyond the bytes asked for is out of bounds too.
  PoisonBlock(base, total);
  UnpoisonBlock(base, bytes);
  return base + kHeader;
}

void ScratchRelease(void* block) noexcept {
  if (block == nullptr) return;
  unsigned char* base = static_cast<unsigned char*>(block) - kHeader;
  std::size_t bytes;
  std::memcpy(&bytes, base, sizeof bytes);
  ThreadState* state = bytes < kCachedFrom || bytes > kCacheBytes ? nullptr : State(true);
  if (state == nullptr) {
    FreeBlock(base);
    return;
  }
  ThreadState& c = *state;
  while (c.count > 0 && (c.count == kCacheEntries || c.bytes + bytes > kCacheBytes)) {
    unsigned char* oldest = c.entries[0].base;
    RemoveEntry(c, 0);
    FreeBlock(oldest);
  }
  PoisonBlock(base, bytes);
  c.entries[c.count++] = {base, bytes};
  c.bytes += bytes;
}

namespace testing {

void FailAllocationAt(int64_t n) noexcept {
  tAllocations = 0;
  tFailAt = n < 0 ? 0 : n;
}

int64_t AllocationCount() noexcept { return tAllocations; }

void RefuseFreshBlocks(int64_t n) noexcept { tRefuseFresh = n < 0 ? 0 : n; }

}  // namespace testing
}  // namespace wvk
