// The FFT's radix-2 stages, its radix-3 step and the complex product as scalar loops: the operations every set gives
// each value (kernels/lanes_fft.h). Internal linkage: each kernel file compiles its own copy for its target.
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

// sqrt(3) / 2, the double nearest.
constexpr double kHalfRoot3 = 0.86602540378443864676;

// Value j of the radix-3 step over the thirds a, b, c (third values each, at re, re + third, re + 2 *
// third and the same of im), twiddles W^j at tw[j] and tw[stride + j] (cos, -sin), W^2j at tw[2 *
// stride + j] and tw[3 * stride + j]. With w = exp(-2 pi i / 3), forward (decimation in frequency):
// a + b + c, (a + w b + w^2 c) W^j, (a + w^2 b + w c) W^2j; inverse (in time, conjugate twiddles,
// unscaled): b' = b conj(W^j), c' = c conj(W^2j), then a + b' + c', a + conj(w) b' + conj(w)^2 c',
// a + conj(w)^2 b' + conj(w) c'.
inline void RadixThreeAt(double* re, double* im, int64_t third, const double* tw, int64_t stride, bool inverse,
                         int64_t j) noexcept {
  double *re1 = re + third, *im1 = im + third, *re2 = re1 + third, *im2 = im1 + third;
  const double w1r = tw[j], w1i = tw[stride + j], w2r = tw[2 * stride + j], w2i = tw[3 * stride + j];
  const double ar = re[j], ai = im[j];
  double br = re1[j], bi = im1[j], cr = re2[j], ci = im2[j];
  if (inverse) {
    const double tr = br * w1r + bi * w1i, ti = bi * w1r - br * w1i;
    const double ur = cr * w2r + ci * w2i, ui = ci * w2r - cr * w2i;
    br = tr;
    bi = ti;
    cr = ur;
    ci = ui;
  }
  const double sr = br + cr, si = bi + ci, dr = kHalfRoot3 * (br - cr), di = kHalfRoot3 * (bi - ci);
  const double mr = ar - 0.5 * sr, mi = ai - 0.5 * si;
  re[j] = ar + sr;
  im[j] = ai + si;
  if (inverse) {
    re1[j] = mr - di;
    im1[j] = mi + dr;
    re2[j] = mr + di;
    im2[j] = mi - dr;
    return;
  }
  const double ur = mr + di, ui = mi - dr, vr = mr - di, vi = mi + dr;
  re1[j] = ur * w1r - ui * w1i;
  im1[j] = ur * w1i + ui * w1r;
  re2[j] = vr * w2r - vi * w2i;
  im2[j] = vr * w2i + vi * w2r;
}

inline void RadixThree(double* re, double* im, int64_t third, const double* tw, int64_t stride, bool inverse) noexcept {
  for (int64_t j = 0; j < third; ++j) RadixThreeAt(re, im, third, tw, stride, inverse, j);
}

}  // namespace
}  // namespace wvk::kernels::scalar

#endif
