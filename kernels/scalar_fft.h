// The FFT's radix-2 stages, its radix-3 and radix-5 steps and the complex product as scalar loops.
// They are the operations every set gives each value (kernels/lanes_fft.h). Internal linkage: each kernel
// file compiles its own copy for its target.
#ifndef WVK_KERNELS_SCALAR_FFT_H
#define WVK_KERNELS_SCALAR_FFT_H

#include <cmath>
#include <cstdint>
#include <cstring>

namespace wvk::kernels::scalar {
namespace {

// The twiddles of the stages of half-spans 1, 2 and 4 are 1, -i and (+-1 - i) s with s = wr[5] (the
// double nearest sqrt(1/2), wr[7] = -s): their pairs take shorter forms of their own, the kind of pair j
// of half-span m at kShortKind[m + j] (0 for w = 1, 1 for -i, 2 for (1 - i) s, 3 for (-1 - i) s).
inline constexpr int kShortKind[8] = {0, 0, 0, 1, 0, 2, 1, 3};

// Decimation in frequency with a short twiddle: d = a - c; a -> a + c, c -> d * w, as d for w = 1,
// (di, -dr) for -i, (s (dr + di), s (di - dr)) for (1 - i) s, and (-s (dr - di), -s (dr + di)) for
// (-1 - i) s (ns = -s from the table).
inline void DifShort(int kind, double& ar, double& ai, double& cr, double& ci, double s, double ns) noexcept {
  const double dr = ar - cr, di = ai - ci;
  ar = ar + cr;
  ai = ai + ci;
  switch (kind) {
    case 0:
      cr = dr;
      ci = di;
      break;
    case 1:
      cr = di;
      ci = -dr;
      break;
    case 2:
      cr = s * (dr + di);
      ci = s * (di - dr);
      break;
    default:
      cr = ns * (dr - di);
      ci = ns * (dr + di);
  }
}

// Decimation in time with a short twiddle: t = c * conj(w); a -> a + t, c -> a - t, with t = c for
// w = 1, (-ci, cr) for -i (so a + t = (ar - ci, ai + cr)), (s (cr - ci), s (cr + ci)) for (1 - i) s
// and (-s (cr + ci), -s (ci - cr)) for (-1 - i) s.
inline void DitShort(int kind, double& ar, double& ai, double& cr, double& ci, double s, double ns) noexcept {
  double tr, ti;
  switch (kind) {
    case 0:
      tr = cr;
      ti = ci;
      break;
    case 1: {
      const double r0 = ar - ci, i0 = ai + cr, r1 = ar + ci, i1 = ai - cr;
      ar = r0;
      ai = i0;
      cr = r1;
      ci = i1;
      return;
    }
    case 2:
      tr = s * (cr - ci);
      ti = s * (cr + ci);
      break;
    default:
      tr = ns * (cr + ci);
      ti = ns * (ci - cr);
  }
  cr = ar - tr;
  ci = ai - ti;
  ar = ar + tr;
  ai = ai + ti;
}

// One radix-2 stage of half-span m over split complex arrays of L values, twiddle w = (wr[m + j],
// wi[m + j]) for pair j of each block of 2m. Decimation in frequency: a, c -> a + c, (a - c) * w
// (for m <= 4 in the short forms above).
inline void FftDifStage(double* re, double* im, int64_t L, int64_t m, const double* wr, const double* wi) noexcept {
  if (m <= 4) {
    const double s = m == 4 ? wr[5] : 0.0, ns = m == 4 ? wr[7] : 0.0;  // (a table of L >= 8 holds them)
    for (int64_t b = 0; b < L; b += 2 * m)
      for (int64_t j = 0; j < m; ++j)
        DifShort(kShortKind[m + j], re[b + j], im[b + j], re[b + j + m], im[b + j + m], s, ns);
    return;
  }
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

// Decimation in time with the conjugate twiddle: t = c * conj(w); a, c -> a + t, a - t (for m <= 4 in
// the short forms above).
inline void FftDitStage(double* re, double* im, int64_t L, int64_t m, const double* wr, const double* wi) noexcept {
  if (m <= 4) {
    const double s = m == 4 ? wr[5] : 0.0, ns = m == 4 ? wr[7] : 0.0;  // (a table of L >= 8 holds them)
    for (int64_t b = 0; b < L; b += 2 * m)
      for (int64_t j = 0; j < m; ++j)
        DitShort(kShortKind[m + j], re[b + j], im[b + j], re[b + j + m], im[b + j + m], s, ns);
    return;
  }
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

// cos(2 pi / 5), cos(4 pi / 5), sin(2 pi / 5), sin(4 pi / 5), the doubles nearest.
constexpr double kCos1Fifth = 0.30901699437494742410, kCos2Fifths = -0.80901699437494742410;
constexpr double kSin1Fifth = 0.95105651629515357212, kSin2Fifths = 0.58778525229247312917;

// Value j of the radix-5 step over the fifths x0 .. x4 (fifth values each, at re + q * fifth and the
// same of im), twiddle W^kj (k = 1 .. 4) at tw[(2k - 2) * stride + j] (cos) and tw[(2k - 1) * stride
// + j] (-sin). With t1 = x1 + x4, t2 = x2 + x3, t3 = x1 - x4, t4 = x2 - x3: y0 = x0 + (t1 + t2),
// a1 = x0 + (c1 t1 + c2 t2), a2 = x0 + (c2 t1 + c1 t2), b1 = s1 t3 + s2 t4, b2 = s2 t3 - s1 t4.
// Forward: y1 = a1 - i b1, y2 = a2 - i b2, y3 = a2 + i b2, y4 = a1 + i b1, then y_k W^kj. Inverse
// (unscaled): x_k conj(W^kj) first, then the same with i for -i.
inline void RadixFiveAt(double* re, double* im, int64_t fifth, const double* tw, int64_t stride, bool inverse,
                        int64_t j) noexcept {
  double xr[5], xi[5];
  for (int q = 0; q < 5; ++q) {
    xr[q] = re[q * fifth + j];
    xi[q] = im[q * fifth + j];
  }
  if (inverse)
    for (int q = 1; q < 5; ++q) {
      const double wr = tw[(2 * q - 2) * stride + j], wi = tw[(2 * q - 1) * stride + j];
      const double r = xr[q] * wr + xi[q] * wi, i = xi[q] * wr - xr[q] * wi;
      xr[q] = r;
      xi[q] = i;
    }
  const double t1r = xr[1] + xr[4], t2r = xr[2] + xr[3], t3r = xr[1] - xr[4], t4r = xr[2] - xr[3];
  const double t1i = xi[1] + xi[4], t2i = xi[2] + xi[3], t3i = xi[1] - xi[4], t4i = xi[2] - xi[3];
  const double a1r = xr[0] + (kCos1Fifth * t1r + kCos2Fifths * t2r),
               a1i = xi[0] + (kCos1Fifth * t1i + kCos2Fifths * t2i);
  const double a2r = xr[0] + (kCos2Fifths * t1r + kCos1Fifth * t2r),
               a2i = xi[0] + (kCos2Fifths * t1i + kCos1Fifth * t2i);
  const double b1r = kSin1Fifth * t3r + kSin2Fifths * t4r, b1i = kSin1Fifth * t3i + kSin2Fifths * t4i;
  const double b2r = kSin2Fifths * t3r - kSin1Fifth * t4r, b2i = kSin2Fifths * t3i - kSin1Fifth * t4i;
  // -i b (forward) or +i b (inverse) added to a.
  const double sign = inverse ? -1.0 : 1.0;
  double yr[5] = {xr[0] + (t1r + t2r), a1r + sign * b1i, a2r + sign * b2i, a2r - sign * b2i, a1r - sign * b1i};
  double yi[5] = {xi[0] + (t1i + t2i), a1i - sign * b1r, a2i - sign * b2r, a2i + sign * b2r, a1i + sign * b1r};
  if (!inverse)
    for (int q = 1; q < 5; ++q) {
      const double wr = tw[(2 * q - 2) * stride + j], wi = tw[(2 * q - 1) * stride + j];
      const double r = yr[q] * wr - yi[q] * wi, i = yr[q] * wi + yi[q] * wr;
      yr[q] = r;
      yi[q] = i;
    }
  for (int q = 0; q < 5; ++q) {
    re[q * fifth + j] = yr[q];
    im[q * fifth + j] = yi[q];
  }
}

inline void RadixFive(double* re, double* im, int64_t fifth, const double* tw, int64_t stride, bool inverse) noexcept {
  for (int64_t j = 0; j < fifth; ++j) RadixFiveAt(re, im, fifth, tw, stride, inverse, j);
}

}  // namespace
}  // namespace wvk::kernels::scalar

#endif
