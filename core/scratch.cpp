#include "core/scratch.h"

#include <cstdlib>

namespace wvk {
namespace {

// Per thread, so that a test that injects failures does not disturb other threads.
thread_local int64_t tAllocations = 0;
thread_local int64_t tFailAt = 0;

}  // namespace

void* ScratchAllocate(std::size_t bytes) noexcept {
  ++tAllocations;
  if (tFailAt != 0 && tAllocations == tFailAt) return nullptr;
  // malloc aligns for every element type the library stores.
  return std::malloc(bytes);
}

void ScratchRelease(void* block) noexcept { std::free(block); }

namespace testing {

void FailAllocationAt(int64_t n) noexcept {
  tAllocations = 0;
  tFailAt = n < 0 ? 0 : n;
}

int64_t AllocationCount() noexcept { return tAllocations; }

}  // namespace testing
}  // namespace wvk
