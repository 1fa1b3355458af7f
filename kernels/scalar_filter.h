// The filter kernels' scalar loops from a first output on.
// The scalar table runs them from 0, the vector kernels (kernels/lanes_filter.h) from their first output
// past the last whole vector, so every set gives the same bits. Internal linkage: each kernel file
// compiles its own copy for its target.
#ifndef WVK_KERNELS_SCALAR_FILTER_H
#define WVK_KERNELS_SCALAR_FILTER_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace wvk::kernels::scalar {
namespace {

inline void FilterRowsFrom(int64_t i, double* out, int64_t n, const double* taps, const double* const* rows,
                           int32_t count) noexcept {
  for (; i < n; ++i) {
    double sum = 0.0;
    for (int32_t t = 0; t < count; ++t) sum += taps[t] * rows[t][i];
    out[i] = sum;
  }
}

inline void FilterRowsPairFrom(int64_t i, double* outA, double* outB, int64_t n, const double* tapsA,
                               const double* tapsB, const double* const* rows, int32_t count) noexcept {
  for (; i < n; ++i) {
    double a = 0.0, b = 0.0;
    for (int32_t t = 0; t < count; ++t) {
      const double x = rows[t][i];
      a += tapsA[t] * x;
      b += tapsB[t] * x;
    }
    outA[i] = a;
    outB[i] = b;
  }
}

inline void FilterOffsetsFrom(int64_t i, double* out, int64_t n, const double* taps, const int64_t* offsets,
                              int32_t count, const double* base) noexcept {
  for (; i < n; ++i) {
    double sum = 0.0;
    for (int32_t t = 0; t < count; ++t) sum += taps[t] * base[offsets[t] + i];
    out[i] = sum;
  }
}

// The windows of the offset filter from output i on, each alone.
template <class Window>
inline void FilterOffsetWindowsFrom(int64_t i, const Window* windows, int32_t nWindows, int64_t n, const double* taps,
                                    const int64_t* offsets) noexcept {
  for (int32_t w = 0; w < nWindows; ++w) {
    const Window& win = windows[w];
    FilterOffsetsFrom(i, win.out, n, taps + win.first, offsets + win.first, win.count, win.base);
  }
}

inline void InterpolateClassesFrom(int64_t q, unsigned char* out, int64_t nq, int32_t factor, const double* taps,
                                   const int32_t* first, int32_t classTaps, const double* x) noexcept {
  for (; q < nq; ++q) {
    for (int32_t r = 0; r < factor; ++r) {
      double sum = 0.0;
      for (int32_t k = first[r]; k < classTaps; ++k) sum += taps[k * factor + r] * x[q + k];
      std::memcpy(out + (q * factor + r) * 8, &sum, 8);
    }
  }
}

}  // namespace
}  // namespace wvk::kernels::scalar

#endif
