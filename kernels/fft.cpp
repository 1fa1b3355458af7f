// The FFT plans (kernels/fft.h) and their twiddle factors, evaluated in double-double arithmetic of our own.
#include "kernels/fft.h"

#include <array>
#include <cstring>

#include "core/scratch.h"
#include "kernels/kernels.h"

namespace wvk::kernels::fft {
namespace {

// ---- Double-double arithmetic (value hi + lo, |lo| at most half an ulp of hi) ----
struct DD {
  double hi, lo;
};

inline DD QuickTwoSum(double a, double b) noexcept {
  const double s = a + b;
  return {s, b - (s - a)};
}

inline DD TwoSum(double a, double b) noexcept {
  const double s = a + b, bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

inline DD TwoProduct(double a, double b) noexcept {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ca = kSplit * a, ah = ca - (ca - a), al = a - ah;
  const double cb = kSplit * b, bh = cb - (cb - b), bl = b - bh;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline DD Mul(DD a, DD b) noexcept {
  DD p = TwoProduct(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return QuickTwoSum(p.hi, p.lo);
}

inline DD Add(DD a, DD b) noexcept {
  DD s = TwoSum(a.hi, b.hi);
  s.lo += a.lo + b.lo;
  return QuickTwoSum(s.hi, s.lo);
}

// a / q for an integer q small enough to be exact.
inline DD DivInt(DD a, double q) noexcept {
  const double d = a.hi / q;
  const DD p = TwoProduct(d, q);
  const double r = (((a.hi - p.hi) - p.lo) + a.lo) / q;
  return QuickTwoSum(d, r);
}

constexpr DD kPi = {3.141592653589793116, 1.2246467991473532072e-16};

inline DD Sub(DD a, DD b) noexcept { return Add(a, DD{-b.hi, -b.lo}); }

// cos and sin of theta = 2 pi k / L (0 <= theta <= pi / 4) from their Taylor series, 14 terms each in
// Horner form (the first term left out is below 1e-33). 2k / L in double-double: exact, with a zero
// low part, where L is a power of two.
void CosSin(int64_t k, int64_t L, DD* c, DD* s) noexcept {
  const DD theta = Mul(kPi, DivInt(DD{2.0 * static_cast<double>(k), 0.0}, static_cast<double>(L)));
  const DD t2 = Mul(theta, theta), minusT2 = {-t2.hi, -t2.lo};
  DD sp = {1.0, 0.0}, cp = {1.0, 0.0};
  for (int j = 14; j >= 1; --j) {
    sp = Add(DD{1.0, 0.0}, DivInt(Mul(minusT2, sp), static_cast<double>((2 * j) * (2 * j + 1))));
    cp = Add(DD{1.0, 0.0}, DivInt(Mul(minusT2, cp), static_cast<double>((2 * j - 1) * (2 * j))));
  }
  *c = cp;
  *s = Mul(theta, sp);
}

// cos and sin of 2 pi k / L for k = 0 .. L/8 into c and s: angle k = fine * a + b from the series at the
// multiples of fine and at b < fine (cf, sf hold the latter), joined by the angle-sum formulas in
// double-double, then rounded.
void FillOctant(int64_t L, int64_t fine, DD* cf, DD* sf, double* c, double* s) noexcept {
  for (int64_t b = 0; b < fine; ++b) CosSin(b, L, &cf[b], &sf[b]);
  for (int64_t a = 0; a * fine <= L / 8; ++a) {
    DD cc, sc;
    CosSin(a * fine, L, &cc, &sc);
    for (int64_t b = 0; b < fine && a * fine + b <= L / 8; ++b) {
      const DD cv = Sub(Mul(cc, cf[b]), Mul(sc, sf[b])), sv = Add(Mul(sc, cf[b]), Mul(cc, sf[b]));
      c[a * fine + b] = cv.hi + cv.lo;
      s[a * fine + b] = sv.hi + sv.lo;
    }
  }
}

// The octant of 2^kCachedLog2 values, evaluated once: every shorter length reads it at a stride
// (2 pi k / L is the same angle as 2 pi (k * 2^kCachedLog2 / L) / 2^kCachedLog2, bit for bit).
constexpr int kCachedLog2 = 16;
constexpr int64_t kCachedL = int64_t{1} << kCachedLog2, kMaxL = int64_t{1} << kMaxLog2;
struct Octant {
  std::array<double, kCachedL / 8 + 1> c, s;
  Octant() noexcept {
    constexpr int64_t kFine = 128;
    std::array<DD, kFine> cf, sf;
    FillOctant(kCachedL, kFine, cf.data(), sf.data(), c.data(), s.data());
  }
};

const Octant& TheOctant() noexcept {
  static const Octant octant;
  return octant;
}

// The twiddles of the radix-r step (r = 3 or 5) of an L = r * span value transform (8 divides L): cos
// and -sin of 2 pi k j / L at tw[(2k - 2) * stride + j] and tw[(2k - 1) * stride + j], k = 1 .. r - 1,
// j < span, each the double nearest. The octant is this length's own; the rest follows by symmetry
// (exact).
bool RadixTwiddles(int64_t L, int64_t span, int radix, double* tw, int64_t stride) noexcept {
  int64_t fine = 1;
  while (fine * fine < L / 8) fine *= 2;
  const auto count = static_cast<std::size_t>(L / 8 + 1);
  Scratch<double> oc, os;
  Scratch<DD> fineC, fineS;
  if (!oc.Allocate(count) || !os.Allocate(count) || !fineC.Allocate(static_cast<std::size_t>(fine)) ||
      !fineS.Allocate(static_cast<std::size_t>(fine)))
    return false;
  FillOctant(L, fine, fineC.data(), fineS.data(), oc.data(), os.data());
  const int64_t q = L / 8;
  // cos and sin of 2 pi k / L for 0 <= k < L.
  auto at = [&](int64_t k, double* c, double* s) {
    const double sign = 2 * k < L ? 1.0 : -1.0;
    if (2 * k >= L) k -= L / 2;
    if (8 * k <= L) {
      *c = oc[k];
      *s = os[k];
    } else if (4 * k <= L) {
      *c = os[2 * q - k];
      *s = oc[2 * q - k];
    } else if (8 * k <= 3 * L) {
      *c = -os[k - 2 * q];
      *s = oc[k - 2 * q];
    } else {
      *c = -oc[4 * q - k];
      *s = os[4 * q - k];
    }
    *c *= sign;
    *s *= sign;
  };
  for (int k = 1; k < radix; ++k)
    for (int64_t j = 0; j < span; ++j) {
      double c, s;
      at(k * j, &c, &s);
      tw[(2 * k - 2) * stride + j] = c;
      tw[(2 * k - 1) * stride + j] = -s;
    }
  return true;
}

}  // namespace

int PlanRadix(int64_t L) noexcept {
  if (L < 2 || L > kMaxL) return 0;
  if ((L & (L - 1)) == 0) return 1;
  for (const int radix : {3, 5}) {
    const int64_t span = L / radix;
    if (L == radix * span && span >= 8 && (span & (span - 1)) == 0) return radix;
  }
  return 0;
}

bool Twiddles(int64_t L, double* wr, double* wi) noexcept {
  if (L < 2 || L > kMaxL || (L & (L - 1)) != 0) return false;
  // The octant: the cached one at a stride, or for longer lengths their own.
  const double* oc;
  const double* os;
  int64_t stride = 1;
  Scratch<double> ownC, ownS;
  Scratch<DD> fineC, fineS;
  if (L <= kCachedL) {
    const Octant& o = TheOctant();
    oc = o.c.data();
    os = o.s.data();
    stride = kCachedL / L;
  } else {
    int64_t fine = 1;
    while (fine * fine < L / 8) fine *= 2;
    const auto count = static_cast<std::size_t>(L / 8 + 1);
    if (!ownC.Allocate(count) || !ownS.Allocate(count) || !fineC.Allocate(static_cast<std::size_t>(fine)) ||
        !fineS.Allocate(static_cast<std::size_t>(fine)))
      return false;
    FillOctant(L, fine, fineC.data(), fineS.data(), ownC.data(), ownS.data());
    oc = ownC.data();
    os = ownS.data();
  }
  const int64_t q = L / 8;  // 0 for L < 8: then only k = 0 and L/4 occur
  // cos and sin of 2 pi k / L for 0 <= k < L/2 from the octant by symmetry (exact: swaps and signs).
  auto at = [&](int64_t k, double* c, double* s) {
    if (8 * k <= L) {
      *c = oc[k * stride];
      *s = os[k * stride];
    } else if (4 * k <= L) {
      *c = os[(2 * q - k) * stride];
      *s = oc[(2 * q - k) * stride];
    } else if (8 * k <= 3 * L) {
      *c = -os[(k - 2 * q) * stride];
      *s = oc[(k - 2 * q) * stride];
    } else {
      *c = -oc[(4 * q - k) * stride];
      *s = os[(4 * q - k) * stride];
    }
  };
  wr[0] = wi[0] = 0.0;
  for (int64_t m = 1; m < L; m *= 2) {
    const int64_t step = L / (2 * m);
    for (int64_t j = 0; j < m; ++j) {
      double c, s;
      if (L >= 8) {
        at(j * step, &c, &s);
      } else {
        // L = 2 or 4: the angles 0 and pi / 2 only.
        const bool quarter = 4 * j * step == L;
        c = quarter ? 0.0 : 1.0;
        s = quarter ? 1.0 : 0.0;
      }
      wr[m + j] = c;
      wi[m + j] = -s;
    }
  }
  return true;
}

bool Plan::Make(int64_t L) noexcept {
  L_ = span_ = 0;
  radix_ = PlanRadix(L);
  if (radix_ == 0) return false;
  span_ = L / radix_;
  const auto size = static_cast<std::size_t>(2 * radix_ * (span_ + kPad));
  if (!twiddles_.Allocate(size) || !Twiddles(span_, twiddles_.data(), twiddles_.data() + span_ + kPad) ||
      (radix_ > 1 && !RadixTwiddles(L, span_, radix_, StepTwiddles(), span_ + kPad))) {
    span_ = 0;
    return false;
  }
  L_ = L;
  return true;
}

void Plan::Step(double* re, double* im, bool inverse) const noexcept {
  const FftKernels& k = Active().fft;
  if (radix_ > 1) (radix_ == 3 ? k.radix3 : k.radix5)(re, im, span_, StepTwiddles(), span_ + kPad, inverse);
}

void Plan::Forward(double* re, double* im) const noexcept {
  Step(re, im, false);
  for (int64_t o = 0; o < L_; o += span_) Active().fft.forward(re + o, im + o, span_, Wr(), Wi());
}

void Plan::Inverse(double* re, double* im) const noexcept {
  for (int64_t o = 0; o < L_; o += span_) Active().fft.inverse(re + o, im + o, span_, Wr(), Wi());
  Step(re, im, true);
}

void Plan::MultiplyInverse(double* re, double* im, Spectrum s) const noexcept { ProductInverse({re, im}, s, re, im); }

void Plan::ProductInverse(Spectrum a, Spectrum s, double* re, double* im) const noexcept {
  for (int64_t o = 0; o < L_; o += span_)
    Active().fft.productInverse(re + o, im + o, {a.re + o, a.im + o}, {s.re + o, s.im + o}, span_, Wr(), Wi());
  Step(re, im, true);
}

void Plan::Convolve(const double* a, int64_t na, const double* b, int64_t nb, Spectrum s, double* re,
                    double* im) const noexcept {
  const auto size = static_cast<std::size_t>(L_);
  std::memset(re, 0, size * sizeof(double));
  std::memset(im, 0, size * sizeof(double));
  if (na > 0) std::memcpy(re, a, static_cast<std::size_t>(na) * sizeof(double));
  if (nb > 0) std::memcpy(im, b, static_cast<std::size_t>(nb) * sizeof(double));
  Forward(re, im);
  MultiplyInverse(re, im, s);
}

}  // namespace wvk::kernels::fft
