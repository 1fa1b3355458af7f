// Boundary extension of a signal before one-level analysis.
#ifndef WVK_FILTERS_EXTENSION_H
#define WVK_FILTERS_EXTENSION_H

#include <cstdint>

namespace wvk {

// Extension modes chosen by the host; any other value is rejected with kBadExtensionMode.
enum ExtensionMode : int32_t {
  kExtendZero = 0,       // ... 0 0 | 1 2 3 | 0 0 ...
  kExtendSymmetric = 1,  // 0 0 3 2 1 | 1 2 3 | 3 2 1 0 0  (half-sample mirror, 0 beyond one image)
  kExtendPeriodic = 2,   // ... 2 3 | 1 2 3 | 1 2 ...
  kExtendTapered = 3,    // the mirror image times Hann weights w[L-1 .. 2L-2] of 2L + 1 points
  kExtendCaller = 4,     // extensions given by the caller of the analysis; ExtendBoundaries rejects it
  kExtendLinear = 5,     // ... -1 0 | 1 2 4 | 6 8 ...   (line through the two end samples)
  kExtendQuadratic = 6,  // ... 9 4 1 | 0 1 4 | 9 16 25 ...  (parabola through the three end samples)
};

// Writes the L samples that precede x[0] to left[0..L-1] (left[L-1] next to x[0]) and the L samples
// that follow x[n-1] to right[0..L-1] (right[0] next to it). left and right must not overlap x.
// Codes: 4 for mode 4 or a mode outside 0 .. 6; 1 for n < 1, L < 0, mode 5 with n < 2, mode 6 with
// n < 3 (all before anything is written); -20001 when the work space of modes 3, 5 and 6 cannot be had
// (the outputs may then be partly written). L = 0 writes nothing. Modes 3, 5, 6 allocate.
int32_t ExtendBoundaries(const double* x, int32_t n, int32_t mode, int32_t L, double* left, double* right) noexcept;

}  // namespace wvk

#endif
