// Scaling function and mother wavelet of a filter pair: closed forms, the layout of unequal filters,
// Daubechies filters against PyWavelets, the level limits and every failure path of the export.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/scratch.h"
#include "dxrt/dxrt.h"
#include "scaling/daubechies_golden.h"
#include "scaling/motherwavelet.h"
#include "support/host_arrays.h"
#include "wvk/wvk.h"

namespace {

using Values = std::vector<double>;

using Array = wvk::test::Array1D;

struct Result {
  int32_t code;
  Values phi, psi;
  double step;
};

// Runs the export with outputs that already hold values, so that emptying shows.
Result Scaling(const Values& h, const Values& g, int32_t level) {
  Array lo(h), hi(g), phi({1, 2, 3}), psi({4, 5});
  FilterPair pair{lo.handle, hi.handle};
  double step = 7.0;
  const int32_t code = WvkMotherWavScalingH(&pair, level, phi.handle, psi.handle, &step);
  return {code, phi.values(), psi.values(), step};
}

void ExpectNear(const Values& actual, const Values& expected, double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "at " << i;
}

const double kR = std::sqrt(0.5);
const Values kHaarLow{kR, kR}, kHaarHigh{kR, -kR};
const Values kDb2Low{0.48296291314453416, 0.8365163037378079, 0.2241438680420134, -0.12940952255126037};
const Values kDb2High{-0.12940952255126037, -0.2241438680420134, 0.8365163037378079, -0.48296291314453416};

TEST(MotherWavelet, Haar) {
  struct Case {
    int32_t level;
    double step;
    Values phi, psi;
  };
  const Case cases[] = {
      {1, 0.5, {0.5, 0.5}, {0.5, -0.5}},
      {3, 0.125, Values(8, 0.5), {0.5, 0.5, 0.5, 0.5, -0.5, -0.5, -0.5, -0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const Result r = Scaling(kHaarLow, kHaarHigh, c.level);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.step, c.step);
    ExpectNear(r.phi, c.phi, 1e-15);
    ExpectNear(r.psi, c.psi, 1e-15);
  }
}

TEST(MotherWavelet, OneTapFiltersGiveEmptyFunctions) {
  for (const int32_t level : {1, 4, 30}) {
    SCOPED_TRACE(level);
    const Result r = Scaling({2.0}, {-1.0}, level);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.phi.empty());
    EXPECT_TRUE(r.psi.empty());
    EXPECT_EQ(r.step, std::ldexp(1.0, -level));
  }
}

// With J = 1 the starting values are h0, h1, h2 at t = 0, 1, 2: phi is the first six values of their
// convolution with h (times (1/sqrt2) sqrt2 = 1 exactly), psi sqrt2 times those of g with phi0, phi2,
// phi4. Both sums run in increasing tap order from 0, as the refinement forms them: equal bits.
TEST(MotherWavelet, FourTapsOneLevelClosedForm) {
  const Values& h = kDb2Low;
  const Values& g = kDb2High;
  Values phi(6, 0.0), psi(6, 0.0);
  for (int m = 0; m < 6; ++m)
    for (int k = 0; k < 4; ++k)
      if (m - k >= 0 && m - k < 3) phi[static_cast<std::size_t>(m)] += h[k] * h[static_cast<std::size_t>(m - k)];
  const Values even{phi[0], phi[2], phi[4]};
  for (int m = 0; m < 6; ++m) {
    for (int k = 0; k < 4; ++k)
      if (m - k >= 0 && m - k < 3) psi[static_cast<std::size_t>(m)] += g[k] * even[static_cast<std::size_t>(m - k)];
    psi[static_cast<std::size_t>(m)] *= std::sqrt(2.0);
  }
  const Result r = Scaling(h, g, 1);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.step, 0.5);
  EXPECT_EQ(r.phi, phi);
  EXPECT_EQ(r.psi, psi);
}

