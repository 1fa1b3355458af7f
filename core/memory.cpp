// core/memory.h: the cached query of what the process can get, and the admission of a call's bound.
#include "core/memory.h"

#include <atomic>
#include <chrono>
#include <limits>

#include "core/codes.h"
#include "core/platform.h"
#include "core/scratch.h"

namespace wvk {
namespace {

// The system's figure is read again when it is older than this: a few reads of /proc cost tens of
// microseconds, far less than the work of a call whose bound passes kAdmittedFreely.
constexpr int64_t kFreshFor = 4'000'000;  // nanoseconds

std::atomic<int64_t> gAvailable{0};
constexpr int64_t kNever = std::numeric_limits<int64_t>::min();
std::atomic<int64_t> gReadAt{kNever};
std::atomic<int64_t> gForced{-1};

int64_t Now() noexcept {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t SystemAvailable() noexcept {
  const int64_t forced = gForced.load(std::memory_order_relaxed);
  if (forced >= 0) return forced;
  const int64_t now = Now();
  const int64_t readAt = gReadAt.load(std::memory_order_acquire);
  if (readAt != kNever && now >= readAt && now - readAt < kFreshFor) return gAvailable.load(std::memory_order_relaxed);
  // Threads that arrive together may each read the system; any of their figures is current.
  const int64_t available = platform::AvailableMemory();
  gAvailable.store(available, std::memory_order_relaxed);
  gReadAt.store(now, std::memory_order_release);
  return available;
}

}  // namespace

int64_t ObtainableMemory() noexcept {
  const int64_t available = SystemAvailable();
  const auto kept = static_cast<int64_t>(KeptScratchBytes());
  return available > INT64_MAX - kept ? INT64_MAX : available + kept;
}

int32_t AdmitMemory(double bytes) noexcept {
  if (bytes < kAdmittedFreely) return kOk;
  if (!(bytes <= static_cast<double>(ObtainableMemory()))) return kNoMemory;
  return kOk;
}

namespace testing {

void SetAvailableMemory(int64_t bytes) noexcept { gForced.store(bytes < 0 ? -1 : bytes, std::memory_order_relaxed); }

}  // namespace testing
}  // namespace wvk
