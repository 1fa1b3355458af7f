// The denoising pipeline: level counts, shrinkage of the segments, threshold-0 round trips, real
// denoising of the classic signals, and the PyWavelets pipeline.
#include "denoise/denoise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "denoise/denoise_testing.h"
#include "denoise/levels.h"
#include "denoise/median.h"
#include "denoise/threshold.h"
#include "numeric/arrays.h"
#include "support/host_arrays.h"

namespace {

using namespace denoisetest;
using wvk::ShrinkLevels;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

#include "denoise/pywt_golden.inc"

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

V Wave(int32_t n) {
  V x(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = 3 * std::sin(0.2 * i) + (i % 7) * 0.3;
  return x;
}

// The level count is seen in the output: rule 2 without noise scaling thresholds with sqrt(2 ln N),
// and N grows with the levels. Automatic is floor(log2 n); a request is capped at log2 n rounded half up.
TEST(DenoiseSignal, LevelCounts) {
  const wvk_test::WaveletBank& w = Bank("db2");
  struct Case {
    int32_t n, requested, used;
  } cases[] = {{1024, 0, 10}, {1024, 20, 10}, {1024, -3, 10}, {100, 0, 6},
               {100, 7, 7},   {100, 8, 7},    {3, 0, 1},      {3, 5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " " << c.requested);
    const V x = Wave(c.n);
    Settings s;
    s.scaling = 0;
    s.levels = c.requested;
    const Result got = Denoise(x, w, s);
    s.levels = c.used;
    const Result expected = Denoise(x, w, s);
    ASSERT_EQ(got.code, 0);
    EXPECT_EQ(got.out, expected.out);
    if (c.used > 1) {
      s.levels = c.used - 1;
      EXPECT_NE(Denoise(x, w, s).out, expected.out);
    }
  }
  // One sample allows no level.
  EXPECT_EQ(Denoise({1.0}, w, {}).code, 12);
  EXPECT_EQ(Denoise({1.0}, w, {5}).code, 12);
}

// Rule 3 on at most 32 coefficients gives threshold 0: hard thresholding changes nothing, and the
// output is the plain decomposition and reconstruction, the input again up to rounding.
TEST(DenoiseSignal, ThresholdZeroRoundTrip) {
  for (const wvk_test::WaveletBank& w : {Bank("haar"), Bank("db2"), LeGall()}) {
    for (const int32_t mode : {0, 1, 2, 3, 5, 6}) {
      for (const int32_t phase : {0, 1}) {
        for (const int32_t n : {4, 9, 12}) {
          if (n == 4 && mode >= 5) continue;  // a level of 2 samples has no quadratic extension
          SCOPED_TRACE(::testing::Message() << w.name << " mode " << mode << " phase " << phase << " n " << n);
          const V x = Wave(n);
          Settings s;
          s.rule = 3;
          s.soft = 0;
          s.mode = mode;
          s.phase = phase;
          const Result r = Denoise(x, w, s);
          ASSERT_EQ(r.code, 0);
          const int32_t levels = wvk::FloorLog2(n);  // automatic
          const int32_t L = wvk::ExtensionLength(Size(w.fA), Size(w.fB));
          const int64_t N = wvk::CoefficientCount(n, levels, L, phase);
          ASSERT_LE(N, 32);
          V a(static_cast<std::size_t>(N)), plain(x.size());
          std::vector<int32_t> table(static_cast<std::size_t>(levels + 2));
          ASSERT_EQ(wvk::DecomposeLevels(x.data(), n, View(w).analysis, levels, mode, phase,
                                         {a.data(), Size(a), table.data(), levels + 2}, NewWorkspace{}),
                    0);
          ASSERT_EQ(wvk::ReconstructLevels({a.data(), Size(a), table.data(), levels + 2}, View(w).synthesis, phase,
                                           wvk::UnalignedSink::Of(plain.data(), n), NewWorkspace{}),
                    0);
          EXPECT_EQ(r.out, plain);
          for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(r.out[i], x[i], 1e-12) << i;
        }
      }
    }
  }
}

// A fixture of shrinkage: table [4, 4, 8, 99] over N = 16 values (approximation, detail 2 = segment
// 1, detail 1 = segment 0), and its extended form with the approximation as segment 2.
struct Shrink {
  V a = {10, -20, 30, -40, 1, -2, 3, -0.0, 0.5, -0.5, 2.5, -2.5, 3.0, -3.0, 0.0, -0.0};
  const int32_t table[4] = {4, 4, 8, 99};
  const int32_t extended[5] = {0, 4, 4, 8, 99};
  int32_t code = 0;
  V Run(int32_t S, int32_t rule, int32_t soft, int32_t scaling, bool withExtended = false) {
    V b(a.size(), -99.0);
    code = withExtended ? ShrinkLevels(S, {a.data(), 16, extended, 5}, {rule, soft, scaling}, b.data(), NewWorkspace{})
                        : ShrinkLevels(S, {a.data(), 16, table, 4}, {rule, soft, scaling}, b.data(), NewWorkspace{});
    return b;
  }
};

TEST(ShrinkLevels, RulesByCountUseTheWholeArray) {
  Shrink f;
  const V original = f.a;
  const double t = std::sqrt(2 * std::log(16.0));  // 2.3548, the same for both details
  const V b = f.Run(2, wvk::kRuleUniversal, 0, 0);
  ASSERT_EQ(f.code, 0);
  const V expected = {10, -20, 30, -40, 0, 0, 3, 0, 0, 0, 2.5, -2.5, 3.0, -3.0, 0.0, 0.0};
  EXPECT_EQ(b, expected);
  EXPECT_EQ(Bits(b[7]), 0u);  // -0 became +0
  EXPECT_EQ(f.a, original);
  // Soft, the approximation as a third segment.
  const V s = f.Run(3, wvk::kRuleUniversal, 1, 0, true);
  ASSERT_EQ(f.code, 0);
  EXPECT_DOUBLE_EQ(s[0], 10 - t);
  EXPECT_DOUBLE_EQ(s[3], -(40 - t));
  EXPECT_DOUBLE_EQ(s[6], 3 - t);
  EXPECT_DOUBLE_EQ(s[10], 2.5 - t);
  EXPECT_EQ(Bits(s[11]), Bits(-(2.5 - t)));
  EXPECT_EQ(Bits(s[9]), Bits(-0.0));
}

TEST(ShrinkLevels, NoiseScalings) {
  Shrink f;
  // Scaling 1: the finest detail's scale, median(|detail 1|) = 2.5 / 0.6745, for every segment.
  // Minimax of N = 16 is 0 whatever the scale: hard thresholding changes only -0.
  V b = f.Run(2, wvk::kRuleMinimax, 0, 1);
  ASSERT_EQ(f.code, 0);
  EXPECT_EQ(V(b.begin() + 4, b.end()), V(f.a.begin() + 4, f.a.end()));
  // Universal times 2.5 / 0.6745 is 8.73: every detail value goes.
  b = f.Run(2, wvk::kRuleUniversal, 0, 1);
  for (std::size_t i = 4; i < 16; ++i) EXPECT_EQ(Bits(b[i]), 0u) << i;
  // Scaling 2: segment 1 has median(|1, -2, 3, -0|) = 1.5.
  b = f.Run(2, wvk::kRuleUniversal, 1, 2);
  ASSERT_EQ(f.code, 0);
  const double t1 = std::sqrt(2 * std::log(16.0)) * (1.5 / 0.6745);
  EXPECT_DOUBLE_EQ(b[6], std::max(3 - t1, 0.0));
  // The approximation as segment 2 with its own scale, median(10, 20, 30, 40) = 25.
  b = f.Run(3, wvk::kRuleUniversal, 1, 2, true);
  EXPECT_EQ(Bits(b[3]), Bits(-0.0));  // 40 < 2.3548 * 25 / 0.6745
  EXPECT_EQ(Bits(b[2]), 0u);
  for (const int32_t scaling : {3, -1}) {
    f.Run(2, wvk::kRuleUniversal, 1, scaling);
    EXPECT_EQ(f.code, -20061) << scaling;
  }
}

// Rules 0 and 1 skip a segment whose noise scale is below 2^-26 times its largest (signed) value.
TEST(ShrinkLevels, NegligibleNoiseScale) {
  Shrink f;
  f.a[10] = 67108865.0;  // 2^26 + 1 in detail 1: sigma 1 < 2^-26 * max
  for (const int32_t soft : {0, 1}) {
    const V b = f.Run(2, wvk::kRuleSure, soft, 0);
    ASSERT_EQ(f.code, 0);
    EXPECT_EQ(V(b.begin() + 8, b.end()), V(f.a.begin() + 8, f.a.end()));
    EXPECT_EQ(Bits(b[15]), 0u);  // -0 became +0
  }
  // The same magnitude negative is not the largest value: the rule runs.
  f.a[10] = -67108865.0;
  EXPECT_NE(f.Run(2, wvk::kRuleSure, 0, 0)[15], 7.0);
  EXPECT_EQ(f.code, 0);
  // A rule out of range is reported only when it is evaluated.
  f.a[10] = 67108865.0;
  f.a[6] = 67108865.0;
  f.Run(2, 7, 1, 0);
  EXPECT_EQ(f.code, 0);
  f.a[6] = 3.0;
  f.Run(2, 7, 1, 0);
  EXPECT_EQ(f.code, -20061);
  f.Run(2, -1, 1, 0);
  EXPECT_EQ(f.code, -20061);
}

// A segment of zeros and negative values has noise scale 0 and largest value 0: SURE of the scaled
// values (0/0 among them) would be NaN, so it thresholds with 0 instead; the heuristic rule gives the
// universal threshold times 0, also 0 (finite in, finite out).
TEST(ShrinkLevels, ZeroNoiseScale) {
  Shrink f;
  for (std::size_t i = 8; i < 16; ++i) f.a[i] = i == 9 ? -4.0 : 0.0;
  for (const int32_t rule : {wvk::kRuleSure, wvk::kRuleHeuristicSure}) {
    const V b = f.Run(2, rule, 1, 2);
    ASSERT_EQ(f.code, 0);
    EXPECT_EQ(b[9], -4.0);
    for (std::size_t i = 4; i < 16; ++i) EXPECT_TRUE(std::isfinite(b[i])) << i;
  }
}

TEST(ShrinkLevels, Codes) {
  Shrink f;
  const int32_t empty[4] = {4, 4, 0, 99};
  V b(16);
  EXPECT_EQ(ShrinkLevels(2, {f.a.data(), 16, empty, 4}, {wvk::kRuleUniversal, 1, 0}, b.data(), NewWorkspace{}), -20003);
  EXPECT_EQ(ShrinkLevels(3, {f.a.data(), 16, f.table, 4}, {wvk::kRuleUniversal, 1, 0}, b.data(), NewWorkspace{}),
            -20061);
  EXPECT_EQ(ShrinkLevels(2, {f.a.data(), 15, f.table, 4}, {wvk::kRuleUniversal, 1, 0}, b.data(), NewWorkspace{}), 1);
  for (const int32_t rule : {0, 1, 2}) {
    SCOPED_TRACE(rule);
    wvk::test::ExpectEveryAllocationFailureReported([&] { return f.Run(3, rule, 1, 2, true), f.code; });
  }
}

// Approximation treatments: 2 zeroes the approximation, 1 thresholds it; other values are -20061 after
// the decomposition (a mode it cannot serve comes first).
TEST(DenoiseSignal, ApproximationTreatments) {
  const wvk_test::WaveletBank& w = Bank("db2");
  const V x = Wave(64);
  Settings s;
  s.approximation = 2;
  const Result zeroed = Denoise(x, w, s);
  ASSERT_EQ(zeroed.code, 0);
  double mean = 0;
  for (const double v : zeroed.out) mean += v / 64;
  EXPECT_LT(std::fabs(mean), 0.5);  // the signal's mean of ~0.9 went with the approximation
  s.approximation = 1;
  EXPECT_EQ(Denoise(x, w, s).code, 0);
  EXPECT_NE(Denoise(x, w, s).out, zeroed.out);
  s.approximation = 3;
  const Result bad = Denoise(x, w, s);
  EXPECT_EQ(bad.code, -20061);
  EXPECT_EQ(bad.out, V(64, -77.0));  // nothing written
  s.mode = 7;
  EXPECT_EQ(Denoise(x, w, s).code, 4);
  s = Settings{};
  s.phase = -1;
  EXPECT_EQ(Denoise(x, w, s).code, 16);
}

// NaN samples: with hard thresholding and a rule of the count alone the NaN reaches only the outputs
// within the filters' reach; SURE gives a NaN threshold for the segments it touches, which soft
// thresholding turns into NaN coefficients.
TEST(DenoiseSignal, NaNSamples) {
  const wvk_test::WaveletBank& w = Bank("haar");
  V x = Wave(64);
  x[20] = kNaN;
  Settings s;
  s.rule = 2;
  s.soft = 0;
  s.scaling = 0;
  s.levels = 2;
  const Result r = Denoise(x, w, s);
  ASSERT_EQ(r.code, 0);
  for (int32_t i = 0; i < 64; ++i) EXPECT_EQ(std::isnan(r.out[i]), i >= 20 && i < 24) << i;
  s.rule = 0;
  s.soft = 1;
  const Result sure = Denoise(x, w, s);
  ASSERT_EQ(sure.code, 0);
  EXPECT_TRUE(std::isnan(sure.out[0]));  // every detail of both levels became NaN
  const Result all = Denoise(V(16, kNaN), w, Settings{});
  ASSERT_EQ(all.code, 0);
  for (const double v : all.out) EXPECT_TRUE(std::isnan(v));
}

// Real denoising: the classic signals at a standard deviation of 7 plus Gaussian noise of sigma 1
// come out with a mean squared error below half the noise variance, for every rule, scaling and
// thresholding, over 4 levels (the universal threshold with soft thresholding and per-level scales is
// the weakest, 0.47 on Bumps and Blocks).
TEST(DenoiseSignal, ClassicSignals) {
  const int32_t n = 4096;
  const wvk_test::WaveletBank& w = Bank("db4");
  const Classic signals[] = {Classic::kDoppler, Classic::kBlocks, Classic::kBumps, Classic::kHeaviSine};
  uint64_t seed = 1;
  for (const Classic which : signals) {
    const V clean = ClassicSignal(which, n), noise = Noise(n, 1.0, seed++);
    V x(clean.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = clean[i] + noise[i];
    for (int32_t rule = 0; rule < 4; ++rule) {
      for (int32_t scaling = 0; scaling < 3; ++scaling) {
        for (const int32_t soft : {1, 0}) {
          SCOPED_TRACE(::testing::Message() << "signal " << static_cast<int>(which) << " rule " << rule << " scaling "
                                            << scaling << " soft " << soft);
          Settings s;
          s.levels = 4;
          s.rule = rule;
          s.scaling = scaling;
          s.soft = soft;
          const Result r = Denoise(x, w, s);
          ASSERT_EQ(r.code, 0);
          double mse = 0;
          for (std::size_t i = 0; i < x.size(); ++i) mse += (r.out[i] - clean[i]) * (r.out[i] - clean[i]) / n;
          EXPECT_LT(mse, 0.5);
        }
      }
    }
  }
}

// The noise estimate of the finest detail is within 10% of sigma for 2^14 samples.
TEST(EstimateNoise, FinestDetailOfANoisySignal) {
  const int32_t n = 1 << 14;
  const wvk_test::WaveletBank& w = Bank("db4");
  for (const double sigma : {0.5, 1.0, 3.0}) {
    const V clean = ClassicSignal(Classic::kHeaviSine, n), noise = Noise(n, sigma, 40);
    V x(clean.size());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = clean[i] + noise[i];
    const int32_t levels = 4, L = 7;
    V a(static_cast<std::size_t>(wvk::CoefficientCount(n, levels, L, 1)));
    std::vector<int32_t> table(levels + 2);
    ASSERT_EQ(wvk::DecomposeLevels(x.data(), n, View(w).analysis, levels, 1, 1,
                                   {a.data(), Size(a), table.data(), levels + 2}, NewWorkspace{}),
              0);
    const int32_t finest = 0;
    double estimate = 0;
    ASSERT_EQ(wvk::EstimateNoise({a.data(), Size(a), table.data(), levels + 2}, &finest, 1, &estimate, nullptr,
                                 NewWorkspace{}),
              0);
    EXPECT_NEAR(estimate, sigma, 0.1 * sigma);
  }
}

// The PyWavelets pipeline (wavedec, the rule in NumPy, pywt.threshold, waverec) on one noisy signal,
// db4, 4 levels: phase 1 with the same filters, modes 0 'zero', 1 'symmetric', 2 'periodic',
// 5 'smooth' (see make_pywt_golden.py for the mapping).
TEST(DenoiseSignal, MatchesPyWavelets) {
  const V x(std::begin(kGoldenSignal), std::end(kGoldenSignal));
  const wvk_test::WaveletBank w{"pywt db4", V(std::begin(kGoldenDecLo), std::end(kGoldenDecLo)),
                                V(std::begin(kGoldenDecHi), std::end(kGoldenDecHi)),
                                V(std::begin(kGoldenRecLo), std::end(kGoldenRecLo)),
                                V(std::begin(kGoldenRecHi), std::end(kGoldenRecHi))};
  for (const GoldenCase& c : kGoldenCases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " rule " << c.rule << " soft " << c.soft << " scaling "
                                      << c.scaling << " approximation " << c.approximation);
    Settings s;
    s.levels = kGoldenLevels;
    s.rule = c.rule;
    s.soft = c.soft;
    s.scaling = c.scaling;
    s.mode = c.mode;
    s.phase = 1;
    s.approximation = c.approximation;
    const Result r = Denoise(x, w, s);
    ASSERT_EQ(r.code, 0);
    for (int i = 0; i < kGoldenN; ++i) ASSERT_NEAR(r.out[i], c.out[i], 1e-12) << i;
  }
}

TEST(DenoiseSignal, AllocationFailures) {
  const wvk_test::WaveletBank& w = Bank("db2");
  const V x = Wave(200);
  for (const int32_t rule : {0, 1, 2}) {
    for (const int32_t scaling : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << rule << " " << scaling);
      Settings s;
      s.rule = rule;
      s.scaling = scaling;
      s.approximation = 1;
      EXPECT_GT(wvk::test::ExpectEveryAllocationFailureReported([&] { return Denoise(x, w, s).code; }), 10);
    }
  }
}

}  // namespace

