// Threshold rules, thresholding and the SURE sorts behind them (denoise/threshold.h, sure.h).
#include "denoise/threshold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "core/scratch.h"
#include "denoise/denoise_testing.h"
#include "denoise/median.h"
#include "numeric/arrays.h"
#include "kernels/kernels.h"

namespace wvk {
namespace {

using V = std::vector<double>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

int32_t Size(const V& v) { return static_cast<int32_t>(v.size()); }

double Threshold(const V& x, int32_t rule) {
  double t = -99.0;
  EXPECT_EQ(SelectThreshold(x.data(), Size(x), rule, &t), 0);
  return t;
}

// n values: a at index 0, the rest 0 (energy a^2).
V Spike(int32_t n, double a) {
  V x(static_cast<std::size_t>(n), 0.0);
  x[0] = a;
  return x;
}

struct RuleCase {
  const char* what;
  V x;
  int32_t rule;
  double expected;
};

TEST(SelectThreshold, WorkedValues) {
  const RuleCase cases[] = {
      {"minimax n = 32", V(32, 1.0), kRuleMinimax, 0.0},
      {"minimax n = 33", V(33, 1.0), kRuleMinimax, 0.3936 + 0.1829 * (std::log10(33.0) / std::log10(2.0))},
      {"minimax n = 64", V(64, 1.0), kRuleMinimax, 0.3936 + 0.1829 * 6},
      {"universal n = 1", {5.0}, kRuleUniversal, 0.0},
      {"universal n = 1024", V(1024, 0.5), kRuleUniversal, std::sqrt(2 * std::log(1024.0))},
      // s = [0.01, 0.25, 9]: risks [0.3433, -0.1633, 2.0867], the second the smallest.
      {"SURE of [0.5, -3, 0.1]", {0.5, -3, 0.1}, kRuleSure, 0.5},
      // s = [0, 1, 9]: risks [1/3, 1/3, 7/3] tie at the first two; the first wins.
      {"SURE tie keeps the first", {3, 1, 0}, kRuleSure, 0.0},
      // An infinite value's own risk is NaN (0 times infinity) and is skipped.
      {"SURE with an infinity", {kInf, 0.5, -3, 0.1}, kRuleSure, 0.5},
      {"SURE of one value", {-2.0}, kRuleSure, 2.0},
      // n = 8: gamma = 3^1.5 / sqrt(8) = 1.8371; eta = a^2 / 8 - 1.
      {"heuristic n = 8, eta 1.80 < gamma", Spike(8, std::sqrt(8 * 2.80)), kRuleHeuristicSure,
       std::sqrt(2 * std::log(8.0))},
      {"heuristic n = 8, eta 1.87 > gamma", Spike(8, std::sqrt(8 * 2.87)), kRuleHeuristicSure, 0.0},
      // n = 15: floor(log2 15) = 3 gives gamma = 1.3416, the real logarithm would give 1.9937. eta = 1.409
      // takes the smaller of SURE (0.1) and universal (2.3272).
      {"heuristic n = 15 uses floor(log2 n)",
       [] {
         V x(15, 0.1);
         x[7] = 6.0;
         return x;
       }(),
       kRuleHeuristicSure, 0.1},
      // n = 16: gamma = 4^1.5 / 4 = 2 exactly, eta = 48 / 16 - 1 = 2: equal takes the smaller-of branch.
      {"heuristic gamma == eta",
       [] {
         V x(16, 0.0);
         x[2] = x[5] = x[11] = 4.0;
         return x;
       }(),
       kRuleHeuristicSure, 0.0},
      {"heuristic SURE above universal", V(16, 3.0), kRuleHeuristicSure, std::sqrt(2 * std::log(16.0))},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(Threshold(c.x, c.rule), c.expected);
  }
  // SURE of [0.5, -3, 0.1] is exactly sqrt(0.25).
  EXPECT_EQ(Threshold({0.5, -3, 0.1}, kRuleSure), 0.5);
}

// The risk of SURE written out term by term, as the running sum, the ramps and MaxMin form it.
double ReferenceSure(V x) {
  const int32_t n = Size(x);
  V s(x.size()), c(x.size()), u(x.size()), v(x.size()), risk(x.size());
  for (double& e : x) e = std::fabs(e);
  SortValues(x.data(), n, 0, s.data());
  for (double& e : s) e = e * e;
  RunningSum(s.data(), n, c.data());
  Ramp(n, n - 1.0, 0.0, 0, u.data(), 0);
  Ramp(n, 1.0, n, 0, v.data(), 0);
  for (int32_t j = 0; j < n; ++j) risk[j] = ((n - 2 * v[j]) + (u[j] * s[j] + c[j])) / n;
  int32_t at = -1;
  double lowest;
  MaxMin(risk.data(), n, nullptr, nullptr, &lowest, &at);
  return std::sqrt(s[static_cast<std::size_t>(at)]);
}

// Large random inputs (above the radix sort's comparison-sort cutoff, with repeated values and zeros)
// give the bits of the reference.
TEST(SelectThreshold, SureMatchesTheReferenceComputation) {
  std::mt19937_64 rng(11);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (const int32_t n : {1, 2, 7, 511, 512, 3000, 20000}) {
    V x(static_cast<std::size_t>(n));
    for (double& e : x) e = noise(rng) * (rng() % 4 == 0 ? 5.0 : 1.0);
    for (std::size_t i = 0; i < x.size(); i += 17) x[i] = std::round(x[i]);
    SCOPED_TRACE(n);
    EXPECT_EQ(std::bit_cast<uint64_t>(Threshold(x, kRuleSure)), std::bit_cast<uint64_t>(ReferenceSure(x)));
  }
}

// The magnitudes sorted bucket by bucket (rules 0 and 1 with buckets, from 4096 values and a positive
// finite scale) give the bits of the scaled squares' full sort: noise at several scales, many ties,
// keys that share their high bits, infinities, NaN, and data that take either heuristic branch.
TEST(SelectThreshold, BucketedSortGivesTheSameThreshold) {
  std::mt19937_64 rng(17);
  std::normal_distribution<double> noise(0.0, 1.0);
  struct Case {
    const char* what;
    int32_t n;
    double sigma;
    std::function<double(int32_t)> value;
  } cases[] = {
      {"noise", 4096, 1.0, [&](int32_t) { return noise(rng); }},
      {"noise and spikes", 40001, 0.37, [&](int32_t i) { return noise(rng) * (i % 97 == 0 ? 40.0 : 1.0); }},
      {"ties", 5000, 2.0, [&](int32_t) { return static_cast<double>(static_cast<int64_t>(rng() % 21) - 10); }},
      {"shared high bits", 70000, 1.0, [&](int32_t) { return 1.0 + static_cast<double>(rng() % 300000) * 0x1p-52; }},
      {"wide range", 9000, 1e-3, [&](int32_t) { return noise(rng) * std::exp(noise(rng) * 20); }},
      {"zeros and an infinity", 4500, 1.0,
       [&](int32_t i) { return i == 7 ? kInf : (i % 3 == 0 ? 0.0 : noise(rng) * 0x1p-1000); }},
      {"a NaN", 6000, 1.0, [&](int32_t i) { return i == 4321 ? kNaN : noise(rng); }},
      // Sorted: 2048 zeros, 2^-5, then 10s: the risks at ranks 2047 and 2048 (the first of the next
      // chunk of risks) are both 0, the smallest; the first of them wins.
      {"risks tie across chunks", 4096, 1.0,
       [](int32_t i) {
         const int32_t j = (i * 1237) % 4096;
         return j < 2048 ? 0.0 : (j == 2048 ? 0x1p-5 : (i % 2 ? 10.0 : -10.0));
       }},
  };
  std::vector<uint32_t> buckets(kMedianBuckets);
  for (const Case& c : cases) {
    V x(static_cast<std::size_t>(c.n));
    for (int32_t i = 0; i < c.n; ++i) x[static_cast<std::size_t>(i)] = c.value(i);
    V work(2 * x.size());
    for (const int32_t rule : {kRuleSure, kRuleHeuristicSure}) {
      double plain = -1.0;
      ASSERT_EQ(SelectScaledThreshold(x.data(), c.n, c.sigma, rule, work.data(), nullptr, &plain), 0);
      // With the vector kernels of every set the processor has.
      for (const kernels::Isa isa : kernels::kEveryIsa) {
        if (!kernels::testing::ForceIsa(isa)) continue;
        SCOPED_TRACE(::testing::Message() << c.what << " rule " << rule << " set " << static_cast<int>(isa));
        double bucketed = -2.0;
        ASSERT_EQ(SelectScaledThreshold(x.data(), c.n, c.sigma, rule, work.data(), buckets.data(), &bucketed), 0);
        EXPECT_EQ(std::bit_cast<uint64_t>(bucketed), std::bit_cast<uint64_t>(plain)) << plain;
      }
      kernels::testing::ResetIsa();
    }
  }
}

// The chosen result for NaN: SURE has no risk that is a number and gives NaN; the heuristic rule's
// comparisons with NaN are false, so it takes the universal threshold. Rules 2 and 3 see only n.
TEST(SelectThreshold, NaNValues) {
  const V partly = {1.0, kNaN, -2.0, 0.5}, all = {kNaN, kNaN};
  EXPECT_TRUE(std::isnan(Threshold(partly, kRuleSure)));
  EXPECT_TRUE(std::isnan(Threshold(all, kRuleSure)));
  EXPECT_TRUE(std::isnan(Threshold({kInf}, kRuleSure)));  // its only risk is NaN
  EXPECT_EQ(Threshold(partly, kRuleHeuristicSure), std::sqrt(2 * std::log(4.0)));
  EXPECT_EQ(Threshold(all, kRuleHeuristicSure), std::sqrt(2 * std::log(2.0)));
  EXPECT_EQ(Threshold(partly, kRuleUniversal), std::sqrt(2 * std::log(4.0)));
  EXPECT_EQ(Threshold(all, kRuleMinimax), 0.0);
  // Values divided by a zero scale are infinite, not NaN: every risk but the last is infinite.
  const V x = {1.0, -2.0, 3.0};
  V work(6);
  double t = 0;
  ASSERT_EQ(SelectScaledThreshold(x.data(), 3, 0.0, kRuleSure, work.data(), nullptr, &t), 0);
  EXPECT_EQ(t, kInf);
}

TEST(SelectThreshold, Codes) {
  const V x = {1, 2, 3};
  for (const int32_t rule : {4, -1, 65536, std::numeric_limits<int32_t>::min()}) {
    double t = -99.0;
    EXPECT_EQ(SelectThreshold(x.data(), 3, rule, &t), -20061) << rule;
    EXPECT_EQ(t, -99.0);
  }
  double t = -99.0;
  EXPECT_EQ(SelectThreshold(x.data(), 0, kRuleUniversal, &t), -20003);
  EXPECT_EQ(SelectThreshold(x.data(), 0, 7, &t), -20061);
  for (const int32_t rule : {kRuleSure, kRuleHeuristicSure}) {
    wvk::testing::FailAllocationAt(1);
    EXPECT_EQ(SelectThreshold(x.data(), 3, rule, &t), -20001);
    wvk::testing::FailAllocationAt(0);
  }
  EXPECT_EQ(t, -99.0);
}

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

TEST(ApplyThreshold, SignedZeros) {
  const V x = {-3, -0.5, 0.0, -0.0, 0.5, 3, -1, 1};
  struct Case {
    int32_t soft;
    V expected;
  } cases[] = {
      {1, {-2, -0.0, 0.0, 0.0, 0.0, 2, -0.0, 0.0}}, {0, {-3, 0.0, 0.0, 0.0, 0.0, 3, 0.0, 0.0}},  // |x| = t becomes +0
  };
  for (const Case& c : cases) {
    V out(x.size(), 9.0);
    ASSERT_EQ(ApplyThreshold(x.data(), Size(x), 1.0, c.soft, out.data()), 0);
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(Bits(out[i]), Bits(c.expected[i])) << c.soft << " " << i;
  }
}

TEST(ApplyThreshold, NaNAndInfinities) {
  const V x = {kNaN, -2.0, 0.0, -0.0, 5.0, kInf, -kInf};
  V out(x.size());
  // Hard keeps NaN values, and with a NaN threshold every value.
  ASSERT_EQ(ApplyThreshold(x.data(), Size(x), 1.0, 0, out.data()), 0);
  EXPECT_TRUE(std::isnan(out[0]));
  EXPECT_EQ(out[1], -2.0);
  EXPECT_EQ(out[5], kInf);
  ASSERT_EQ(ApplyThreshold(x.data(), Size(x), kNaN, 0, out.data()), 0);
  for (std::size_t i = 1; i < x.size(); ++i) EXPECT_EQ(Bits(out[i]), Bits(x[i])) << i;
  // Soft with a NaN threshold: every nonzero value NaN, zeros +0.
  ASSERT_EQ(ApplyThreshold(x.data(), Size(x), kNaN, 1, out.data()), 0);
  for (const std::size_t i : {0, 1, 4, 5, 6}) EXPECT_TRUE(std::isnan(out[i])) << i;
  EXPECT_EQ(Bits(out[2]), 0u);
  EXPECT_EQ(Bits(out[3]), 0u);
  // Soft: infinities stay infinite; an infinite threshold zeroes every finite value (max(|x| - t, 0)).
  ASSERT_EQ(ApplyThreshold(x.data(), Size(x), 1.0, 1, out.data()), 0);
  EXPECT_EQ(out[5], kInf);
  EXPECT_EQ(out[6], -kInf);
  ASSERT_EQ(ApplyThreshold(x.data(), Size(x), kInf, 1, out.data()), 0);
  EXPECT_EQ(Bits(out[1]), Bits(-0.0));
  EXPECT_EQ(Bits(out[4]), 0u);
  // The largest values shrink without overflow.
  const double big = std::numeric_limits<double>::max();
  const V huge = {big, -big};
  V y(2);
  ASSERT_EQ(ApplyThreshold(huge.data(), 2, 0.0, 1, y.data()), 0);
  EXPECT_EQ(y, huge);
  // In place, and the count check.
  V z = {-3, 3};
  ASSERT_EQ(ApplyThreshold(z.data(), 2, 1.0, 1, z.data()), 0);
  EXPECT_EQ(z, (V{-2, 2}));
  EXPECT_EQ(ApplyThreshold(z.data(), 0, 1.0, 1, z.data()), -20003);
}

}  // namespace
}  // namespace wvk
