// Vector kernels shared by the filters, with the instruction set chosen once at first use.
//
// Every kernel works across independent outputs: lane k of a vector holds output k and receives the
// same operations, in the same order, as the scalar loop would give it, with no fused multiply-add. The
// results are therefore identical bit for bit on every instruction set.
#ifndef WVK_NUMERIC_KERNELS_H
#define WVK_NUMERIC_KERNELS_H

#include <cstdint>

namespace wvk {

// out[i] = 0 + taps[0] * base[offsets[0] + i] + taps[1] * base[offsets[1] + i] + ... for i < n: each
// output sums its count products in tap order, starting from 0. out must not overlap the sources.
void DotAcrossOutputs(double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
                      const double* base) noexcept;

enum class KernelSet { kScalar, kSse2, kAvx2 };

namespace testing {
// Forces the kernels of one set (if the machine has it); returns false if it does not.
bool ForceKernelSet(KernelSet set) noexcept;
// Returns to the choice made from the machine's features.
void ResetKernelSet() noexcept;
}  // namespace testing

}  // namespace wvk

#endif
