// The FFT plans and their twiddles: correctly rounded twiddles, the DFT on every set, and the same bits on every set.
#include "kernels/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kernels/kernels.h"

namespace wvk::kernels::fft {
namespace {

using Vec = std::vector<double>;
using LComplex = std::complex<long double>;

const long double kPiL = 3.141592653589793238462643383279502884L;

int64_t BitReverse(int64_t i, int64_t L) {
  int64_t r = 0;
  for (int64_t b = 1; b < L; b *= 2) r = 2 * r + ((i & b) != 0 ? 1 : 0);
  return r;
}

// Where a plan's Forward leaves value k of the DFT: bit-reversed for L = 2^p; for L = r * span in part
// k % r, bit-reversed there.
int64_t SpectrumAt(int64_t k, int64_t L) {
  const int radix = PlanRadix(L);
  const int64_t span = L / radix;
  return (k % radix) * span + BitReverse(k / radix, span);
}

bool SameBits(const Vec& a, const Vec& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

Vec Random(std::mt19937& rng, int64_t n) {
  std::uniform_real_distribution<double> u(-1, 1);
  Vec v(static_cast<std::size_t>(n));
  for (double& x : v) x = u(rng);
  return v;
}

std::vector<kernels::Isa> Sets() {
  std::vector<kernels::Isa> sets;
  for (const kernels::Isa isa : kernels::kEveryIsa)
    if (kernels::KernelsFor(isa) != nullptr) sets.push_back(isa);
  return sets;
}

// Every twiddle is the double nearest cos / -sin of its angle (within half an ulp of a long double
// reference plus the reference's own error, a few of its ulps, more than some libraries' long double
// functions leave), the exact ones exact.
TEST(Fft, TwiddlesAreCorrectlyRounded) {
  const auto slack = [](long double v) {
    return 1e-21L + 4 * std::numeric_limits<long double>::epsilon() * std::fabs(v);
  };
  for (const int64_t L :
       {int64_t{2}, int64_t{4}, int64_t{8}, int64_t{16}, int64_t{1024}, int64_t{1} << 16, int64_t{1} << 17}) {
    Vec wr(static_cast<std::size_t>(L)), wi(static_cast<std::size_t>(L));
    ASSERT_TRUE(Twiddles(L, wr.data(), wi.data()));
    for (int64_t m = 1; m < L; m *= 2)
      for (int64_t j = 0; j < m; ++j) {
        // The reference angle reduced to at most pi / 4 in exact integer steps, where its own rounding
        // matters least.
        auto at = [&](int64_t num) { return kPiL * static_cast<long double>(num) / static_cast<long double>(m); };
        long double c, s;
        if (4 * j <= m) {
          c = std::cos(at(j));
          s = std::sin(at(j));
        } else if (2 * j <= m) {
          c = std::sin(at(m / 2 - j));
          s = std::cos(at(m / 2 - j));
        } else if (4 * j <= 3 * m) {
          c = -std::sin(at(j - m / 2));
          s = std::cos(at(j - m / 2));
        } else {
          c = -std::cos(at(m - j));
          s = std::sin(at(m - j));
        }
        s = -s;
        const double gotC = wr[static_cast<std::size_t>(m + j)], gotS = wi[static_cast<std::size_t>(m + j)];
        const long double ulpC = std::nextafter(std::fabs(gotC), 2.0) - std::fabs(gotC);
        const long double ulpS = std::nextafter(std::fabs(gotS), 2.0) - std::fabs(gotS);
        ASSERT_LE(std::fabs(gotC - c), 0.5L * ulpC + slack(c)) << L << " " << m << " " << j;
        ASSERT_LE(std::fabs(gotS - s), 0.5L * ulpS + slack(s)) << L << " " << m << " " << j;
      }
    EXPECT_EQ(wr[1], 1.0);
    EXPECT_EQ(wi[1], 0.0);
    if (L >= 4) {
      EXPECT_EQ(wr[3], 0.0);
      EXPECT_EQ(wi[3], -1.0);
    }
  }
  double w[3];
  EXPECT_FALSE(Twiddles(3, w, w));
  EXPECT_FALSE(Twiddles(1, w, w));
  EXPECT_FALSE(Twiddles(int64_t{2} << kMaxLog2, w, w));
}

// The forward transform is the DFT in its stated order and the inverse brings L times the input back,
// on every instruction set, close to a long double DFT; lengths 2^p, 3 * 2^p and 5 * 2^p.
TEST(Fft, ForwardIsTheDftAndInverseUndoesIt) {
  std::mt19937 rng(5);
  for (const kernels::Isa isa : Sets()) {
    ASSERT_TRUE(kernels::testing::ForceIsa(isa));
    for (const int64_t L :
         {int64_t{2}, int64_t{4}, int64_t{8}, int64_t{16}, int64_t{32}, int64_t{64}, int64_t{128}, int64_t{512},
          int64_t{24}, int64_t{48}, int64_t{96}, int64_t{384}, int64_t{40}, int64_t{80}, int64_t{320}}) {
      const auto n = static_cast<std::size_t>(L);
      Plan plan;
      ASSERT_TRUE(plan.Make(L));
      const Vec xr = Random(rng, L), xi = Random(rng, L);
      Vec re = xr, im = xi;
      plan.Forward(re.data(), im.data());
      for (int64_t k = 0; k < L; ++k) {
        LComplex want = 0;
        for (int64_t t = 0; t < L; ++t)
          want += LComplex(xr[static_cast<std::size_t>(t)], xi[static_cast<std::size_t>(t)]) *
                  std::polar(1.0L, -2 * kPiL * static_cast<long double>((k * t) % L) / static_cast<long double>(L));
        const auto at = static_cast<std::size_t>(SpectrumAt(k, L));
        EXPECT_NEAR(re[at], static_cast<double>(want.real()), 1e-14 * L) << L << " " << k;
        EXPECT_NEAR(im[at], static_cast<double>(want.imag()), 1e-14 * L) << L << " " << k;
      }
      plan.Inverse(re.data(), im.data());
      for (std::size_t t = 0; t < n; ++t) {
        EXPECT_NEAR(re[t] / L, xr[t], 1e-15 * std::log2(L) * 4) << L;
        EXPECT_NEAR(im[t] / L, xi[t], 1e-15 * std::log2(L) * 4) << L;
      }
    }
  }
  kernels::testing::ResetIsa();
}

// Every set gives the scalar bits: lengths below and above the vector kernels' smallest, odd and even
// stage counts.
TEST(Fft, EverySetMatchesScalarBitForBit) {
  const kernels::Kernels& scalar = *kernels::KernelsFor(kernels::Isa::kScalar);
  std::mt19937 rng(9);
  for (const kernels::Isa isa : Sets()) {
    const kernels::Kernels& k = *kernels::KernelsFor(isa);
    for (int p = 1; p <= 13; ++p) {
      const int64_t L = int64_t{1} << p;
      const auto n = static_cast<std::size_t>(L);
      Vec wr(n), wi(n);
      ASSERT_TRUE(Twiddles(L, wr.data(), wi.data()));
      const Vec xr = Random(rng, L), xi = Random(rng, L), yr = Random(rng, L), yi = Random(rng, L);
      Vec ar = xr, ai = xi, br = xr, bi = xi;
      scalar.fft.forward(ar.data(), ai.data(), L, wr.data(), wi.data());
      k.fft.forward(br.data(), bi.data(), L, wr.data(), wi.data());
      EXPECT_EQ(std::memcmp(ar.data(), br.data(), n * 8), 0) << "forward " << L;
      EXPECT_EQ(std::memcmp(ai.data(), bi.data(), n * 8), 0) << "forward " << L;
      Vec cr(n, 7.0), ci(n, 7.0);
      k.fft.multiply(cr.data(), ci.data(), br.data(), bi.data(), yr.data(), yi.data(), L - 1);
      scalar.fft.multiply(ar.data(), ai.data(), ar.data(), ai.data(), yr.data(), yi.data(), L - 1);
      k.fft.multiply(br.data(), bi.data(), br.data(), bi.data(), yr.data(), yi.data(), L - 1);
      EXPECT_EQ(std::memcmp(ar.data(), br.data(), n * 8), 0) << "product " << L;
      EXPECT_EQ(std::memcmp(ai.data(), bi.data(), n * 8), 0) << "product " << L;
      // Into another array: the same values, and the last one left alone.
      EXPECT_EQ(std::memcmp(cr.data(), br.data(), (n - 1) * 8), 0) << "product into " << L;
      EXPECT_EQ(std::memcmp(ci.data(), bi.data(), (n - 1) * 8), 0) << "product into " << L;
      EXPECT_EQ(cr[n - 1], 7.0);
      scalar.fft.inverse(ar.data(), ai.data(), L, wr.data(), wi.data());
      k.fft.inverse(br.data(), bi.data(), L, wr.data(), wi.data());
      EXPECT_EQ(std::memcmp(ar.data(), br.data(), n * 8), 0) << "inverse " << L;
      EXPECT_EQ(std::memcmp(ai.data(), bi.data(), n * 8), 0) << "inverse " << L;
      // The product and the inverse in one: the scalar multiply and inverse, into other arrays and in place.
      Vec pr(n), pi(n), qr = xr, qi = xi, sr = xr, si = xi;
      k.fft.productInverse(pr.data(), pi.data(), {xr.data(), xi.data()}, {yr.data(), yi.data()}, L, wr.data(),
                           wi.data());
      k.fft.productInverse(qr.data(), qi.data(), {qr.data(), qi.data()}, {yr.data(), yi.data()}, L, wr.data(),
                           wi.data());
      scalar.fft.multiply(sr.data(), si.data(), sr.data(), si.data(), yr.data(), yi.data(), L);
      scalar.fft.inverse(sr.data(), si.data(), L, wr.data(), wi.data());
      EXPECT_TRUE(std::memcmp(pr.data(), sr.data(), n * 8) == 0 && std::memcmp(pi.data(), si.data(), n * 8) == 0)
          << "product inverse " << L;
      EXPECT_TRUE(std::memcmp(qr.data(), sr.data(), n * 8) == 0 && std::memcmp(qi.data(), si.data(), n * 8) == 0)
          << "product inverse in place " << L;
    }
  }
}

// Convolve is the circular convolution of each real part with the sequence whose spectrum it is given
// (against direct sums), and the same bits as the forward transform, product and inverse one by one.
TEST(Fft, ConvolveIsTheCircularConvolutionOfBothParts) {
  std::mt19937 rng(3);
  for (const int64_t L :
       {int64_t{2}, int64_t{8}, int64_t{64}, int64_t{256}, int64_t{24}, int64_t{192}, int64_t{40}, int64_t{320}}) {
    const auto n = static_cast<std::size_t>(L);
    Plan plan;
    ASSERT_TRUE(plan.Make(L));
    EXPECT_EQ(plan.length(), L);
    const Vec x = Random(rng, L), a = Random(rng, L / 2 + 1), b = Random(rng, L / 2);
    Vec sr(n), si(n, 0.0);
    for (std::size_t t = 0; t < n; ++t) sr[t] = x[t] / static_cast<double>(L);
    plan.Forward(sr.data(), si.data());
    Vec re(n, 7.0), im(n, 7.0);
    plan.Convolve(a.data(), static_cast<int64_t>(a.size()), b.data(), static_cast<int64_t>(b.size()),
                  {sr.data(), si.data()}, re.data(), im.data());
    for (int64_t t = 0; t < L; ++t) {
      double wantA = 0, wantB = 0;
      for (int64_t k = 0; k < L; ++k) {
        const double xv = x[static_cast<std::size_t>(((t - k) % L + L) % L)];
        if (k < static_cast<int64_t>(a.size())) wantA += a[static_cast<std::size_t>(k)] * xv;
        if (k < static_cast<int64_t>(b.size())) wantB += b[static_cast<std::size_t>(k)] * xv;
      }
      EXPECT_NEAR(re[static_cast<std::size_t>(t)], wantA, 1e-13 * L) << L << " " << t;
      EXPECT_NEAR(im[static_cast<std::size_t>(t)], wantB, 1e-13 * L) << L << " " << t;
    }
    Vec pr(n, 0.0), pi(n, 0.0);
    std::memcpy(pr.data(), a.data(), a.size() * 8);
    std::memcpy(pi.data(), b.data(), b.size() * 8);
    plan.Forward(pr.data(), pi.data());
    plan.MultiplyInverse(pr.data(), pi.data(), {sr.data(), si.data()});
    EXPECT_EQ(std::memcmp(pr.data(), re.data(), n * 8), 0) << L;
    EXPECT_EQ(std::memcmp(pi.data(), im.data(), n * 8), 0) << L;
  }
  Plan bad;
  for (const int64_t L : {int64_t{3}, int64_t{12}, int64_t{20}, int64_t{56}, int64_t{2} << kMaxLog2,
                          int64_t{3} << (kMaxLog2 - 1), int64_t{5} << (kMaxLog2 - 2)})
    EXPECT_FALSE(bad.Make(L)) << L;
  EXPECT_EQ(bad.length(), 0);
}

// The radix-3 and radix-5 steps give the scalar bits on every set (both directions, tails shorter
// than a vector included), and so do whole plans of lengths 3 * 2^p and 5 * 2^p: forward, inverse and
// the product's inverse.
TEST(Fft, RadixStepsMatchScalarOnEverySet) {
  const kernels::Kernels& scalar = *kernels::KernelsFor(kernels::Isa::kScalar);
  std::mt19937 rng(11);
  for (const kernels::Isa isa : Sets()) {
    const kernels::Kernels& k = *kernels::KernelsFor(isa);
    for (const int64_t third : {int64_t{1}, int64_t{3}, int64_t{8}, int64_t{13}, int64_t{1024}})
      for (const int radix : {3, 5})
        for (const bool inverse : {false, true}) {
          const Vec tw = Random(rng, 2 * (radix - 1) * (third + 5)), x = Random(rng, radix * third),
                    y = Random(rng, radix * third);
          Vec ar = x, ai = y, br = x, bi = y;
          (radix == 3 ? scalar.fft.radix3 : scalar.fft.radix5)(ar.data(), ai.data(), third, tw.data(), third + 5,
                                                               inverse);
          (radix == 3 ? k.fft.radix3 : k.fft.radix5)(br.data(), bi.data(), third, tw.data(), third + 5, inverse);
          EXPECT_TRUE(SameBits(ar, br) && SameBits(ai, bi)) << radix << " " << third << " " << inverse;
        }
    for (const int64_t L : {int64_t{24}, int64_t{96}, int64_t{3} << 12, int64_t{40}, int64_t{5} << 10}) {
      Plan plan;
      ASSERT_TRUE(plan.Make(L));
      const Vec xr = Random(rng, L), xi = Random(rng, L), sr = Random(rng, L), si = Random(rng, L);
      Vec want[4], got[4];
      for (const bool isScalar : {true, false}) {
        ASSERT_TRUE(kernels::testing::ForceIsa(isScalar ? kernels::Isa::kScalar : isa));
        Vec* v = isScalar ? want : got;
        v[0] = xr;
        v[1] = xi;
        plan.Forward(v[0].data(), v[1].data());
        v[2] = Vec(static_cast<std::size_t>(L));
        v[3] = Vec(static_cast<std::size_t>(L));
        plan.ProductInverse({v[0].data(), v[1].data()}, {sr.data(), si.data()}, v[2].data(), v[3].data());
        plan.Inverse(v[0].data(), v[1].data());
      }
      for (int u = 0; u < 4; ++u) EXPECT_TRUE(SameBits(want[u], got[u])) << L << " " << u;
    }
  }
  kernels::testing::ResetIsa();
}

}  // namespace
}  // namespace wvk::kernels::fft
