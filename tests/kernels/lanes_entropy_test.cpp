// The logarithm kernel: std::log's bits for every input, on every set the processor has.
#include "kernels/lanes_entropy.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "kernels/log_table.h"

namespace wvk::kernels {
namespace {

using Vec = std::vector<double>;

// Ten million inputs in optimised builds; a tenth where sanitizers or no optimisation slow every step.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
constexpr int64_t kInputsPerKind = 1'000'000 / 8;
#else
constexpr int64_t kInputsPerKind = 10'000'000 / 8;
#endif

double FromBits(uint64_t b) {
  double x;
  std::memcpy(&x, &b, 8);
  return x;
}
uint64_t ToBits(double x) {
  uint64_t b;
  std::memcpy(&b, &x, 8);
  return b;
}

std::vector<const Kernels*> Sets() {
  std::vector<const Kernels*> sets;
  for (const Isa isa : kEveryIsa)
    if (const Kernels* k = KernelsFor(isa)) sets.push_back(k);
  return sets;
}

std::string Hex(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%a", x);
  return text;
}

using Maker = std::function<double(std::mt19937_64&)>;

// x plus or minus a few ulps.
double Nudge(std::mt19937_64& rng, double x) {
  return FromBits(ToBits(x) + static_cast<uint64_t>(static_cast<int64_t>(rng() % 33) - 16));
}

// The kinds of input: whole ranges and the places where a kernel of this kind goes wrong.
const std::vector<std::pair<const char*, Maker>>& Kinds() {
  static const std::vector<std::pair<const char*, Maker>> kinds = {
      {"any bits (every sign, exponent, subnormal, infinity, NaN)",
       [](std::mt19937_64& rng) { return FromBits(rng()); }},
      {"positive, every exponent, random mantissa",
       [](std::mt19937_64& rng) { return FromBits((rng() % 2047) << 52 | (rng() >> 12)); }},
      {"within 2^-20 of 1",
       [](std::mt19937_64& rng) {
         return 1.0 + std::ldexp(static_cast<double>(static_cast<int64_t>(rng() % (1 << 22)) - (1 << 21)),
                                 -21 - static_cast<int>(rng() % 33));
       }},
      {"a few ulps from a power of two",
       [](std::mt19937_64& rng) { return Nudge(rng, std::ldexp(1.0, static_cast<int>(rng() % 2044) - 1021)); }},
      {"a few ulps from a row's edge",
       [](std::mt19937_64& rng) {
         const uint64_t edge = logtable::kOffsetBits + ((rng() % logtable::kRows) << logtable::kRowShift);
         const int64_t shift = static_cast<int64_t>(rng() % 2040) - 1020;  // other exponents
         return Nudge(rng, FromBits(edge + static_cast<uint64_t>(shift) * (uint64_t{1} << 52)));
       }},
      {"squares of normal doubles over 40 decades",
       [](std::mt19937_64& rng) {
         std::normal_distribution<double> g;
         const double v = g(rng) * std::pow(10.0, static_cast<double>(rng() % 41) - 20);
         return v * v;
       }},
      {"squares of uniform doubles in (-1, 1)",
       [](std::mt19937_64& rng) {
         const double v = std::uniform_real_distribution<double>(-1, 1)(rng);
         return v * v;
       }},
      {"a few ulps from e^(2^j) (logs near powers of two)",
       [](std::mt19937_64& rng) {
         const double y = std::ldexp(1.0, static_cast<int>(rng() % 60) - 50);
         return Nudge(rng, std::exp(rng() % 2 ? y : -y));
       }},
  };
  return kinds;
}

// Every kind of input against std::log by memcmp, on every set, in chunks of uneven lengths (so the
// last values of each chunk take the one-by-one path too).
TEST(Log, EverySetGivesTheBitsOfStdLog) {
  const auto sets = Sets();
  constexpr int64_t kChunk = 4093;
  Vec x(kChunk), want(kChunk), got(kChunk);
  std::mt19937_64 rng(2718);
  for (const auto& [name, make] : Kinds()) {
    int64_t mismatches = 0;
    for (int64_t done = 0; done < kInputsPerKind; done += kChunk) {
      const int64_t n = std::min(kChunk - static_cast<int64_t>(rng() % 8), kInputsPerKind - done);
      for (int64_t i = 0; i < n; ++i) x[i] = make(rng);
      for (int64_t i = 0; i < n; ++i) want[i] = std::log(x[i]);
      for (const Kernels* k : sets) {
        k->entropy.logs(got.data(), x.data(), n);
        if (std::memcmp(got.data(), want.data(), static_cast<std::size_t>(n) * 8) == 0) continue;
        for (int64_t i = 0; i < n; ++i)
          if (ToBits(got[i]) != ToBits(want[i]) && ++mismatches <= 5)
            ADD_FAILURE() << name << ": x " << Hex(x[i]) << " gives " << Hex(got[i]) << ", std::log " << Hex(want[i]);
      }
    }
    EXPECT_EQ(mismatches, 0) << name;
  }
}

TEST(Log, SpecialValuesAndEveryLength) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const Vec specials = {0.0,
                        -0.0,
                        4.9e-324,
                        2.2250738585072009e-308,
                        0x1p-1022,
                        0x1.fffffffffffffp1023,
                        inf,
                        -inf,
                        nan,
                        -nan,
                        -1.0,
                        1.0,
                        2.0,
                        0.5,
                        2.718281828459045,
                        1.0 + 0x1p-52,
                        1.0 - 0x1p-53,
                        0x1.6a09e667f3bcdp-1,
                        FromBits(0x7FF4000000000001),
                        1e-300,
                        1e300,
                        0.70703125,
                        1.4140625,
                        3.0};
  for (const Kernels* k : Sets()) {
    for (std::size_t n = 0; n <= specials.size(); ++n) {
      Vec got(n + 1, 7.0);
      k->entropy.logs(got.data(), specials.data(), static_cast<int64_t>(n));
      for (std::size_t i = 0; i < n; ++i) {
        const double want = std::log(specials[i]);
        EXPECT_EQ(ToBits(got[i]), ToBits(want)) << "x " << Hex(specials[i]) << " n " << n;
      }
      EXPECT_EQ(got[n], 7.0) << "wrote past n " << n;
    }
  }
}

// The entropy sums on every set: the bits of the plain loop over std::log, for both terms, at lengths
// around the chunks and vector steps, with zeros (skipped) and values whose squares fall back.
TEST(Log, EntropySumsGiveTheBitsOfThePlainLoop) {
  std::mt19937_64 rng(12);
  std::normal_distribution<double> g;
  Vec v(5000);
  for (double& x : v) {
    const uint64_t kind = rng() % 16;
    x = kind == 0 ? 0.0 : kind == 1 ? 1e-170 * g(rng) : kind == 2 ? 1e160 * g(rng) : g(rng) * 3;
  }
  for (const int64_t n : {0, 1, 3, 15, 16, 17, 255, 256, 511, 512, 513, 1000, 1024, 1041, 4999, 5000}) {
    for (const int32_t weighted : {0, 1}) {
      double plain = 0;
      for (int64_t i = 0; i < n; ++i) {
        const double s = v[i] * v[i];
        if (s != 0) plain += weighted ? s * std::log(s) : std::log(s);
      }
      for (const Kernels* k : Sets())
        EXPECT_EQ(ToBits(k->entropy.sumLogTerms(v.data(), n, weighted)), ToBits(plain))
            << "n " << n << " weighted " << weighted;
    }
  }
}

// Under another rounding mode (which a host may set) the kernels still give std::log's bits, and the
// entropy sums those of the plain loop.
TEST(Log, OtherRoundingModesGiveTheBitsOfStdLog) {
  std::mt19937_64 rng(77);
  std::normal_distribution<double> g;
  Vec x(1000), want(1000), got(1000);
  for (double& v : x) v = g(rng) * 10;
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    Vec squares(x.size());
    double plain = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      squares[i] = x[i] * x[i];
      want[i] = std::log(squares[i]);
      if (squares[i] != 0) plain += squares[i] * want[i];
    }
    for (const Kernels* k : Sets()) {
      k->entropy.logs(got.data(), squares.data(), static_cast<int64_t>(x.size()));
      const double sum = k->entropy.sumLogTerms(x.data(), static_cast<int64_t>(x.size()), 1);
      const bool same = std::memcmp(got.data(), want.data(), x.size() * 8) == 0 && ToBits(sum) == ToBits(plain);
      std::fesetround(FE_TONEAREST);
      EXPECT_TRUE(same) << "rounding mode " << mode;
      ASSERT_EQ(std::fesetround(mode), 0);
    }
  }
  std::fesetround(FE_TONEAREST);
}

