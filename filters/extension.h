// Boundary extension of a signal before one-level analysis, and the alignment of a filter pair into
// two common arrays.
#ifndef WVK_FILTERS_EXTENSION_H
#define WVK_FILTERS_EXTENSION_H

#include <cstdint>

namespace wvk {

// Extension modes chosen by the host; any other value is rejected with kBadExtensionMode.
enum ExtensionMode : int32_t {
  kExtendZero = 0,       // ... 0 0 | 1 2 3 | 0 0 ...
  kExtendSymmetric = 1,  // ... 2 1 | 1 2 3 | 3 2 ...  (half-sample mirror, 0 beyond one image)
  kExtendPeriodic = 2,   // ... 2 3 | 1 2 3 | 1 2 ...
  kExtendTapered = 3,    // half-sample mirror weighted by the second half of a Hann window
  kExtendCaller = 4,     // extensions given by the caller of the analysis
  kExtendLinear = 5,     // line through the two end samples
  kExtendQuadratic = 6,  // parabola through the three end samples
};

// left[0..L-1] precedes x[0] (left[L-1] next to it); right[0..L-1] follows x[n-1].
int32_t ExtendBoundaries(const double* x, int32_t n, int32_t mode, int32_t L, double* left, double* right) noexcept;

// Lays f1 (c1 taps) and f2 (c2 taps) into a1 and a2 of S values each: the longer filter ends at the last
// element, the shorter sits in the middle rounded towards the start. Result 0.
int32_t AlignFilterPair(const double* f1, int32_t c1, const double* f2, int32_t c2, double* a1, double* a2,
                        int32_t S) noexcept;

}  // namespace wvk

#endif
