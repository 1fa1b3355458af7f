// The choice of kernel table (kernels/kernels.h): the widest set the processor has and the system saves.
#include <atomic>

#include "kernels/kernels.h"

#if defined(__x86_64__) || defined(_M_X64)
#  include <cpuid.h>
#endif

namespace wvk::kernels {
namespace {

#if defined(__x86_64__) || defined(_M_X64)
// Whether the system saves the opmask and all 512-bit registers on a context switch: XCR0 bits 1 and 2
// (SSE and AVX state) and 5, 6 and 7 (opmask, upper halves of zmm0-15, zmm16-31), read with XGETBV
// once CPUID says the system enabled it (OSXSAVE).
bool SystemSavesAvx512() noexcept {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  unsigned lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  constexpr unsigned kNeeded = (1u << 1) | (1u << 2) | (1u << 5) | (1u << 6) | (1u << 7);
  return (lo & kNeeded) == kNeeded;
}
#endif

bool ProcessorHas(Isa isa) noexcept {
#if defined(__x86_64__) || defined(_M_X64)
  if (isa == Isa::kAvx512) return __builtin_cpu_supports("avx512f") && SystemSavesAvx512();
  if (isa == Isa::kAvx2) return __builtin_cpu_supports("avx2");
  return true;  // SSE2 is part of x86-64
#else
  return isa == Isa::kScalar;
#endif
}

const Kernels* Best() noexcept {
  for (const Isa isa : {Isa::kAvx512, Isa::kAvx2, Isa::kSse2})
    if (const Kernels* k = KernelsFor(isa)) return k;
  return &detail::kScalar;
}

// Chosen on first use; concurrent first calls store the same table.
std::atomic<const Kernels*> gActive{nullptr};

}  // namespace

const Kernels* KernelsFor(Isa isa) noexcept {
  if (!ProcessorHas(isa)) return nullptr;
  switch (isa) {
    case Isa::kAvx512:
      return detail::Avx512Kernels();
    case Isa::kAvx2:
      return detail::Avx2Kernels();
    case Isa::kSse2:
      return detail::Sse2Kernels();
    default:
      return &detail::kScalar;
  }
}

const Kernels& Active() noexcept {
  const Kernels* k = gActive.load(std::memory_order_relaxed);
  if (k == nullptr) {
    k = Best();
    gActive.store(k, std::memory_order_relaxed);
  }
  return *k;
}

namespace testing {

bool ForceIsa(Isa isa) noexcept {
  const Kernels* k = KernelsFor(isa);
  if (k == nullptr) return false;
  gActive.store(k, std::memory_order_relaxed);
  return true;
}

void ResetIsa() noexcept { gActive.store(nullptr, std::memory_order_relaxed); }

}  // namespace testing
}  // namespace wvk::kernels
