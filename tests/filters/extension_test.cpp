// Tests of filters/extension: exact extensions, the fits, tapered weights and allocation failures.
#include "filters/extension.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/codes.h"
#include "core/scratch.h"
#include "numeric/window.h"

namespace wvk {
namespace {

// Runs ExtendBoundaries on short signals and compares the L samples it forms before the signal and
// the L after it with written-out values, closed formulas or ApplyWindow's own products. Extend is
// the usual way in: it owns the outputs and returns them with the code. The allocation tests call
// ExtendBoundaries directly and share one failure counter, which has to be disarmed when they end.
// The sentinel is compared exactly, so it must be a value that no case here can produce.
constexpr double kSentinel = -12345.5;

// Both sides are in signal order: left[L-1] is the neighbour of x[0], and right[0] follows the
// last sample.
struct Extended {
  int32_t code;
  std::vector<double> left, right;
};

// Runs ExtendBoundaries into outputs prefilled with a sentinel, one guard element past each end.
Extended Extend(const std::vector<double>& x, int32_t mode, int32_t L) {
  // The extra element also keeps both vectors non-empty when L is 0.
  std::vector<double> left(L + 1, kSentinel), right(L + 1, kSentinel);
  const int32_t code = ExtendBoundaries(x.data(), static_cast<int32_t>(x.size()), mode, L, left.data(), right.data());
  EXPECT_EQ(left[L], kSentinel) << "wrote past left";
  EXPECT_EQ(right[L], kSentinel) << "wrote past right";
  // With the guard dropped, the vectors hold exactly L elements and compare directly with the
  // expected ones.
  left.pop_back();
  right.pop_back();
  return {code, left, right};
}

struct ExtensionCase {
  std::vector<double> x;
  int32_t mode, L;
  std::vector<double> left, right;
};

// Exact values: each mode drawn on a short signal.
TEST(ExtendBoundaries, ExactExamples) {
  // The symmetric mirror repeats the end sample and gives 0 once the signal is used up: 3 samples
  // with L = 5 leave two zeros at the far end. The periodic mode takes x[(i - L) mod n] on the
  // left, so for n = 3, L = 5 the first value is x[-5 mod 3] = x[1] = 2.
  const std::vector<ExtensionCase> cases = {
      {{1, 2, 3}, kExtendZero, 4, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {{1, 2, 3}, kExtendSymmetric, 5, {0, 0, 3, 2, 1}, {3, 2, 1, 0, 0}},
      {{1, 2, 3}, kExtendSymmetric, 2, {2, 1}, {3, 2}},
      {{1, 2, 3, 4, 5}, kExtendSymmetric, 3, {3, 2, 1}, {5, 4, 3}},
      {{7}, kExtendSymmetric, 3, {0, 0, 7}, {7, 0, 0}},
      {{1, 2, 3}, kExtendPeriodic, 5, {2, 3, 1, 2, 3}, {1, 2, 3, 1, 2}},
      {{1, 2, 3, 4}, kExtendPeriodic, 2, {3, 4}, {1, 2}},
      {{7}, kExtendPeriodic, 3, {7, 7, 7}, {7, 7, 7}},
      {{1, 2}, kExtendPeriodic, 7, {2, 1, 2, 1, 2, 1, 2}, {1, 2, 1, 2, 1, 2, 1}},
  };
  for (const ExtensionCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " L " << c.L << " n " << c.x.size());
    const Extended e = Extend(c.x, c.mode, c.L);
    ASSERT_EQ(e.code, kOk);
    EXPECT_EQ(e.left, c.left);
    EXPECT_EQ(e.right, c.right);
  }
}

TEST(ExtendBoundaries, LinearAndQuadratic) {
  struct Case {
    std::vector<double> x;
    int32_t mode, L;
    std::vector<double> left, right;
  };
  // The slopes come from the two samples at each end: {1, 3, 5, 6} goes down by 2 on the left,
  // giving -1, -3, -5 outwards, and up by 1 on the right. {0, 1, 4} lies on the square of the
  // index, so the quadratic gives 1, 4, 9 to the left and 9, 16, 25 to the right. Empty
  // expectations mean that only the formula is checked.
  const std::vector<Case> cases = {
      {{1, 3, 5, 6}, kExtendLinear, 3, {-5, -3, -1}, {7, 8, 9}},
      {{1, 2}, kExtendLinear, 2, {-1, 0}, {3, 4}},
      {{0.5, 0.25, 9}, kExtendLinear, 1, {0.75}, {17.75}},
      {{0, 1, 4}, kExtendQuadratic, 3, {9, 4, 1}, {9, 16, 25}},
      {{2, -1, 3, 0.5, 4, 7}, kExtendQuadratic, 4, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " L " << c.L << " n " << c.x.size());
    const Extended e = Extend(c.x, c.mode, c.L);
    ASSERT_EQ(e.code, kOk);
    const int32_t n = static_cast<int32_t>(c.x.size());
    for (int32_t i = 0; i < c.L; ++i) {
      double l, r;
      if (c.mode == kExtendLinear) {
        // The factor i - L runs from -L to -1: for {1, 3, 5, 6} and L = 3 the first value is 1 - 3
        // * 2 = -5.
        l = c.x[0] + (i - c.L) * (c.x[1] - c.x[0]);
        r = c.x[n - 1] + (i + 1) * (c.x[n - 1] - c.x[n - 2]);
      } else {
        // Newton form through the three end samples; t counts samples outwards from the end.
        auto parabola = [](double a, double b, double g, double t) {
          // t = 0, 1, 2 gives back a, b and g, so places beyond the signal have negative t. For a,
          // b, g = 0, 1, 4 and t = -1 this is 0 - 1 + 1 * 2 = 1.
          return a + t * (b - a) + t * (t - 1) / 2 * (g - 2 * b + a);
        };
        l = parabola(c.x[0], c.x[1], c.x[2], i - c.L);
        // The samples are passed last first, so the same function with negative t extends the
        // right side too.
        r = parabola(c.x[n - 1], c.x[n - 2], c.x[n - 3], -(i + 1.0));
      }
      // The added 1 keeps the tolerance above zero when the expected value is 0.
      EXPECT_NEAR(e.left[i], l, 1e-12 * (1 + std::abs(l))) << i;
      EXPECT_NEAR(e.right[i], r, 1e-12 * (1 + std::abs(r))) << i;
      if (!c.left.empty()) {
        EXPECT_NEAR(e.left[i], c.left[i], 1e-12) << i;
        EXPECT_NEAR(e.right[i], c.right[i], 1e-12) << i;
      }
    }
  }
}

// A line takes two samples and a parabola three. One fewer is refused even when L is 0, so the
// sample count matters before there is anything to write.
TEST(ExtendBoundaries, FitsNeedEnoughSamples) {
  EXPECT_EQ(Extend({1, 2}, kExtendLinear, 2).code, kOk);
  for (const int32_t L : {0, 2}) {
    const Extended linear = Extend({1}, kExtendLinear, L), quadratic = Extend({1, 2}, kExtendQuadratic, L);
    EXPECT_EQ(linear.code, kEmptyInput);
    EXPECT_EQ(quadratic.code, kEmptyInput);
    EXPECT_EQ(linear.left, std::vector<double>(L, kSentinel));
    EXPECT_EQ(quadratic.right, std::vector<double>(L, kSentinel));
  }
}

// Tapered mode: the mirrored samples times the Hann weights w[L-1 .. 2L-2] of 2L + 1 points.
TEST(ExtendBoundaries, TaperedWeights) {
  // With L = 1 the single weight is w[0], which is 0 for this window, whatever the sample.
  const Extended one = Extend({4, 5, 6}, kExtendTapered, 1);
  ASSERT_EQ(one.code, kOk);
  EXPECT_EQ(one.left, std::vector<double>{0.0});
  EXPECT_EQ(one.right, std::vector<double>{0.0});

  // sin² of pi/5 and of 2 pi/5: points 1 and 2 of the window of 2 * 2 + 1 = 5. The smaller weight
  // goes to the sample next to the signal.
  const double w1 = 0.345491502812526, w2 = 0.904508497187474;
  const Extended two = Extend({1, 2, 3, 4}, kExtendTapered, 2);
  ASSERT_EQ(two.code, kOk);
  EXPECT_NEAR(two.left[0], w2 * 2, 1e-14);
  EXPECT_NEAR(two.left[1], w1 * 1, 1e-14);
  EXPECT_NEAR(two.right[0], w1 * 4, 1e-14);
  EXPECT_NEAR(two.right[1], w2 * 3, 1e-14);

  // Bit for bit the window's own products, 0 where the mirror runs out of samples.
  for (const int32_t L : {2, 3, 6, 11}) {
    // The lengths 1, 5 and 14 make the mirror run out at once, for some L only, and never.
    for (const std::vector<double>& x : {std::vector<double>{5}, std::vector<double>{1, -2, 3.5, 7, 0.25},
                                         std::vector<double>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4}}) {
      SCOPED_TRACE(::testing::Message() << "L " << L << " n " << x.size());
      const int32_t n = static_cast<int32_t>(x.size());
      std::vector<double> w(2 * L + 1, 1.0);
      ASSERT_EQ(ApplyWindow(w.data(), 2 * L + 1, kWindowHann, 0), kOk);
      const Extended e = Extend(x, kExtendTapered, L);
      ASSERT_EQ(e.code, kOk);
      for (int32_t i = 0; i < L; ++i) {
        // Each mirrored sample is put alone into a zeroed array at the place of its weight, so
        // ApplyWindow forms the one product to compare with.
        std::vector<double> r(2 * L + 1, 0.0), l(2 * L + 1, 0.0);
        r[L - 1 + i] = i < n ? x[n - 1 - i] : 0.0;
        l[L - 1 + i] = i < n ? x[i] : 0.0;
        ASSERT_EQ(ApplyWindow(r.data(), 2 * L + 1, kWindowHann, 0), kOk);
        ASSERT_EQ(ApplyWindow(l.data(), 2 * L + 1, kWindowHann, 0), kOk);
        EXPECT_EQ(e.right[i], r[L - 1 + i]) << i;
        // i counts outwards from the signal, which is backwards in left.
        EXPECT_EQ(e.left[L - 1 - i], l[L - 1 + i]) << i;
      }
    }
  }
}

// Counts the allocations of an undisturbed run, then repeats the call with each of them failing in
// turn.
void ExpectEveryAllocationFailure(const std::vector<double>& x, int32_t mode, int32_t L) {
  std::vector<double> left(L), right(L);
  const int32_t n = static_cast<int32_t>(x.size());
  testing::FailAllocationAt(0);
  ASSERT_EQ(ExtendBoundaries(x.data(), n, mode, L, left.data(), right.data()), kOk);
  // Read the count before the next FailAllocationAt, which starts it again from zero.
  const int64_t total = testing::AllocationCount();
  // With a total of 0 the loop below would check nothing and still pass.
  ASSERT_GT(total, 0);
  for (int64_t k = 1; k <= total; ++k) {
    testing::FailAllocationAt(k);
    EXPECT_EQ(ExtendBoundaries(x.data(), n, mode, L, left.data(), right.data()), kNoMemory)
        << "mode " << mode << " allocation " << k << " of " << total;
  }
  // Disarms the counter, or a later test could meet the failure.
  testing::FailAllocationAt(0);
}

// The helper demands at least one allocation, so only modes that allocate can be listed.
TEST(ExtendBoundaries, AllocationFailures) {
  for (const int32_t mode : {kExtendTapered, kExtendLinear, kExtendQuadratic})
    ExpectEveryAllocationFailure({1, 2, 3, 4, 5}, mode, 3);
}

// 4 lies in a gap between accepted modes. The mode is refused with L = 0 too, where an accepted
// one returns kOk.
TEST(ExtendBoundaries, RejectedModesWriteNothing) {
  for (const int32_t mode : {4, 7, -1, 100, INT32_MIN}) {
    for (const int32_t L : {0, 3}) {
      const Extended e = Extend({1, 2, 3}, mode, L);
      EXPECT_EQ(e.code, kBadExtensionMode) << mode;
      EXPECT_EQ(e.left, std::vector<double>(L, kSentinel));
      EXPECT_EQ(e.right, std::vector<double>(L, kSentinel));
    }
  }
}

// Three samples are enough for the quadratic fit, so no mode fails for want of input.
TEST(ExtendBoundaries, ZeroLengthWritesNothing) {
  for (const int32_t mode : {0, 1, 2, 3, 5, 6}) EXPECT_EQ(Extend({1, 2, 3}, mode, 0).code, kOk) << mode;
}

// Calls ExtendBoundaries directly because Extend sizes its vectors as L + 1 and reads element L,
// which would be out of range for L = -1.
TEST(ExtendBoundaries, UnusableLengths) {
  double left[2] = {kSentinel, kSentinel}, right[2] = {kSentinel, kSentinel};
  const double x[1] = {1};
  EXPECT_EQ(ExtendBoundaries(x, 0, kExtendZero, 2, left, right), kEmptyInput);
  EXPECT_EQ(ExtendBoundaries(x, 1, kExtendZero, -1, left, right), kEmptyInput);
  EXPECT_EQ(left[0], kSentinel);
  EXPECT_EQ(right[0], kSentinel);
}

}  // namespace
}  // namespace wvk
