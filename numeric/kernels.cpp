/*
 * Computes many weighted sums of shifted source runs at once, through a scalar, an SSE2 or an AVX2
 * loop picked at run time. DotAcrossOutputs calls through the shared atomic pointer gDot; while
 * that is null, it first detects the processor's features and stores the matching loop. The vector
 * loops handle blocks of outputs and pass the remainder to DotScalar. The testing functions
 * replace or clear the same pointer, so they affect every later call in the process.
 */
#include "numeric/kernels.h"

#include <atomic>

#if defined(__x86_64__) || defined(_M_X64)
#  include <immintrin.h>
#  define WVK_X86 1
#endif

namespace wvk {
namespace {

using DotFn = void (*)(double*, int64_t, const double*, const int64_t*, int32_t, const double*) noexcept;

void DotScalar(double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
               const double* base) noexcept {
  // With count 0 each output becomes 0.0; with n at or below 0 nothing is written.
  for (int64_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int32_t t = 0; t < count; ++t) sum += taps[t] * base[offsets[t] + i];
    out[i] = sum;
  }
}

#if WVK_X86
// Twelve outputs live in three registers while the taps stream past, so the inner loop only loads.
__attribute__((target("avx2"))) void DotAvx2(double* out, int64_t n, const double* taps, const int64_t* offsets,
                                             int32_t count, const double* base) noexcept {
  int64_t i = 0;
  // For n = 31 this loop writes outputs 0 to 23, the next one 24 to 27, and DotScalar the last
  // three.
  for (; i + 12 <= n; i += 12) {
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd();
    for (int32_t t = 0; t < count; ++t) {
      const __m256d c = _mm256_broadcast_sd(taps + t);
      const double* s = base + offsets[t] + i;
      // Multiply and add stay separate because a fused operation rounds once instead of twice and
      // could differ from DotScalar in the last bit.
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(c, _mm256_loadu_pd(s)));
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(c, _mm256_loadu_pd(s + 4)));
      a2 = _mm256_add_pd(a2, _mm256_mul_pd(c, _mm256_loadu_pd(s + 8)));
    }
    _mm256_storeu_pd(out + i, a0);
    _mm256_storeu_pd(out + i + 4, a1);
    _mm256_storeu_pd(out + i + 8, a2);
  }
  for (; i + 4 <= n; i += 4) {
    __m256d a = _mm256_setzero_pd();
    for (int32_t t = 0; t < count; ++t)
      a = _mm256_add_pd(a, _mm256_mul_pd(_mm256_broadcast_sd(taps + t), _mm256_loadu_pd(base + offsets[t] + i)));
    _mm256_storeu_pd(out + i, a);
  }
  // Advancing both out and base by i lets the tail count from 0 while the offsets stay unchanged.
  if (i < n) DotScalar(out + i, n - i, taps, offsets, count, base + i);
}

bool HasAvx2() noexcept { return __builtin_cpu_supports("avx2"); }
#else
bool HasAvx2() noexcept { return false; }
#endif

// SSE2 is part of x86-64: two outputs per register, for machines without AVX2.
void DotSse2(double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
             const double* base) noexcept {
#if WVK_X86
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd(), a3 = _mm_setzero_pd();
    for (int32_t t = 0; t < count; ++t) {
      const __m128d c = _mm_set1_pd(taps[t]);
      const double* s = base + offsets[t] + i;
      a0 = _mm_add_pd(a0, _mm_mul_pd(c, _mm_loadu_pd(s)));
      a1 = _mm_add_pd(a1, _mm_mul_pd(c, _mm_loadu_pd(s + 2)));
      a2 = _mm_add_pd(a2, _mm_mul_pd(c, _mm_loadu_pd(s + 4)));
      a3 = _mm_add_pd(a3, _mm_mul_pd(c, _mm_loadu_pd(s + 6)));
    }
    _mm_storeu_pd(out + i, a0);
    _mm_storeu_pd(out + i + 2, a1);
    _mm_storeu_pd(out + i + 4, a2);
    _mm_storeu_pd(out + i + 6, a3);
  }
  if (i < n) DotScalar(out + i, n - i, taps, offsets, count, base + i);
#else
  // Off x86-64 this set is the scalar loop, so Detect can return kSse2 on any machine.
  DotScalar(out, n, taps, offsets, count, base);
#endif
}

DotFn DotFor(KernelSet set) noexcept {
#if WVK_X86
  if (set == KernelSet::kAvx2) return DotAvx2;
#endif
  if (set == KernelSet::kSse2) return DotSse2;
  return DotScalar;
}

KernelSet Detect() noexcept { return HasAvx2() ? KernelSet::kAvx2 : KernelSet::kSse2; }

// Chosen on first use; concurrent first calls store the same value.
std::atomic<DotFn> gDot{nullptr};

// Relaxed order is enough: the pointer refers to a function, and no other data is published with
// it.
void Choose(KernelSet set) noexcept { gDot.store(DotFor(set), std::memory_order_relaxed); }

}  // namespace

void DotAcrossOutputs(double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
                      const double* base) noexcept {
  DotFn fn = gDot.load(std::memory_order_relaxed);
  if (fn == nullptr) {
    Choose(Detect());
    fn = gDot.load(std::memory_order_relaxed);
  }
  fn(out, n, taps, offsets, count, base);
}

namespace testing {

bool ForceKernelSet(KernelSet set) noexcept {
  // A refusal leaves the current choice in place.
  if (set == KernelSet::kAvx2 && !HasAvx2()) return false;
  Choose(set);
  return true;
}

// Null makes the next DotAcrossOutputs call detect again.
void ResetKernelSet() noexcept { gDot.store(nullptr, std::memory_order_relaxed); }

}  // namespace testing
}  // namespace wvk
