/*
 * Picks the table of kernels to run and caches it in one atomic pointer, where null means not
 * chosen yet. Active() fills it from Best(), which tries AVX2, SSE2, then scalar, and the test
 * hooks overwrite it.
 */
#include "numeric/simd.h"

#include <atomic>

namespace wvk::simd {
namespace {

bool ProcessorHas(Isa isa) noexcept {
#if defined(__x86_64__) || defined(_M_X64)
  if (isa == Isa::kAvx2) return __builtin_cpu_supports("avx2");
  return true;  // SSE2 is part of x86-64
#else
  return isa == Isa::kScalar;
#endif
}

const Kernels* Best() noexcept {
  for (const Isa isa : {Isa::kAvx2, Isa::kSse2})
    if (const Kernels* k = KernelsFor(isa)) return k;
  return &detail::kScalar;
}

// Chosen on first use; concurrent first calls store the same table.
std::atomic<const Kernels*> gActive{nullptr};

}  // namespace

const Kernels* KernelsFor(Isa isa) noexcept {
  // A table can be built in yet use instructions this processor lacks, so the processor is asked
  // first.
  if (!ProcessorHas(isa)) return nullptr;
  switch (isa) {
    case Isa::kAvx2:
      return detail::Avx2Kernels();
    case Isa::kSse2:
      return detail::Sse2Kernels();
    default:
      return &detail::kScalar;
  }
}

const Kernels& Active() noexcept {
  // Relaxed order is enough because the pointer leads to constant tables.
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

// Null makes the next Active() call choose again.
void ResetIsa() noexcept { gActive.store(nullptr, std::memory_order_relaxed); }

}  // namespace testing
}  // namespace wvk::simd
