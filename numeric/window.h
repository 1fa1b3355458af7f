// Cosine-sum windows applied to a buffer in place.
#ifndef WVK_NUMERIC_WINDOW_H
#define WVK_NUMERIC_WINDOW_H

#include <cstdint>

namespace wvk {

// Window types, each a set of cosine-sum coefficients a[0], a[1], ...
enum WindowType : int32_t {
  kWindowRectangle = 0,        // 1
  kWindowHann = 1,             // 0.5, 0.5
  kWindowHamming = 2,          // 0.54, 0.46
  kWindowBlackmanHarris3 = 3,  // 0.42323, 0.49755, 0.07922
  kWindowExactBlackman = 4,    // 7938/18608, 9240/18608, 1430/18608
  kWindowBlackman = 5,         // 0.42, 0.5, 0.08
  kWindowFlatTop = 6,          // five coefficients
  kWindowBlackmanHarris4 = 7,  // four coefficients
  kWindowBlackmanHarris7 = 8,  // seven coefficients
  kWindowLowSidelobe = 9,      // five coefficients
  // 10 has no coefficients and is rejected.
  kWindowBlackmanNuttall = 11,  // four coefficients
};

// Multiplies buffer[0..n-1] by the periodic cosine-sum window of the type:
//   w[k] = sum_m (-1)^m a[m] cos(2 pi m k / n)   (every coefficient divided by a[0] when normalise != 0),
// the cosines taken from a rotation recurrence per coefficient, w[k] used for buffer[k] and buffer[n-k].
// n = 1 and the rectangle leave the buffer unchanged. Codes: -20003 for n < 1; -20061 for a type without
// coefficients (10, above 11, negative); -20001 without work space. Allocates one work array.
int32_t ApplyWindow(double* buffer, int32_t n, int32_t windowType, int32_t normalise) noexcept;

}  // namespace wvk

#endif
