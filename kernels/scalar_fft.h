// The FFT's radix-2 stages and the complex product as scalar loops.
// They are the operations every set gives each value (kernels/lanes_fft.h). Internal linkage: each kernel
// file compiles its own copy for its target.
#ifndef WVK_KERNELS_SCALAR_FFT_H
#define WVK_KERNELS_SCALAR_FFT_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace wvk::kernels::scalar {
namespace {

// One radix-2 stage of half-span m over split complex arrays of L values, twiddle w = (wr[m + j],
// wi[m + j]) for pair j of each block of 2m. Decimation in frequency: a, c -> a + c, (a - c) * w.
inline void FftDifStage(double* re, double* im, int64_t L, int64_t m, const double* wr, const double* wi) noexcept {
  for (int64_t b = 0; b < L; b += 2 * m)
    for (int64_t j = 0; j < m; ++j) {
      const double ar = re[b + j], ai = im[b + j], cr = re[b + j + m], ci = im[b + j + m];
      const double w0 = wr[m + j], w1 = wi[m + j];
      const double dr = ar - cr, di = ai - ci;
      re[b + j] = ar + cr;
      im[b + j] = ai + ci;
      re[b + j + m] = dr * w0 - di * w1;
      im[b + j + m] = dr * w1 + di * w0;
    }
}

// Decimation in time with the conjugate twiddle: t = c * conj(w); a, c -> a + t, a - t.
inline void FftDitStage(double* re, double* im, int64_t L, int64_t m, const double* wr, const double* wi) noexcept {
  for (int64_t b = 0; b < L; b += 2 * m)
    for (int64_t j = 0; j < m; ++j) {
      const double ar = re[b + j], ai = im[b + j], cr = re[b + j + m], ci = im[b + j + m];
      const double w0 = wr[m + j], w1 = wi[m + j];
      const double tr = cr * w0 + ci * w1, ti = ci * w0 - cr * w1;
      re[b + j] = ar + tr;
      im[b + j] = ai + ti;
      re[b + j + m] = ar - tr;
      im[b + j + m] = ai - ti;
    }
}

// z = a * b from value i on; z may be a (every value read before it is written).
inline void ComplexMultiplyFrom(int64_t i, double* zr, double* zi, const double* ar, const double* ai, const double* br,
                                const double* bi, int64_t n) noexcept {
  for (; i < n; ++i) {
    const double xr = ar[i], xi = ai[i], yr = br[i], yi = bi[i];
    zr[i] = xr * yr - xi * yi;
    zi[i] = xr * yi + xi * yr;
  }
}

}  // namespace
}  // namespace wvk::kernels::scalar

#endif