// The running factor starts at 1/sqrt2 and gains sqrt2 per pass: 1 for J = 1, sqrt2 for J = 2, exactly.
TEST(MotherWavelet, ScalingFactorOfTheFirstLevels) {
  const double h0 = kHaarLow[0], h1 = kHaarLow[1];
  const Result one = Scaling(kHaarLow, kHaarHigh, 1), two = Scaling(kHaarLow, kHaarHigh, 2);
  ASSERT_EQ(one.code, 0);
  ASSERT_EQ(two.code, 0);
  EXPECT_EQ(one.phi, (Values{h0 * h0, h1 * h0}));
  const double r2 = std::sqrt(2.0);
  EXPECT_EQ(two.phi,
            (Values{r2 * (h0 * (h0 * h0)), r2 * (h0 * (h1 * h0)), r2 * (h1 * (h0 * h0)), r2 * (h1 * (h1 * h0))}));
}

// A shorter filter is laid out centred in n taps: the result equals that of the filter padded by hand.
TEST(MotherWavelet, UnequalLengthsCentreTheShorterFilter) {
  struct Case {
    const char* name;
    Values h, g, hPadded, gPadded;
  };
  const Case cases[] = {
      {"lowpass 4, highpass 2", kDb2Low, {0.6, -0.6}, kDb2Low, {0, 0.6, -0.6, 0}},
      {"lowpass 2, highpass 4", kHaarLow, kDb2High, {0, kR, kR, 0}, kDb2High},
      {"lowpass 5, highpass 2", {0.1, 0.4, 0.5, 0.3, 0.1}, {1, -1}, {0.1, 0.4, 0.5, 0.3, 0.1}, {0, 1, -1, 0, 0}},
      {"lowpass 4, highpass 1", kDb2Low, {3}, kDb2Low, {0, 3, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int32_t level : {1, 3}) {
      const Result r = Scaling(c.h, c.g, level), padded = Scaling(c.hPadded, c.gPadded, level);
      ASSERT_EQ(r.code, 0);
      ASSERT_EQ(padded.code, 0);
      const std::size_t c0 = (c.hPadded.size() - 1) << level;
      EXPECT_EQ(r.phi.size(), c0);
      EXPECT_EQ(r.psi.size(), c0);
      EXPECT_EQ(r.phi, padded.phi);
      EXPECT_EQ(r.psi, padded.psi);
    }
  }
}

// PyWavelets' wavefun(J) samples phi and psi on the same grid t = m / 2^J (its arrays have one more
// point, the end t = n - 1, where both are 0). Its cascade starts from a unit impulse and keeps
// sum_k phi(k) = 1. Ours starts from the taps h_0 .. h_{n-2} times 1/sqrt2 and the refinement keeps
// their sum, so ours tends to s * phi with s = 1 - h_{n-1} / sqrt2, psi likewise; the two cascades
// approach the limit in different ways, hence the loose tolerance (widest for the least smooth db2).
TEST(MotherWavelet, DaubechiesAgreeWithPyWavelets) {
  for (const golden::Wavelet& w : golden::Daubechies()) {
    SCOPED_TRACE(w.name);
    const Result r = Scaling(w.lowpass, w.highpass, golden::kLevel);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.step, std::ldexp(1.0, -golden::kLevel));
    const std::size_t c = (w.lowpass.size() - 1) << golden::kLevel;
    ASSERT_EQ(r.phi.size(), c);
    ASSERT_EQ(r.psi.size(), c);
    ASSERT_EQ(w.phi.size(), c / golden::kStride);
    const double s = 1.0 - w.lowpass.back() / std::sqrt(2.0);
    const double tolerance = std::strcmp(w.name, "db2") == 0 ? 0.03 : 0.005;
    Values phi, psi;
    for (std::size_t i = 0; i < w.phi.size(); ++i) {
      phi.push_back(r.phi[i * golden::kStride] / s);
      psi.push_back(r.psi[i * golden::kStride] / s);
    }
    ExpectNear(phi, w.phi, tolerance);
    ExpectNear(psi, w.psi, tolerance);
  }
}