// The double-double is close enough that only about 1/16 of ordinary values (those within 1/32 ulp of
// a midpoint, on either side) go to std::log; and each accepted hi is the nearest double to hi + lo.
TEST(Log, FewOrdinaryValuesFallBack) {
  std::mt19937_64 rng(31);
  std::normal_distribution<double> g;
  int64_t fallbacks = 0;
  constexpr int64_t kCount = 200000;
  for (int64_t i = 0; i < kCount; ++i) {
    const double v = g(rng) * 100, x = v * v;
    double hi, lo;
    if (!logkernel::LogParts(x, hi, lo)) {
      ++fallbacks;
      continue;
    }
    ASSERT_EQ(hi + lo, hi) << Hex(x);
  }
  const double rate = static_cast<double>(fallbacks) / kCount;
  EXPECT_GT(rate, 0.04);
  EXPECT_LT(rate, 0.08);
}

// hi + lo within the header's error bound, 2^-61.89 relative, measured against long double (whose own
// error adds about 2^-63): at the edges and inside of every row, with k = 0 and other exponents, and
// near 1, where the bound is tightest.
#if LDBL_MANT_DIG >= 64
TEST(Log, DoubleDoubleStaysWithinTheStatedBound) {
  std::mt19937_64 rng(99);
  long double worst = 0;
  double worstX = 0;
  const auto check = [&](double x) {
    double hi, lo;
    logkernel::LogParts(x, hi, lo);
    const long double exact = std::log(static_cast<long double>(x));
    if (exact == 0) return;
    const long double rel = std::fabs((static_cast<long double>(hi) + lo - exact) / exact);
    if (rel > worst) worst = rel, worstX = x;
  };
  for (uint64_t row = 0; row < logtable::kRows; ++row) {
    const uint64_t edge = logtable::kOffsetBits + (row << logtable::kRowShift),
                   width = uint64_t{1} << logtable::kRowShift;
    for (int i = 0; i < 400; ++i) {
      const uint64_t at = i < 8 ? i : i < 16 ? width - 1 - (i - 8) : rng() % width;
      const int64_t k = i % 4 == 3 ? static_cast<int64_t>(rng() % 2000) - 1000 : 0;
      check(FromBits(edge + at + static_cast<uint64_t>(k) * (uint64_t{1} << 52)));
    }
  }
  for (int i = 0; i < 200000; ++i)
    check(1.0 + std::ldexp(static_cast<double>(static_cast<int64_t>(rng() % (1 << 22)) - (1 << 21)),
                           -21 - static_cast<int>(rng() % 33)));
  EXPECT_LT(worst, std::ldexp(1.0L, -61)) << "x " << Hex(worstX);
}
#endif

}  // namespace
}  // namespace wvk::kernels
