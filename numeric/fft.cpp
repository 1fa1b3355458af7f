#include "numeric/fft.h"

#include <array>

namespace wvk::fft {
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
// Horner form (the first term left out is below 1e-33).
void CosSin(int64_t k, int64_t L, DD* c, DD* s) noexcept {
  const DD theta = Mul(kPi, DD{2.0 * static_cast<double>(k) / static_cast<double>(L), 0.0});
  const DD t2 = Mul(theta, theta), minusT2 = {-t2.hi, -t2.lo};
  DD sp = {1.0, 0.0}, cp = {1.0, 0.0};
  for (int j = 14; j >= 1; --j) {
    sp = Add(DD{1.0, 0.0}, DivInt(Mul(minusT2, sp), static_cast<double>((2 * j) * (2 * j + 1))));
    cp = Add(DD{1.0, 0.0}, DivInt(Mul(minusT2, cp), static_cast<double>((2 * j - 1) * (2 * j))));
  }
  *c = cp;
  *s = Mul(theta, sp);
}

// The first octant of the longest transform, evaluated once (every shorter length reads it at a
// stride: 2 pi k / L is the same angle as 2 pi (k * 2^kMaxLog2 / L) / 2^kMaxLog2, bit for bit).
// Angle k = kFine * a + b from the series at the kFine-multiples and at b < kFine, joined by the
// angle-sum formulas in double-double, then rounded.
constexpr int64_t kMaxL = int64_t{1} << kMaxLog2;
constexpr int64_t kFine = 128, kCoarse = kMaxL / 8 / kFine;
struct Octant {
  std::array<double, kMaxL / 8 + 1> c, s;
  Octant() noexcept {
    std::array<DD, kCoarse + 1> cc, sc;
    std::array<DD, kFine> cf, sf;
    for (int64_t a = 0; a <= kCoarse; ++a)
      CosSin(a * kFine, kMaxL, &cc[static_cast<std::size_t>(a)], &sc[static_cast<std::size_t>(a)]);
    for (int64_t b = 0; b < kFine; ++b)
      CosSin(b, kMaxL, &cf[static_cast<std::size_t>(b)], &sf[static_cast<std::size_t>(b)]);
    for (int64_t k = 0; k <= kMaxL / 8; ++k) {
      const auto a = static_cast<std::size_t>(k / kFine), b = static_cast<std::size_t>(k % kFine);
      const DD cv = Sub(Mul(cc[a], cf[b]), Mul(sc[a], sf[b])), sv = Add(Mul(sc[a], cf[b]), Mul(cc[a], sf[b]));
      c[static_cast<std::size_t>(k)] = cv.hi + cv.lo;
      s[static_cast<std::size_t>(k)] = sv.hi + sv.lo;
    }
  }
};

const Octant& TheOctant() noexcept {
  static const Octant octant;
  return octant;
}

}  // namespace

bool Twiddles(int64_t L, double* wr, double* wi) noexcept {
  if (L < 2 || L > kMaxL || (L & (L - 1)) != 0) return false;
  const Octant& o = TheOctant();
  const int64_t stride = kMaxL / L, q = L / 8;  // q = 0 for L < 8: then only k = 0 and L/4 occur
  // cos and sin of 2 pi k / L for 0 <= k < L/2 from the octant by symmetry (exact: swaps and signs).
  auto at = [&](int64_t k, double* c, double* s) {
    const auto idx = [&](int64_t i) { return static_cast<std::size_t>(i * stride); };
    if (8 * k <= L) {
      *c = o.c[idx(k)];
      *s = o.s[idx(k)];
    } else if (4 * k <= L) {
      *c = o.s[idx(2 * q - k)];
      *s = o.c[idx(2 * q - k)];
    } else if (8 * k <= 3 * L) {
      *c = -o.s[idx(k - 2 * q)];
      *s = o.c[idx(k - 2 * q)];
    } else {
      *c = -o.c[idx(4 * q - k)];
      *s = o.s[idx(4 * q - k)];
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

}  // namespace wvk::fft