TEST(MotherWavelet, ChecksInOrderEmptyOutputsAndZeroStep) {
  struct Case {
    const char* name;
    Values h, g;
    int32_t level, code;
  };
  const Case cases[] = {
      {"level 0", kHaarLow, kHaarHigh, 0, -42217},
      {"level -1", kHaarLow, kHaarHigh, -1, -42217},
      {"level INT32_MIN", kHaarLow, kHaarHigh, INT32_MIN, -42217},
      {"empty highpass before bad level", kHaarLow, {}, 0, -42218},
      {"empty lowpass before bad level", {}, kHaarHigh, -5, -42218},
      {"both empty", {}, {}, 1, -42218},
      {"level 31 of two taps", kHaarLow, kHaarHigh, 31, -42217},
      {"level 31 of one tap", {1}, {1}, 31, -42217},
      {"level 30 of three taps", {1, 1, 1}, {1}, 30, -42217},
      {"level INT32_MAX", kHaarLow, kHaarHigh, INT32_MAX, -42217},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Scaling(c.h, c.g, c.level);
    EXPECT_EQ(r.code, c.code);
    EXPECT_TRUE(r.phi.empty());
    EXPECT_TRUE(r.psi.empty());
    EXPECT_EQ(r.step, 0.0);
  }
}

TEST(MotherWavelet, NullPointers) {
  Array phi({1}), psi({1});
  double step = 7.0;
  EXPECT_EQ(WvkMotherWavScalingH(nullptr, 1, phi.handle, psi.handle, &step), -42218);
  EXPECT_EQ(step, 0.0);
  EXPECT_EQ(phi.size(), 0);
  EXPECT_EQ(psi.size(), 0);

  Array lo(kHaarLow), hi(kHaarHigh);
  FilterPair pair{lo.handle, hi.handle};
  EXPECT_EQ(WvkMotherWavScalingH(&pair, 2, phi.handle, psi.handle, nullptr), 0);
  ExpectNear(phi.values(), Values(4, 0.5), 1e-15);
  EXPECT_EQ(WvkMotherWavScalingH(&pair, 0, phi.handle, psi.handle, nullptr), -42217);
  EXPECT_EQ(phi.size(), 0);

  FilterPair nullHandles{nullptr, hi.handle};
  EXPECT_EQ(WvkMotherWavScalingH(&nullHandles, 1, phi.handle, psi.handle, &step), -42218);
}

TEST(MotherWavelet, ResizeFailures) {
  for (int32_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    DxrtFailResizeAt(n, 7);
    const Result r = Scaling(kDb2Low, kDb2High, 2);
    DxrtFailResizeAt(0, 0);
    EXPECT_EQ(r.code, -42207);
    EXPECT_TRUE(r.phi.empty());
    EXPECT_TRUE(r.psi.empty());
    EXPECT_EQ(r.step, 0.0);
  }
}

TEST(MotherWavelet, AllocationFailures) {
  wvk::testing::FailAllocationAt(0);
  ASSERT_EQ(Scaling(kDb2Low, {0.5, -0.5}, 3).code, 0);
  // Run's own handles are made by the stand-in run-time, not by scratch allocation.
  const int64_t total = wvk::testing::AllocationCount();
  ASSERT_GE(total, 5);
  for (int64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    wvk::testing::FailAllocationAt(n);
    const Result r = Scaling(kDb2Low, {0.5, -0.5}, 3);
    wvk::testing::FailAllocationAt(0);
    EXPECT_EQ(r.code, -20001);
    EXPECT_TRUE(r.phi.empty());
    EXPECT_TRUE(r.psi.empty());
    EXPECT_EQ(r.step, 0.0);
  }
}
}  // namespace
