// The two-band synthesis kernels' scalar loops from a first output on (kernels/lanes_synthesis.h ends with them).
// Internal linkage: each kernel file compiles its own copy for its target.
#ifndef WVK_KERNELS_SCALAR_SYNTHESIS_H
#define WVK_KERNELS_SCALAR_SYNTHESIS_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernels/kernels.h"

namespace wvk::kernels::scalar {
namespace {

inline void SynthesizeOneFrom(int64_t i, double* out, int64_t n, BandRows a, BandRows b) noexcept {
  for (; i < n; ++i) {
    double sumA = 0.0, sumB = 0.0;
    for (int32_t t = 0; t < a.count; ++t) sumA += a.taps[t] * a.rows[t][i];
    for (int32_t t = 0; t < b.count; ++t) sumB += b.taps[t] * b.rows[t][i];
    out[i] = sumA + sumB;
  }
}

// Both classes of output pair i: class r to out[2i + r] (and copy[2i + r]).
inline void SynthesizeClassesFrom(int64_t i, double* out, double* copy, int64_t n, const ClassRows* c) noexcept {
  for (; i < n; ++i) {
    for (int r = 0; r < 2; ++r) {
      double a = 0.0, b = 0.0;
      for (int32_t t = 0; t < c[r].countA; ++t) a += c[r].tapsA[t] * c[r].rowsA[t][i];
      for (int32_t t = 0; t < c[r].countB; ++t) b += c[r].tapsB[t] * c[r].rowsB[t][i];
      const double v = a + b;
      out[2 * i + r] = v;
      if (copy != nullptr) copy[2 * i + r] = v;
    }
  }
}

// The two sums of a pair at output i, stored to out0[i * stride] and out1[i * stride].
inline void SynthesizeSharedRowsFrom(int64_t i, double* out0, double* out1, int64_t n, SharedBandRows a,
                                     SharedBandRows b, int64_t stride = 1) noexcept {
  for (; i < n; ++i) {
    double a0 = 0.0, a1 = 0.0, b0 = 0.0, b1 = 0.0;
    for (int32_t t = 0; t < a.count; ++t) {
      const double x = a.rows[t][i];
      a0 += a.taps0[t] * x;
      a1 += a.taps1[t] * x;
    }
    for (int32_t t = 0; t < b.count; ++t) {
      const double x = b.rows[t][i];
      b0 += b.taps0[t] * x;
      b1 += b.taps1[t] * x;
    }
    out0[i * stride] = a0 + b0;
    out1[i * stride] = a1 + b1;
  }
}

// SynthesizeSharedRowsFrom's pairs interleaved (out[2i], out[2i + 1]) and, when copy is not null, copied there.
inline void SynthesizeSharedClassesFrom(int64_t i, double* out, double* copy, int64_t n, SharedBandRows a,
                                        SharedBandRows b) noexcept {
  SynthesizeSharedRowsFrom(i, out, out + 1, n, a, b, 2);
  for (int64_t k = 2 * i; copy != nullptr && k < 2 * n; ++k) copy[k] = out[k];
}

}  // namespace
}  // namespace wvk::kernels::scalar

#endif
