// The copy kernels' scalar loops from a first value on (kernels/lanes_copy.h finishes with them).
// Internal linkage: each kernel file compiles its own copy for its target.
#ifndef WVK_KERNELS_SCALAR_COPY_H
#define WVK_KERNELS_SCALAR_COPY_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace wvk::kernels::scalar {
namespace {

// k counts pairs: samples 2k and 2k + 1 on.
inline void DeinterleaveFrom(int64_t k, const double* src, int64_t n, double* even, double* odd) noexcept {
  for (; 2 * k + 1 < n; ++k) {
    even[k] = src[2 * k];
    odd[k] = src[2 * k + 1];
  }
  if (2 * k < n) even[k] = src[2 * k];
}

// Samples j .. jEnd - 1 of src (sample at + j of the signal) to their phases one by one.
inline void SplitPhasesFrom(int64_t j, int64_t jEnd, const unsigned char* src, int32_t factor, int64_t at,
                            double* phases, int64_t stride) noexcept {
  for (; j < jEnd; ++j) {
    const int64_t k = at + j;
    std::memcpy(phases + (k % factor) * stride + k / factor, src + j * 8, 8);
  }
}

// Output lines i on of the scaled columns.
inline void ScaledColumnsFrom(int64_t i, double* out, int64_t stride, const double* const* rows, const double* gains,
                              int32_t count, int64_t n) noexcept {
  for (; i < n; ++i)
    for (int32_t r = 0; r < count; ++r) out[i * stride + r] = gains[r] * rows[r][i];
}

}  // namespace
}  // namespace wvk::kernels::scalar

#endif