namespace {

// A long signal is decomposed from chunks read where it lies: the output is the bits of the steps run
// one after another (decomposition of an aligned signal, shrinkage, zeroing, reconstruction).
TEST(DenoiseSignal, LongSignalsGiveTheBitsOfTheStepsOneAfterAnother) {
  struct Case {
    int32_t n;
    Settings s;
  } cases[] = {
      {65536, {4, wvk::kRuleSure, 1, wvk::kScalingPerLevel, 1, 1, 0}},
      {70001, {5, wvk::kRuleHeuristicSure, 0, wvk::kScalingPerLevel, 0, 0, 1}},
      {70001, {3, wvk::kRuleUniversal, 1, wvk::kScalingFinest, 2, 1, 2}},
      {65537, {6, wvk::kRuleMinimax, 0, wvk::kScalingNone, 1, 0, 1}},
      {66000, {2, wvk::kRuleUniversal, 1, wvk::kScalingPerLevel, 5, 1, 0}},
      {66000, {1, wvk::kRuleSure, 0, wvk::kScalingFinest, 1, 0, 0}},
  };
  const wvk_test::WaveletBank& w = Bank("db4");
  const wvk::FilterBankView bank = View(w);
  for (const Case& c : cases) {
    const Settings& s = c.s;
    SCOPED_TRACE(::testing::Message() << c.n << " levels " << s.levels << " rule " << s.rule << " mode " << s.mode);
    V x = Noise(c.n, 0.5, 7);
    for (int32_t i = 0; i < c.n; ++i) x[static_cast<std::size_t>(i)] += (i / 5000) % 3;
    const Result r = Denoise(x, w, s);
    ASSERT_EQ(r.code, 0);
    const int32_t L = wvk::ExtensionLength(bank.analysis);
    const auto N = static_cast<int32_t>(wvk::CoefficientCount(c.n, s.levels, L, s.phase));
    V a(static_cast<std::size_t>(N));
    std::vector<int32_t> extended(static_cast<std::size_t>(s.levels) + 3, 0);
    int32_t* table = extended.data() + 1;
    ASSERT_EQ(DecomposeLevels(x.data(), c.n, bank.analysis, s.levels, s.mode, s.phase,
                              {a.data(), N, table, s.levels + 2}, NewWorkspace{}),
              0);
    ASSERT_EQ(s.approximation == wvk::kApproximationThresholded
                  ? ShrinkLevels(s.levels + 1, {a.data(), N, extended.data(), s.levels + 3},
                                 {s.rule, s.soft, s.scaling}, a.data(), NewWorkspace{})
                  : ShrinkLevels(s.levels, {a.data(), N, table, s.levels + 2}, {s.rule, s.soft, s.scaling}, a.data(),
                                 NewWorkspace{}),
              0);
    if (s.approximation == wvk::kApproximationZeroed) std::fill(a.begin(), a.begin() + table[0], 0.0);
    V expected(x.size());
    ASSERT_EQ(wvk::ReconstructLevels({a.data(), N, table, s.levels + 2}, bank.synthesis, s.phase,
                                     wvk::UnalignedSink::Of(expected.data(), c.n), NewWorkspace{}),
              0);
    ASSERT_EQ(std::memcmp(r.out.data(), expected.data(), 8 * x.size()), 0);
  }
}

}  // namespace
