// Memory admission: a call that states an upper bound of the memory it will allocate is refused with
// kNoMemory at once when the process cannot get that much, instead of failing late or being ended by
// the system.
#ifndef WVK_CORE_MEMORY_H
#define WVK_CORE_MEMORY_H

#include <cstdint>

namespace wvk {

// Bounds below this many bytes are admitted without asking the system (small calls stay as fast as
// they were; the system refuses such amounts through the allocator, which the callers handle).
constexpr double kAdmittedFreely = 8.0 * (1 << 20);

// Bytes the process can still get: platform::AvailableMemory, read again at most every few
// milliseconds, plus the scratch blocks the calling thread keeps (they yield before an allocation
// fails).
int64_t ObtainableMemory() noexcept;

// kOk when a call that will allocate at most `bytes` more (outputs, working arrays) may run, kNoMemory
// when they exceed ObtainableMemory. A bound is a double so that products of counts cannot overflow; a
// NaN is refused.
int32_t AdmitMemory(double bytes) noexcept;

namespace testing {
// Makes ObtainableMemory report `bytes` (before the kept blocks are added) until called with a negative
// value, which returns to the system's figure.
void SetAvailableMemory(int64_t bytes) noexcept;
}  // namespace testing

}  // namespace wvk

#endif
