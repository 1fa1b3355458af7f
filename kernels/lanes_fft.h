// The FFT stages, the radix-3 and radix-5 steps and the complex product over a vector type V.
// kernels/vector_table.h lists what V provides and alone includes this file, inside a set's target region;
// short transforms go through kernels/scalar_fft.h.
#ifndef WVK_KERNELS_LANES_FFT_H
#define WVK_KERNELS_LANES_FFT_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernels/kernels.h"
#include "kernels/scalar_fft.h"

namespace wvk::kernels::lanes {

// The stages of kernels/scalar_fft.h with the pairs j of a block in the lanes (V::Sub for a - c):
// two stages at a time where both have half-spans of at least 8 (the four values of a group meet only
// each other), and the stages of half-spans 4, 2 and 1 on groups of 8 neighbouring values with one
// group per lane (kLanes groups transposed into 8 vectors by V::SplitRows<kLanes>). Either way each
// value takes the scalar stage's operations in the scalar order.

template <class V>
__attribute__((always_inline)) inline void DifPair(V& ar, V& ai, V& cr, V& ci, V w0, V w1) noexcept {
  const V dr = V::Sub(ar, cr), di = V::Sub(ai, ci);
  ar = V::Add(ar, cr);
  ai = V::Add(ai, ci);
  cr = V::Sub(V::Mul(dr, w0), V::Mul(di, w1));
  ci = V::Add(V::Mul(dr, w1), V::Mul(di, w0));
}

template <class V>
__attribute__((always_inline)) inline void DitPair(V& ar, V& ai, V& cr, V& ci, V w0, V w1) noexcept {
  const V tr = V::Add(V::Mul(cr, w0), V::Mul(ci, w1)), ti = V::Sub(V::Mul(ci, w0), V::Mul(cr, w1));
  cr = V::Sub(ar, tr);
  ci = V::Sub(ai, ti);
  ar = V::Add(ar, tr);
  ai = V::Add(ai, ti);
}

// One stage of half-span m (m a multiple of kLanes).
template <class V, bool kDif>
void FftStage(double* re, double* im, int64_t L, int64_t m, const double* wr, const double* wi) noexcept {
  for (int64_t b = 0; b < L; b += 2 * m)
    for (int64_t j = 0; j < m; j += V::kLanes) {
      V ar = V::Load(re + b + j), ai = V::Load(im + b + j), cr = V::Load(re + b + j + m), ci = V::Load(im + b + j + m);
      const V w0 = V::Load(wr + m + j), w1 = V::Load(wi + m + j);
      if constexpr (kDif)
        DifPair(ar, ai, cr, ci, w0, w1);
      else
        DitPair(ar, ai, cr, ci, w0, w1);
      V::Store(re + b + j, ar);
      V::Store(im + b + j, ai);
      V::Store(re + b + j + m, cr);
      V::Store(im + b + j + m, ci);
    }
}

// The stages of half-spans m and h = m / 2 together (h a multiple of kLanes): values z0 = b + j,
// z1 = z0 + h, z2 = z0 + m, z3 = z2 + h. Decimation in frequency runs m then h, in time h then m.
template <class V, bool kDif>
void FftStages2(double* re, double* im, int64_t L, int64_t m, const double* wr, const double* wi) noexcept {
  const int64_t h = m / 2;
  for (int64_t b = 0; b < L; b += 2 * m)
    for (int64_t j = 0; j < h; j += V::kLanes) {
      double* r = re + b + j;
      double* i = im + b + j;
      V r0 = V::Load(r), i0 = V::Load(i), r1 = V::Load(r + h), i1 = V::Load(i + h);
      V r2 = V::Load(r + m), i2 = V::Load(i + m), r3 = V::Load(r + m + h), i3 = V::Load(i + m + h);
      const V a0 = V::Load(wr + m + j), a1 = V::Load(wi + m + j);
      const V b0 = V::Load(wr + m + j + h), b1 = V::Load(wi + m + j + h);
      const V c0 = V::Load(wr + h + j), c1 = V::Load(wi + h + j);
      if constexpr (kDif) {
        DifPair(r0, i0, r2, i2, a0, a1);
        DifPair(r1, i1, r3, i3, b0, b1);
        DifPair(r0, i0, r1, i1, c0, c1);
        DifPair(r2, i2, r3, i3, c0, c1);
      } else {
        DitPair(r0, i0, r1, i1, c0, c1);
        DitPair(r2, i2, r3, i3, c0, c1);
        DitPair(r0, i0, r2, i2, a0, a1);
        DitPair(r1, i1, r3, i3, b0, b1);
      }
      V::Store(r, r0);
      V::Store(i, i0);
      V::Store(r + h, r1);
      V::Store(i + h, i1);
      V::Store(r + m, r2);
      V::Store(i + m, i2);
      V::Store(r + m + h, r3);
      V::Store(i + m + h, i3);
    }
}

// Values 8g .. 8g+7 of kLanes groups g from z into e[0 .. 7] (lane g of e[k] is value k of group g),
// and back.
template <class V>
__attribute__((always_inline)) inline void LoadGroups(const double* z, V* e) noexcept {
#pragma GCC unroll 8
  for (int c = 0; c < 8; c += V::kLanes) {
    V* rows = e + c;
#pragma GCC unroll 8
    for (int g = 0; g < V::kLanes; ++g) rows[g] = V::Load(z + 8 * g + c);
    V::template SplitRows<V::kLanes>(rows);
  }
}

template <class V>
__attribute__((always_inline)) inline void StoreGroups(double* z, V* e) noexcept {
#pragma GCC unroll 8
  for (int c = 0; c < 8; c += V::kLanes) {
    V* rows = e + c;
    V::template SplitRows<V::kLanes>(rows);
#pragma GCC unroll 8
    for (int g = 0; g < V::kLanes; ++g) V::Store(z + 8 * g + c, rows[g]);
  }
}

// The short forms of kernels/scalar_fft.h (DifShort, DitShort) for a pair of kind kKind.
template <class V, bool kDif, int kKind>
__attribute__((always_inline)) inline void ShortPair(V& ar, V& ai, V& cr, V& ci, V s, V ns) noexcept {
  if constexpr (kDif) {
    const V dr = V::Sub(ar, cr), di = V::Sub(ai, ci);
    ar = V::Add(ar, cr);
    ai = V::Add(ai, ci);
    if constexpr (kKind == 0) {
      cr = dr;
      ci = di;
    } else if constexpr (kKind == 1) {
      cr = di;
      ci = V::Neg(dr);
    } else if constexpr (kKind == 2) {
      cr = V::Mul(s, V::Add(dr, di));
      ci = V::Mul(s, V::Sub(di, dr));
    } else {
      cr = V::Mul(ns, V::Sub(dr, di));
      ci = V::Mul(ns, V::Add(dr, di));
    }
  } else if constexpr (kKind == 1) {
    const V r0 = V::Sub(ar, ci), i0 = V::Add(ai, cr), r1 = V::Add(ar, ci), i1 = V::Sub(ai, cr);
    ar = r0;
    ai = i0;
    cr = r1;
    ci = i1;
  } else {
    V tr = cr, ti = ci;
    if constexpr (kKind == 2) {
      tr = V::Mul(s, V::Sub(cr, ci));
      ti = V::Mul(s, V::Add(cr, ci));
    } else if constexpr (kKind == 3) {
      tr = V::Mul(ns, V::Add(cr, ci));
      ti = V::Mul(ns, V::Sub(ci, cr));
    }
    cr = V::Sub(ar, tr);
    ci = V::Sub(ai, ti);
    ar = V::Add(ar, tr);
    ai = V::Add(ai, ti);
  }
}

// Pair j of each block of 2M among the 8 values of a group.
template <class V, bool kDif, int M, int j>
__attribute__((always_inline)) inline void Last3Pairs(V* r, V* i, V s, V ns) noexcept {
  if constexpr (j < M) {
#pragma GCC unroll 4
    for (int b = 0; b < 8; b += 2 * M)
      ShortPair<V, kDif, scalar::kShortKind[M + j]>(r[b + j], i[b + j], r[b + j + M], i[b + j + M], s, ns);
    Last3Pairs<V, kDif, M, j + 1>(r, i, s, ns);
  }
}

// The stages of half-spans 4, 2 and 1 (in that order for decimation in frequency, reversed in time).
// The product a * b (the operations of ComplexMultiply, lane by lane) of the kLanes groups at g, loaded
// and transposed as LoadGroups does.
template <class V>
__attribute__((always_inline)) inline void LoadProductGroups(SplitSpectrum a, SplitSpectrum b, int64_t g, V* er,
                                                             V* ei) noexcept {
#pragma GCC unroll 8
  for (int c = 0; c < 8; c += V::kLanes) {
    V* rr = er + c;
    V* ri = ei + c;
#pragma GCC unroll 8
    for (int j = 0; j < V::kLanes; ++j) {
      const int64_t at = g + 8 * j + c;
      const V xr = V::Load(a.re + at), xi = V::Load(a.im + at), yr = V::Load(b.re + at), yi = V::Load(b.im + at);
      rr[j] = V::Sub(V::Mul(xr, yr), V::Mul(xi, yi));
      ri[j] = V::Add(V::Mul(xr, yi), V::Mul(xi, yr));
    }
    V::template SplitRows<V::kLanes>(rr);
    V::template SplitRows<V::kLanes>(ri);
  }
}

// The stages of half-spans 4, 2 and 1 (their short forms, the constants s and -s at wr[5] and wr[7]) on
// the values of re and im or, with kProduct, on the product a * b, written to re and im.
template <class V, bool kDif, bool kProduct = false>
void FftLast3(double* re, double* im, int64_t L, const double* wr, SplitSpectrum a = {},
              SplitSpectrum b = {}) noexcept {
  const V s = V::Set1(wr[5]), ns = V::Set1(wr[7]);
  for (int64_t g = 0; g < L; g += 8 * V::kLanes) {
    V r[8], i[8];
    if constexpr (kProduct) {
      LoadProductGroups(a, b, g, r, i);
    } else {
      LoadGroups(re + g, r);
      LoadGroups(im + g, i);
    }
    if constexpr (kDif) {
      Last3Pairs<V, true, 4, 0>(r, i, s, ns);
      Last3Pairs<V, true, 2, 0>(r, i, s, ns);
      Last3Pairs<V, true, 1, 0>(r, i, s, ns);
    } else {
      Last3Pairs<V, false, 1, 0>(r, i, s, ns);
      Last3Pairs<V, false, 2, 0>(r, i, s, ns);
      Last3Pairs<V, false, 4, 0>(r, i, s, ns);
    }
    StoreGroups(re + g, r);
    StoreGroups(im + g, i);
  }
}

template <class V>
void FftForward(double* re, double* im, int64_t L, const double* wr, const double* wi) noexcept {
  if (L < 8 * V::kLanes) {
    for (int64_t m = L / 2; m >= 1; m /= 2) scalar::FftDifStage(re, im, L, m, wr, wi);
    return;
  }
  int64_t m = L / 2;
  for (; m >= 16; m /= 4) FftStages2<V, true>(re, im, L, m, wr, wi);
  if (m == 8) FftStage<V, true>(re, im, L, 8, wr, wi);
  FftLast3<V, true>(re, im, L, wr);
}

// The inverse's stages from half-span 8 on (after FftLast3).
template <class V>
void FftInverseFrom8(double* re, double* im, int64_t L, const double* wr, const double* wi) noexcept {
  int64_t m = 8;
  // An odd number of stages from 8 on: the single one first.
  int stages = 0;
  for (int64_t s = 8; s < L; s *= 2) ++stages;
  if (stages % 2 == 1) {
    FftStage<V, false>(re, im, L, 8, wr, wi);
    m = 16;
  }
  for (; m < L; m *= 4) FftStages2<V, false>(re, im, L, 2 * m, wr, wi);
}

template <class V>
void FftInverse(double* re, double* im, int64_t L, const double* wr, const double* wi) noexcept {
  if (L < 8 * V::kLanes) {
    for (int64_t m = 1; m < L; m *= 2) scalar::FftDitStage(re, im, L, m, wr, wi);
    return;
  }
  FftLast3<V, false>(re, im, L, wr);
  FftInverseFrom8<V>(re, im, L, wr, wi);
}

// The inverse of the product a * b into re, im (a may be re, im): the product formed as the first
// stages load their groups, so that it takes no pass of its own.
template <class V>
void FftProductInverse(double* re, double* im, SplitSpectrum a, SplitSpectrum b, int64_t L, const double* wr,
                       const double* wi) noexcept {
  if (L < 8 * V::kLanes) {
    scalar::ComplexMultiplyFrom(0, re, im, a.re, a.im, b.re, b.im, L);
    for (int64_t m = 1; m < L; m *= 2) scalar::FftDitStage(re, im, L, m, wr, wi);
    return;
  }
  FftLast3<V, false, true>(re, im, L, wr, a, b);
  FftInverseFrom8<V>(re, im, L, wr, wi);
}

template <class V>
void ComplexMultiply(double* zr, double* zi, const double* ar, const double* ai, const double* br, const double* bi,
                     int64_t n) noexcept {
  int64_t i = 0;
  for (; i + V::kLanes <= n; i += V::kLanes) {
    const V xr = V::Load(ar + i), xi = V::Load(ai + i), yr = V::Load(br + i), yi = V::Load(bi + i);
    V::Store(zr + i, V::Sub(V::Mul(xr, yr), V::Mul(xi, yi)));
    V::Store(zi + i, V::Add(V::Mul(xr, yi), V::Mul(xi, yr)));
  }
  scalar::ComplexMultiplyFrom(i, zr, zi, ar, ai, br, bi, n);
}

// The radix-3 step of kernels/scalar_fft.h (RadixThreeAt) on kLanes values j at a time.
template <class V, bool inverse>
void RadixThreeLanes(double* re, double* im, int64_t third, const double* tw, int64_t stride) noexcept {
  double *re1 = re + third, *im1 = im + third, *re2 = re1 + third, *im2 = im1 + third;
  const V half = V::Set1(0.5), root = V::Set1(scalar::kHalfRoot3);
  int64_t j = 0;
  for (; j + V::kLanes <= third; j += V::kLanes) {
    const V w1r = V::Load(tw + j), w1i = V::Load(tw + stride + j), w2r = V::Load(tw + 2 * stride + j),
            w2i = V::Load(tw + 3 * stride + j);
    const V ar = V::Load(re + j), ai = V::Load(im + j);
    V br = V::Load(re1 + j), bi = V::Load(im1 + j), cr = V::Load(re2 + j), ci = V::Load(im2 + j);
    if constexpr (inverse) {
      const V tr = V::Add(V::Mul(br, w1r), V::Mul(bi, w1i)), ti = V::Sub(V::Mul(bi, w1r), V::Mul(br, w1i));
      const V ur = V::Add(V::Mul(cr, w2r), V::Mul(ci, w2i)), ui = V::Sub(V::Mul(ci, w2r), V::Mul(cr, w2i));
      br = tr;
      bi = ti;
      cr = ur;
      ci = ui;
    }
    const V sr = V::Add(br, cr), si = V::Add(bi, ci), dr = V::Mul(root, V::Sub(br, cr)),
            di = V::Mul(root, V::Sub(bi, ci));
    const V mr = V::Sub(ar, V::Mul(half, sr)), mi = V::Sub(ai, V::Mul(half, si));
    V::Store(re + j, V::Add(ar, sr));
    V::Store(im + j, V::Add(ai, si));
    if constexpr (inverse) {
      V::Store(re1 + j, V::Sub(mr, di));
      V::Store(im1 + j, V::Add(mi, dr));
      V::Store(re2 + j, V::Add(mr, di));
      V::Store(im2 + j, V::Sub(mi, dr));
      continue;
    }
    const V ur = V::Add(mr, di), ui = V::Sub(mi, dr), vr = V::Sub(mr, di), vi = V::Add(mi, dr);
    V::Store(re1 + j, V::Sub(V::Mul(ur, w1r), V::Mul(ui, w1i)));
    V::Store(im1 + j, V::Add(V::Mul(ur, w1i), V::Mul(ui, w1r)));
    V::Store(re2 + j, V::Sub(V::Mul(vr, w2r), V::Mul(vi, w2i)));
    V::Store(im2 + j, V::Add(V::Mul(vr, w2i), V::Mul(vi, w2r)));
  }
  for (; j < third; ++j) scalar::RadixThreeAt(re, im, third, tw, stride, inverse, j);
}

template <class V>
void RadixThree(double* re, double* im, int64_t third, const double* tw, int64_t stride, bool inverse) noexcept {
  if (inverse)
    RadixThreeLanes<V, true>(re, im, third, tw, stride);
  else
    RadixThreeLanes<V, false>(re, im, third, tw, stride);
}

// The radix-5 step of kernels/scalar_fft.h (RadixFiveAt) on kLanes values j at a time.
template <class V, bool inverse>
void RadixFiveLanes(double* re, double* im, int64_t fifth, const double* tw, int64_t stride) noexcept {
  const V c1 = V::Set1(scalar::kCos1Fifth), c2 = V::Set1(scalar::kCos2Fifths), s1 = V::Set1(scalar::kSin1Fifth),
          s2 = V::Set1(scalar::kSin2Fifths), sign = V::Set1(inverse ? -1.0 : 1.0);
  int64_t j = 0;
  for (; j + V::kLanes <= fifth; j += V::kLanes) {
    V xr[5], xi[5];
#pragma GCC unroll 5
    for (int q = 0; q < 5; ++q) {
      xr[q] = V::Load(re + q * fifth + j);
      xi[q] = V::Load(im + q * fifth + j);
    }
    if constexpr (inverse)
#pragma GCC unroll 4
      for (int q = 1; q < 5; ++q) {
        const V wr = V::Load(tw + (2 * q - 2) * stride + j), wi = V::Load(tw + (2 * q - 1) * stride + j);
        const V r = V::Add(V::Mul(xr[q], wr), V::Mul(xi[q], wi)), i = V::Sub(V::Mul(xi[q], wr), V::Mul(xr[q], wi));
        xr[q] = r;
        xi[q] = i;
      }
    const V t1r = V::Add(xr[1], xr[4]), t2r = V::Add(xr[2], xr[3]), t3r = V::Sub(xr[1], xr[4]),
            t4r = V::Sub(xr[2], xr[3]);
    const V t1i = V::Add(xi[1], xi[4]), t2i = V::Add(xi[2], xi[3]), t3i = V::Sub(xi[1], xi[4]),
            t4i = V::Sub(xi[2], xi[3]);
    const V a1r = V::Add(xr[0], V::Add(V::Mul(c1, t1r), V::Mul(c2, t2r)));
    const V a1i = V::Add(xi[0], V::Add(V::Mul(c1, t1i), V::Mul(c2, t2i)));
    const V a2r = V::Add(xr[0], V::Add(V::Mul(c2, t1r), V::Mul(c1, t2r)));
    const V a2i = V::Add(xi[0], V::Add(V::Mul(c2, t1i), V::Mul(c1, t2i)));
    const V b1r = V::Mul(sign, V::Add(V::Mul(s1, t3r), V::Mul(s2, t4r)));
    const V b1i = V::Mul(sign, V::Add(V::Mul(s1, t3i), V::Mul(s2, t4i)));
    const V b2r = V::Mul(sign, V::Sub(V::Mul(s2, t3r), V::Mul(s1, t4r)));
    const V b2i = V::Mul(sign, V::Sub(V::Mul(s2, t3i), V::Mul(s1, t4i)));
    V yr[5] = {V::Add(xr[0], V::Add(t1r, t2r)), V::Add(a1r, b1i), V::Add(a2r, b2i), V::Sub(a2r, b2i), V::Sub(a1r, b1i)};
    V yi[5] = {V::Add(xi[0], V::Add(t1i, t2i)), V::Sub(a1i, b1r), V::Sub(a2i, b2r), V::Add(a2i, b2r), V::Add(a1i, b1r)};
    if constexpr (!inverse)
#pragma GCC unroll 4
      for (int q = 1; q < 5; ++q) {
        const V wr = V::Load(tw + (2 * q - 2) * stride + j), wi = V::Load(tw + (2 * q - 1) * stride + j);
        const V r = V::Sub(V::Mul(yr[q], wr), V::Mul(yi[q], wi)), i = V::Add(V::Mul(yr[q], wi), V::Mul(yi[q], wr));
        yr[q] = r;
        yi[q] = i;
      }
#pragma GCC unroll 5
    for (int q = 0; q < 5; ++q) {
      V::Store(re + q * fifth + j, yr[q]);
      V::Store(im + q * fifth + j, yi[q]);
    }
  }
  for (; j < fifth; ++j) scalar::RadixFiveAt(re, im, fifth, tw, stride, inverse, j);
}

template <class V>
void RadixFive(double* re, double* im, int64_t fifth, const double* tw, int64_t stride, bool inverse) noexcept {
  if (inverse)
    RadixFiveLanes<V, true>(re, im, fifth, tw, stride);
  else
    RadixFiveLanes<V, false>(re, im, fifth, tw, stride);
}

}  // namespace wvk::kernels::lanes

#endif
