// WvkDeNoise1DH seen from the host on the cases where the shrinkage meets a zero noise scale, an
// empty coefficient segment or a coefficient count beyond int32: the codes and outputs the host gets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "denoise/denoise.h"
#include "denoise/denoise_testing.h"
#include "support/host_arrays.h"

namespace {

using namespace denoisetest;
using wvk::test::Array1D;

struct Call {
  V x;
  wvk_test::WaveletBank w;
  int32_t levels, rule, soft, scaling;
  uint32_t phase, approximation;
};

struct Outcome {
  int32_t code;
  V out;
};

Outcome Denoise1D(const Call& c) {
  Array1D x(c.x), fA(c.w.fA), fB(c.w.fB), gA(c.w.gA), gB(c.w.gB), out(V{7, 8, 9});
  FilterPair analysis{fA.handle, fB.handle}, synthesis{gA.handle, gB.handle};
  const int32_t code = WvkDeNoise1DH(x.handle, c.levels, c.rule, c.soft, c.scaling, 1, &analysis, &synthesis, c.phase,
                                     c.approximation, out.handle);
  return {code, out.values()};
}

// 64 samples in four flat runs of 16, one sample lowered by 1. Haar with phase 1 pairs the samples
// exactly, so over 3 levels every detail is 0 but one per level: detail 1 holds -0.7071 (31 zeros),
// detail 2 +0.5 (15 zeros), detail 3 -0.3536 (7 zeros). Every noise scale is median 0 / 0.6745 = 0.
// In details 1 and 3 the largest value is 0, so 0 < 2^-26 * 0 fails and the rule is evaluated.
V Blocks() {
  V x(64);
  const double run[] = {3, 3, -1, 5};
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = run[i / 16];
  x[10] -= 1;
  return x;
}

// A rule number out of range is reported when a rule is evaluated: a zero noise scale does not skip
// the rule when the segment's largest value is not above 0.
TEST(DeNoiseZeroNoiseScale, UnknownRuleIsReported) {
  const wvk_test::WaveletBank& haar = Bank("haar");
  for (const int32_t scaling : {1, 2}) {
    for (const int32_t rule : {4, -1}) {
      for (const uint32_t approximation : {0u, 1u, 2u}) {
        SCOPED_TRACE(::testing::Message()
                     << "scaling " << scaling << " rule " << rule << " approximation " << approximation);
        const Outcome o = Denoise1D({Blocks(), haar, 3, rule, 1, scaling, 1, approximation});
        EXPECT_EQ(o.code, -20061);
        EXPECT_TRUE(o.out.empty());
      }
    }
  }
}

// SURE under a zero noise scale thresholds with 0 (dividing by the scale would give 0/0 and a NaN
// threshold, and soft thresholding would turn the finite detail values into NaN); the heuristic
// rule's universal threshold times 0 is 0 as well. Threshold 0 gives the signal back.
TEST(DeNoiseZeroNoiseScale, SureAndHeuristicGiveTheSignalBack) {
  const wvk_test::WaveletBank& haar = Bank("haar");
  const V x = Blocks();
  for (const int32_t rule : {0, 1}) {
    for (const int32_t soft : {1, 0}) {
      for (const int32_t scaling : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "rule " << rule << " soft " << soft << " scaling " << scaling);
        const Outcome o = Denoise1D({x, haar, 3, rule, soft, scaling, 1, 0});
        ASSERT_EQ(o.code, 0);
        ASSERT_EQ(o.out.size(), x.size());
        for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(o.out[i], x[i], 1e-12) << i;
      }
    }
  }
}

// One-tap filters with phase 1 make level sizes ceil((n - 1) / 2): 3 samples over 2 levels give
// detail 1 of 1 value and detail 2 (and the approximation) of none. A noise estimate of the empty
// segment fails, and any failure of the noise estimate is -20001; without it the thresholding of
// the empty segment reports its count, -20003.
TEST(DeNoiseEmptySegment, Codes) {
  const V one = {1.0};
  const wvk_test::WaveletBank w{"one tap", one, one, one, one};
  const V x = {1.0, -2.0, 4.0};
  struct Case {
    int32_t rule, scaling;
    uint32_t approximation;
    int32_t code;
  } cases[] = {
      {2, 2, 0, -20001}, {0, 2, 0, -20001}, {1, 2, 1, -20001}, {3, 2, 2, -20001}, {4, 2, 0, -20001},
      {2, 1, 0, -20003}, {0, 1, 0, -20003}, {2, 0, 1, -20003}, {3, 0, 0, -20003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rule " << c.rule << " scaling " << c.scaling << " approximation "
                                      << c.approximation);
    const Outcome o = Denoise1D({x, w, 2, c.rule, 1, c.scaling, 1, c.approximation});
    EXPECT_EQ(o.code, c.code);
    EXPECT_TRUE(o.out.empty());
  }
  // One level keeps every segment filled.
  EXPECT_EQ(Denoise1D({x, w, 1, 2, 1, 2, 1, 1}).code, 0);
}

// A coefficient array beyond int32 counts cannot be had: -20001, found from the filter lengths
// alone before any tap is read (4 samples, filters of 2^30 taps: N is about 2^31).
TEST(DeNoiseCounts, BeyondInt32IsNoMemory) {
  const double tap = 1.0;
  const wvk::Filter huge{&tap, 1 << 30};
  const wvk::FilterBankView bank{{huge, huge}, {huge, huge}};
  const V x = {1, 2, 3, 4};
  V out(4, -5.0);
  for (const int32_t phase : {0, 1}) {
    EXPECT_EQ(wvk::DenoiseSignal(wvk::UnalignedSamples::Of(x.data(), 4), bank, {2, {2, 1, 1}, 1, phase, 0},
                                 wvk::UnalignedSink::Of(out.data(), 4)),
              -20001);
    EXPECT_EQ(out, V(4, -5.0));
  }
}

}  // namespace
