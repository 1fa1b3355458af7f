// Tests of filters/onelevel: reconstruction, counts, closed forms and agreement with PyWavelets.
#include "filters/onelevel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/codes.h"
#include "core/scratch.h"
#include "filters/dwt_reference.h"
#include "filters/extension.h"
#include "filters/multirate.h"
#include "filters/wavelet_tables.h"

namespace wvk {
namespace {

using wvk_test::WaveletBank;

constexpr double kSentinel = -12345.5;

int32_t Size(const std::vector<double>& v) { return static_cast<int32_t>(v.size()); }

int32_t BandCount(int32_t n, const WaveletBank& w, int32_t phase) {
  const int32_t L = ExtensionLength(Size(w.fA), Size(w.fB));
  return static_cast<int32_t>((int64_t{n} + L - phase + 1) / 2);
}

struct Bands {
  int32_t code;
  std::vector<double> a, b;
};

Bands Analyse(const std::vector<double>& x, const WaveletBank& w, int32_t mode, int32_t phase,
              const double* leftIn = nullptr, const double* rightIn = nullptr) {
  const int32_t count = BandCount(Size(x), w, phase);
  Bands bands{0, std::vector<double>(count, kSentinel), std::vector<double>(count, kSentinel)};
  bands.code = AnalyseOneLevel(x.data(), Size(x), {{w.fA.data(), Size(w.fA)}, {w.fB.data(), Size(w.fB)}}, mode, phase,
                               {bands.a.data(), count, bands.b.data(), count}, {leftIn, rightIn});
  return bands;
}

int32_t Synthesise(const Bands& bands, const WaveletBank& w, int32_t phase, std::vector<double>& out) {
  const int64_t N = SynthesisCount(Size(bands.a), Size(bands.b), {{nullptr, Size(w.gA)}, {nullptr, Size(w.gB)}}, phase);
  out.assign(static_cast<std::size_t>(std::max<int64_t>(N, 0)) + 1, kSentinel);
  const int32_t code = SynthesiseOneLevel(bands.a.data(), Size(bands.a), bands.b.data(), Size(bands.b),
                                          {{w.gA.data(), Size(w.gA)}, {w.gB.data(), Size(w.gB)}}, phase, out.data());
  EXPECT_EQ(out.back(), kSentinel) << "synthesis wrote past its count";
  out.pop_back();
  return code;
}

// Daubechies 4-tap pair from its closed form: synthesis lowpass g = (1+r3, 3+r3, 3-r3, 1-r3) / (4 r2),
// analysis lowpass g reversed, synthesis highpass (-1)^k times the analysis lowpass, analysis highpass
// that reversed.
WaveletBank Daubechies4() {
  const double r3 = std::sqrt(3.0), d = 4 * std::sqrt(2.0);
  WaveletBank w{"d4 closed form", {}, {}, {(1 + r3) / d, (3 + r3) / d, (3 - r3) / d, (1 - r3) / d}, {}};
  w.fA.assign(w.gA.rbegin(), w.gA.rend());
  for (int k = 0; k < 4; ++k) w.gB.push_back(k % 2 ? -w.fA[k] : w.fA[k]);
  w.fB.assign(w.gB.rbegin(), w.gB.rend());
  return w;
}

// LeGall 5/3: filters of different lengths (L = 5, common arrays of 6 taps).
WaveletBank LeGall() {
  return {"legall 5/3",
          {-1 / 8.0, 2 / 8.0, 6 / 8.0, 2 / 8.0, -1 / 8.0},
          {-0.5, 1, -0.5},
          {0.5, 1, 0.5},
          {-1 / 8.0, -2 / 8.0, 6 / 8.0, -2 / 8.0, -1 / 8.0}};
}

// The 9/7 biorthogonal pair at its true lengths (the table pads every filter to 10 taps).
WaveletBank Biorthogonal97() {
  const WaveletBank& padded = wvk_test::PywtBanks().back();
  auto strip = [](const std::vector<double>& f) {
    std::size_t lo = 0, hi = f.size();
    while (lo < hi && f[lo] == 0) ++lo;
    while (hi > lo && f[hi - 1] == 0) --hi;
    return std::vector<double>(f.begin() + lo, f.begin() + hi);
  };
  return {"9/7 unpadded", strip(padded.fA), strip(padded.fB), strip(padded.gA), strip(padded.gB)};
}

// Every bank of the table except pywt's 'bior4.4', whose coefficients are rounded to about 12 digits
// (it reconstructs only to ~1e-12 relative; "cdf9/7" is the same pair from its closed form).
std::vector<WaveletBank> AllBanks() {
  std::vector<WaveletBank> banks;
  for (const WaveletBank& w : wvk_test::PywtBanks())
    if (std::string(w.name) != "bior4.4") banks.push_back(w);
  banks.push_back(Daubechies4());
  banks.push_back(LeGall());
  banks.push_back(Biorthogonal97());
  return banks;
}

const WaveletBank& Bank(const std::string& name) {
  for (const WaveletBank& w : wvk_test::PywtBanks())
    if (name == w.name) return w;
  static const WaveletBank none{};
  ADD_FAILURE() << "no bank " << name;
  return none;
}

std::vector<double> TestSignal(int32_t n) {
  std::vector<double> x(n);
  for (int32_t k = 0; k < n; ++k) x[k] = ((k * 37) % 17 - 8) / 4.0 + 0.25 * k;
  return x;
}

// Pseudo-random values in [-scale, scale).
std::vector<double> RandomSignal(int32_t n, uint32_t seed, double scale) {
  std::vector<double> x(n);
  for (double& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = scale * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
  }
  return x;
}

const int32_t kModes[] = {kExtendZero,    kExtendSymmetric, kExtendPeriodic,
                          kExtendTapered, kExtendLinear,    kExtendQuadratic};

int32_t MinLength(int32_t mode) { return mode == kExtendLinear ? 2 : mode == kExtendQuadratic ? 3 : 1; }

// Analysis followed by synthesis with the same phase gives the signal back at offset 0 in out[0..n-1],
// for every bank (equal and different lengths), mode, phase and length.
TEST(OneLevel, PerfectReconstruction) {
  for (const WaveletBank& w : AllBanks()) {
    for (const int32_t mode : kModes) {
      for (const int32_t phase : {0, 1}) {
        for (int32_t n = MinLength(mode); n <= 70; ++n) {
          SCOPED_TRACE(::testing::Message() << w.name << " mode " << mode << " phase " << phase << " n " << n);
          const double scale = 1000.0;
          const std::vector<double> x = RandomSignal(n, 17 + n, scale);
          const Bands bands = Analyse(x, w, mode, phase);
          ASSERT_EQ(bands.code, kOk);
          std::vector<double> out;
          ASSERT_EQ(Synthesise(bands, w, phase, out), kOk);
          ASSERT_GE(Size(out), n);
          double err = 0;
          for (int32_t i = 0; i < n; ++i) err = std::max(err, std::abs(out[i] - x[i]));
          ASSERT_LT(err, 1e-12 * scale);
        }
      }
    }
  }
}

// The worked example: 16 samples with the closed-form 4-tap Daubechies pair.
TEST(OneLevel, Daubechies4Counts) {
  const WaveletBank w = Daubechies4();
  const std::vector<double> x = TestSignal(16);
  for (const int32_t phase : {0, 1}) {
    const Bands bands = Analyse(x, w, kExtendSymmetric, phase);
    ASSERT_EQ(bands.code, kOk);
    EXPECT_EQ(Size(bands.a), phase ? 9 : 10);
    std::vector<double> out;
    ASSERT_EQ(Synthesise(bands, w, phase, out), kOk);
    EXPECT_EQ(Size(out), phase ? 16 : 17);
  }
}

// Independent evaluation of the closed forms in the order they are written; the transforms must agree
// bit for bit.
std::vector<double> AlignedA(const WaveletBank& w, bool synthesis) {
  const std::vector<double>& fa = synthesis ? w.gA : w.fA;
  const std::vector<double>& fb = synthesis ? w.gB : w.fB;
  const int32_t S = ExtensionLength(Size(fa), Size(fb)) + 1;
  std::vector<double> pa(S), pb(S);
  AlignFilterPair({{fa.data(), Size(fa)}, {fb.data(), Size(fb)}}, S, pa.data(), pb.data());
  return pa;
}

TEST(OneLevel, BitExactClosedForms) {
  for (const WaveletBank& w : {Daubechies4(), LeGall(), Biorthogonal97(), Bank("db5")}) {
    for (const int32_t phase : {0, 1, 2, 3}) {
      // 17000 samples: the synthesis forms its outputs in several chunks.
      for (const int32_t n : {1, 2, 5, 12, 33, 17000}) {
        SCOPED_TRACE(::testing::Message() << w.name << " phase " << phase << " n " << n);
        const std::vector<double> x = RandomSignal(n, 5 + n, 3.0);
        const int32_t L = ExtensionLength(Size(w.fA), Size(w.fB));
        std::vector<double> z(static_cast<std::size_t>(n + 2 * L));
        ASSERT_EQ(ExtendBoundaries(x.data(), n, kExtendSymmetric, L, z.data(), z.data() + L + n), kOk);
        std::copy(x.begin(), x.end(), z.begin() + L);
        const Bands bands = Analyse(x, w, kExtendSymmetric, phase);
        ASSERT_EQ(bands.code, kOk);
        const std::vector<double> pa = AlignedA(w, false);
        const int32_t ph = phase % 2;
        for (int32_t i = 0; i < Size(bands.a); ++i) {
          double s = 0;
          if (ph + 2 * i + L < Size(z))
            for (int32_t j = 0; j <= L; ++j) s += pa[L - j] * z[ph + 2 * i + j];
          EXPECT_EQ(bands.a[i], s) << i;
        }
        // Synthesis of band A alone (band B zero) against its closed form.
        if (SynthesisCount(Size(bands.a), Size(bands.b), {{nullptr, Size(w.gA)}, {nullptr, Size(w.gB)}}, phase) < 1)
          continue;
        Bands onlyA = bands;
        std::fill(onlyA.b.begin(), onlyA.b.end(), 0.0);
        std::vector<double> out;
        ASSERT_EQ(Synthesise(onlyA, w, phase, out), kOk);
        const std::vector<double> ga = AlignedA(w, true);
        const int32_t Ls = Size(ga) - 1;
        for (int32_t i = 0; i < Size(out); ++i) {
          double s = 0;
          // Only j with t in 0 .. Ls contribute: j from (i - ph) / 2 on, at most up to (Ls + i - ph) / 2.
          for (int32_t j = std::max(0, (i - ph) / 2 - 1); j < std::min(Size(onlyA.a), (Ls + i - ph) / 2 + 2); ++j) {
            const int32_t t = Ls + i - ph - 2 * j;
            if (t >= 0 && t <= Ls) s += onlyA.a[j] * ga[t];
          }
          EXPECT_EQ(out[i], s + 0.0) << i;
        }
      }
    }
  }
}

// pywt.dwt agrees with phase 1 index for index, and with phase 0 for the filters delayed by one tap;
// mode 0 is 'zero', 1 'symmetric' (n >= L), 2 'periodic', 5 'smooth' (see make_wavelet_tables.py).
TEST(OneLevel, MatchesPyWavelets) {
  int compared = 0;
  for (const wvk_test::DwtReference& r : wvk_test::DwtReferences()) {
    SCOPED_TRACE(::testing::Message() << r.wavelet << " mode " << r.mode << " phase " << r.phase << " n " << r.n);
    const std::vector<double> x = TestSignal(r.n);
    const Bands bands = Analyse(x, Bank(r.wavelet), r.mode, r.phase);
    ASSERT_EQ(bands.code, kOk);
    ASSERT_EQ(bands.a.size(), r.a.size());
    for (std::size_t i = 0; i < r.a.size(); ++i) {
      EXPECT_NEAR(bands.a[i], r.a[i], 1e-12 * (1 + std::abs(r.a[i]))) << i;
      EXPECT_NEAR(bands.b[i], r.b[i], 1e-12 * (1 + std::abs(r.b[i]))) << i;
    }
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

TEST(OneLevel, PhaseTwoPlacesLikePhaseZero) {
  const WaveletBank w = LeGall();
  const std::vector<double> x = RandomSignal(13, 3, 1.0);
  const Bands even = Analyse(x, w, kExtendPeriodic, 0), two = Analyse(x, w, kExtendPeriodic, 2);
  ASSERT_EQ(even.code, kOk);
  ASSERT_EQ(two.code, kOk);
  // phase 2 asks for one value fewer; the ones it has are phase 0's.
  ASSERT_EQ(two.a.size() + 1, even.a.size());
  for (std::size_t i = 0; i < two.a.size(); ++i) {
    EXPECT_EQ(two.a[i], even.a[i]);
    EXPECT_EQ(two.b[i], even.b[i]);
  }
  std::vector<double> out0, out2;
  ASSERT_EQ(Synthesise(even, w, 0, out0), kOk);
  ASSERT_EQ(Synthesise(even, w, 2, out2), kOk);
  EXPECT_EQ(out0, out2);
}

TEST(OneLevel, OneSampleWithTwoTapFilters) {
  const WaveletBank& haar = Bank("haar");
  for (const int32_t phase : {0, 1}) {
    const Bands bands = Analyse({3.0}, haar, kExtendZero, phase);
    ASSERT_EQ(bands.code, kOk);
    ASSERT_EQ(bands.a.size(), 1u);
    std::vector<double> out;
    ASSERT_EQ(Synthesise(bands, haar, phase, out), kOk);
    ASSERT_GE(out.size(), 1u);
    EXPECT_NEAR(out[0], 3.0, 1e-15);
  }
}

// Mode 4 takes the caller's extensions; they give what ExtendBoundaries gives for the same samples.
TEST(OneLevel, CallerExtensions) {
  const WaveletBank w = LeGall();
  const std::vector<double> x = RandomSignal(9, 8, 2.0);
  const int32_t L = 5;
  std::vector<double> left(L), right(L);
  ASSERT_EQ(ExtendBoundaries(x.data(), Size(x), kExtendPeriodic, L, left.data(), right.data()), kOk);
  const Bands own = Analyse(x, w, kExtendPeriodic, 1);
  const Bands given = Analyse(x, w, kExtendCaller, 1, left.data(), right.data());
  ASSERT_EQ(given.code, kOk);
  EXPECT_EQ(given.a, own.a);
  EXPECT_EQ(given.b, own.b);

  // Without them mode 4 is rejected unless the pair needs no extension.
  const Bands missing = Analyse(x, w, kExtendCaller, 1, left.data(), nullptr);
  EXPECT_EQ(missing.code, kBadExtensionMode);
  EXPECT_EQ(missing.a, std::vector<double>(missing.a.size(), kSentinel));
  const WaveletBank oneTap{"one tap", {2.0}, {-1.0}, {0.5}, {-1.0}};
  const Bands plain = Analyse(x, oneTap, kExtendCaller, 0);
  ASSERT_EQ(plain.code, kOk);
  for (std::size_t i = 0; i < plain.a.size(); ++i) {
    EXPECT_EQ(plain.a[i], 2.0 * x[2 * i]);
    EXPECT_EQ(plain.b[i], -x[2 * i]);
  }
}

TEST(OneLevel, AnalysisChecks) {
  const WaveletBank w = LeGall();
  const double x[3] = {1, 2, 3};
  double a[4] = {kSentinel, kSentinel, kSentinel, kSentinel}, b[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  struct Case {
    int32_t n, lengthA, lengthB, mode, phase, code;
  } cases[] = {
      {0, 5, 3, 0, 0, kEmptyInput},
      {-1, 0, 0, 7, -1, kEmptyInput},
      {3, 0, 3, 0, 0, kEmptyFilter},
      {3, 5, 0, 0, 0, kEmptyFilter},
      {3, 5, 3, 0, -1, kPhase},
      {3, 5, 3, 7, 0, kBadExtensionMode},
      {3, 5, 3, -1, 1, kBadExtensionMode},
      {3, 5, 3, 4, 0, kBadExtensionMode},
      // The extension's own length checks come back unchanged.
      {1, 5, 3, 5, 0, kEmptyInput},
      {2, 5, 3, 6, 1, kEmptyInput},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        AnalyseOneLevel(x, c.n, {{w.fA.data(), c.lengthA}, {w.fB.data(), c.lengthB}}, c.mode, c.phase, {a, 4, b, 4}),
        c.code)
        << c.n << " " << c.lengthA << " " << c.lengthB << " " << c.mode << " " << c.phase;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(a[i], kSentinel);
      EXPECT_EQ(b[i], kSentinel);
    }
  }
}

// The analysis of samples at any alignment, read in place, gives the codes and the bits of the analysis
// of a copy: every mode (the extensions of a long signal come from its two ends only), lengths around
// the ends' size 2 (L + 2), both phases, the argument checks, and bands asked longer than needed.
TEST(OneLevel, AnalysisOfUnalignedSamplesMatchesTheCopy) {
  for (const WaveletBank& w : {Bank("db3"), LeGall(), Biorthogonal97()}) {
    const FilterPairView pair{{w.fA.data(), Size(w.fA)}, {w.fB.data(), Size(w.fB)}};
    const int32_t L = ExtensionLength(pair);
    std::vector<int32_t> modes(std::begin(kModes), std::end(kModes));
    modes.insert(modes.end(), {kExtendCaller, 7});
    for (const int32_t n : {0, 1, 2, 3, L + 1, 2 * L + 3, 2 * L + 4, 2 * L + 5, 2 * L + 6, 64, 101}) {
      const std::vector<double> x = RandomSignal(n, 7 + n, 3.0);
      std::vector<unsigned char> bytes(x.size() * 8 + 4);
      if (n > 0) std::memcpy(bytes.data() + 4, x.data(), x.size() * 8);
      for (const int32_t mode : modes) {
        for (const int32_t phase : {-1, 0, 1}) {
          SCOPED_TRACE(::testing::Message() << w.name << " n " << n << " mode " << mode << " phase " << phase);
          const int32_t count = std::max(BandCount(n, w, std::max(phase, 0)), 0) + 2;
          std::vector<double> a(count, kSentinel), b(count, kSentinel), a2(a), b2(b);
          const int32_t want = AnalyseOneLevel(x.data(), n, pair, mode, phase, {a.data(), count, b.data(), count});
          const int32_t got = AnalyseOneLevel(UnalignedSamples{bytes.data() + 4, n}, pair, mode, phase,
                                              {a2.data(), count, b2.data(), count});
          EXPECT_EQ(want, got);
          if (want == kOk) {
            EXPECT_EQ(std::memcmp(a.data(), a2.data(), a.size() * 8), 0);
            EXPECT_EQ(std::memcmp(b.data(), b2.data(), b.size() * 8), 0);
          }
        }
      }
    }
  }
}

TEST(OneLevel, SynthesisChecks) {
  const WaveletBank w = LeGall();  // L = 5
  const double a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
  double out[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  struct Case {
    int32_t countA, countB, lengthA, lengthB, phase, code;
  } cases[] = {
      {0, 3, 3, 5, 0, kEmptyInput},    {3, 0, 3, 5, 0, kEmptyInput},    {3, 3, 0, 5, 0, kEmptyInput},
      {3, 3, 3, 0, -1, kEmptyInput},   {3, 3, 3, 5, -1, kPhase},        {3, 2, 3, 5, 0, kUpsampleEmpty},
      {2, 3, 3, 5, 1, kUpsampleEmpty}, {2, 3, 3, 5, 0, kUpsampleEmpty},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SynthesiseOneLevel(a, c.countA, b, c.countB, {{w.gA.data(), c.lengthA}, {w.gB.data(), c.lengthB}},
                                 c.phase, out),
              c.code)
        << c.countA << " " << c.countB << " " << c.lengthA << " " << c.lengthB << " " << c.phase;
    for (const double v : out) EXPECT_EQ(v, kSentinel);
  }
  // 2 * 3 - 5 + 0 = 1 value: the smallest band pair that can be synthesised.
  EXPECT_EQ(SynthesisCount(3, 3, {{nullptr, 3}, {nullptr, 5}}, 0), 1);
  EXPECT_EQ(SynthesiseOneLevel(a, 3, b, 3, {{w.gA.data(), 3}, {w.gB.data(), 5}}, 0, out), kOk);
  EXPECT_EQ(out[1], kSentinel);
  EXPECT_EQ(SynthesisCount(3, 4, {{nullptr, 3}, {nullptr, 5}}, 1), 2);
}

// A limited synthesis forms the first min(N, limit) values with the full one's bits, to out and copy,
// and writes nothing past them: every limit, for long and short pairs (fused middle or not).
TEST(OneLevel, SynthesisUpToALimit) {
  for (const WaveletBank& w : {Daubechies4(), LeGall(), Bank("db3")}) {
    for (const int32_t count : {4, 9, 40}) {
      for (const int32_t phase : {0, 1}) {
        const std::vector<double> a = RandomSignal(count, 5 + count, 3.0), b = RandomSignal(count, 9 + count, 3.0);
        const FilterPairView pair{{w.gA.data(), Size(w.gA)}, {w.gB.data(), Size(w.gB)}};
        const int64_t N = SynthesisCount(count, count, pair, phase);
        if (N < 1) continue;
        std::vector<double> full(static_cast<std::size_t>(N));
        ASSERT_EQ(SynthesiseOneLevel(a.data(), count, b.data(), count, pair, phase, full.data()), kOk);
        for (int64_t limit = 1; limit <= N + 2; ++limit) {
          SCOPED_TRACE(::testing::Message()
                       << w.name << " count " << count << " phase " << phase << " limit " << limit);
          const int64_t kept = std::min(N, limit);
          std::vector<double> out(static_cast<std::size_t>(N) + 2, kSentinel), copy(out);
          ASSERT_EQ(SynthesiseOneLevel(a.data(), count, b.data(), count, pair, phase, out.data(),
                                       {UnalignedSink::Of(copy.data(), static_cast<int32_t>(kept)), limit}),
                    kOk);
          ASSERT_EQ(std::memcmp(out.data(), full.data(), static_cast<std::size_t>(kept) * 8), 0);
          ASSERT_EQ(std::memcmp(copy.data(), full.data(), static_cast<std::size_t>(kept) * 8), 0);
          for (auto i = static_cast<std::size_t>(kept); i < out.size(); ++i) {
            ASSERT_EQ(out[i], kSentinel);
            ASSERT_EQ(copy[i], kSentinel);
          }
        }
      }
    }
  }
}

// A copy at a host block's 4-byte alignment gets the output's bits, also across the chunks in which it
// is written, and nothing past the values formed; so does a copy written alone (aligned or not, out null).
TEST(OneLevel, SynthesisCopyAtAnyAlignment) {
  const struct {
    const char* bank;
    int32_t count, phase;
    int64_t limit;
  } cases[] = {{"db2", 40, 1, INT64_MAX},
               {"db4", 2100, 1, INT64_MAX},
               {"db3", 2100, 0, 2049},
               {"db4", 3000, 0, 5000},
               {"db4", 140000, 1, INT64_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bank << " count " << c.count << " limit " << c.limit);
    const WaveletBank& w = Bank(c.bank);
    const std::vector<double> a = RandomSignal(c.count, 3, 2.0), b = RandomSignal(c.count, 4, 2.0);
    const FilterPairView pair{{w.gA.data(), Size(w.gA)}, {w.gB.data(), Size(w.gB)}};
    const int64_t kept = std::min(SynthesisCount(c.count, c.count, pair, c.phase), c.limit);
    std::vector<double> alone(static_cast<std::size_t>(kept)), out(alone.size());
    ASSERT_EQ(SynthesiseOneLevel(a.data(), c.count, b.data(), c.count, pair, c.phase, alone.data(), {{}, c.limit}),
              kOk);
    std::vector<unsigned char> block(static_cast<std::size_t>(kept) * 8 + 12, 0xA5);
    const UnalignedSink copy{block.data() + 4, static_cast<int32_t>(kept)};
    ASSERT_EQ(SynthesiseOneLevel(a.data(), c.count, b.data(), c.count, pair, c.phase, out.data(), {copy, c.limit}),
              kOk);
    EXPECT_EQ(std::memcmp(out.data(), alone.data(), out.size() * 8), 0);
    EXPECT_EQ(std::memcmp(block.data() + 4, alone.data(), out.size() * 8), 0);
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, block.size() - 8})
      EXPECT_EQ(block[i], 0xA5) << i;
    for (const std::size_t offset : {std::size_t{4}, std::size_t{8}}) {
      std::vector<unsigned char> only(static_cast<std::size_t>(kept) * 8 + 16, 0xA5);
      const UnalignedSink sink{only.data() + offset, static_cast<int32_t>(kept)};
      ASSERT_EQ(SynthesiseOneLevel(a.data(), c.count, b.data(), c.count, pair, c.phase, nullptr, {sink, c.limit, true}),
                kOk);
      EXPECT_EQ(std::memcmp(only.data() + offset, alone.data(), alone.size() * 8), 0) << offset;
      EXPECT_EQ(only[offset - 1], 0xA5);
      EXPECT_EQ(only[offset + alone.size() * 8], 0xA5);
    }
  }
}

// Every allocation the calls make can fail; each failure is -20001 and leaks nothing (ASan).
void ExpectEveryAllocationFailure(const std::function<int32_t()>& call) {
  testing::FailAllocationAt(0);
  ASSERT_EQ(call(), kOk);
  const int64_t total = testing::AllocationCount();
  ASSERT_GT(total, 0);
  for (int64_t k = 1; k <= total; ++k) {
    testing::FailAllocationAt(k);
    EXPECT_EQ(call(), kNoMemory) << "allocation " << k << " of " << total;
  }
  testing::FailAllocationAt(total + 1);
  EXPECT_EQ(call(), kOk);
  testing::FailAllocationAt(0);
}

TEST(OneLevel, AllocationFailures) {
  const std::vector<WaveletBank> banks = {LeGall(), Bank("db3")};
  std::vector<int32_t> modes(std::begin(kModes), std::end(kModes));
  modes.push_back(kExtendCaller);
  for (const WaveletBank& w : banks) {
    const std::vector<double> x = RandomSignal(11, 2, 1.0);
    const int32_t L = ExtensionLength(Size(w.fA), Size(w.fB));
    const std::vector<double> ext(L, 0.5);
    for (const int32_t mode : modes) {
      for (const int32_t phase : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << w.name << " mode " << mode << " phase " << phase);
        const int32_t count = BandCount(Size(x), w, phase);
        std::vector<double> a(count), b(count);
        ExpectEveryAllocationFailure([&] {
          return AnalyseOneLevel(x.data(), Size(x), {{w.fA.data(), Size(w.fA)}, {w.fB.data(), Size(w.fB)}}, mode, phase,
                                 {a.data(), count, b.data(), count}, {ext.data(), ext.data()});
        });
        if (mode != kExtendCaller) {
          std::vector<unsigned char> bytes(x.size() * 8 + 4);
          std::memcpy(bytes.data() + 4, x.data(), x.size() * 8);
          ExpectEveryAllocationFailure([&] {
            return AnalyseOneLevel(UnalignedSamples{bytes.data() + 4, Size(x)},
                                   {{w.fA.data(), Size(w.fA)}, {w.fB.data(), Size(w.fB)}}, mode, phase,
                                   {a.data(), count, b.data(), count});
          });
        }
        std::vector<double> out(static_cast<std::size_t>(
            SynthesisCount(count, count, {{nullptr, Size(w.gA)}, {nullptr, Size(w.gB)}}, phase)));
        ExpectEveryAllocationFailure([&] {
          return SynthesiseOneLevel(a.data(), count, b.data(), count,
                                    {{w.gA.data(), Size(w.gA)}, {w.gB.data(), Size(w.gB)}}, phase, out.data());
        });
      }
    }
  }
}

}  // namespace
}  // namespace wvk
