// Tests of the cosine-sum windows (numeric/window.h).
#include "numeric/window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/codes.h"
#include "core/scratch.h"

namespace wvk {
namespace {

// ApplyWindow multiplies a buffer in place by a cosine-sum window of the chosen type, optionally
// normalised. The tests compare the weights with the closed form, then check the products on real
// data and the inputs that are left alone or refused. Refused and failed calls must leave the
// buffer as it was, since the caller's data has no other copy.
constexpr double kPi = std::numbers::pi;

std::vector<double> Weights(int32_t N, int32_t type, int32_t normalise, int32_t* code = nullptr) {
  // Multiplying ones leaves the weights themselves in the buffer.
  std::vector<double> w(N, 1.0);
  const int32_t c = ApplyWindow(w.data(), N, type, normalise);
  if (code != nullptr)
    *code = c;
  else
    EXPECT_EQ(c, kOk);
  return w;
}

TEST(ApplyWindow, HannOnFivePoints) {
  // The period is N, not N - 1: the step is 2 pi / 5 = 0.4 pi, so the window has no closing zero
  // and point 4 mirrors point 1.
  const double w1 = 0.5 - 0.5 * std::cos(0.4 * kPi), w2 = 0.5 - 0.5 * std::cos(0.8 * kPi);
  const std::vector<double> expected = {0, w1, w2, w2, w1};
  const std::vector<double> w = Weights(5, kWindowHann, 0);
  EXPECT_EQ(w[0], 0.0);  // 0.5 + (-0.5) exactly
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(w[k], expected[k], 1e-15) << k;
  EXPECT_NEAR(w[1], 0.345491502812526, 1e-15);
  EXPECT_NEAR(w[2], 0.904508497187474, 1e-15);
  EXPECT_EQ(w[1], w[4]);
  EXPECT_EQ(w[2], w[3]);
}

// Every type against the closed form sum (-1)^m a[m] cos(2 pi m k / N), odd and even N.
TEST(ApplyWindow, EveryTypeMatchesClosedForm) {
  // The row index is the type selector. The empty row holds place 10, a refused selector, so that
  // the last row stays at 11.
  const std::vector<std::vector<double>> table = {
      {1.0},
      {0.5, 0.5},
      {0.54, 0.46},
      {0.42323, 0.49755, 0.07922},
      {0.4265907136715391, 0.4965606190885641, 0.07684866723989682},
      {0.42, 0.5, 0.08},
      {0.215578948, 0.41663158, 0.277263158, 0.083578947, 0.006947368},
      {0.35875, 0.48829, 0.14128, 0.01168},
      {0.27105140069342415, 0.43329793923448606, 0.21812299954311062, 0.0659254463880309, 0.010811742098372268,
       0.0007765848252250934, 1.3887217350903198e-05},
      {0.323215218, 0.471492057, 0.17553428, 0.028497078, 0.001261367},
      {},
      {0.3635819, 0.4891775, 0.1365995, 0.0106411},
  };
  for (int32_t type = 0; type < 12; ++type) {
    if (table[type].empty()) continue;
    for (const int32_t N : {2, 3, 8, 33, 256, 1001}) {
      for (const int32_t normalise : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "type " << type << " N " << N << " normalise " << normalise);
        const std::vector<double> w = Weights(N, type, normalise);
        const std::vector<double>& a = table[type];
        // Normalising divides by a[0]: for row 1 with N = 8 and k = 2 the weight 0.5 - 0.5 cos(pi
        // / 2) = 0.5 becomes 1.
        for (int32_t k = 0; k < N; ++k) {
          double e = 0;
          for (std::size_t m = 0; m < a.size(); ++m)
            e += (m % 2 ? -a[m] : a[m]) / (normalise ? a[0] : 1.0) * std::cos(2 * kPi * m * k / N);
          ASSERT_NEAR(w[k], e, 1e-13) << k;
        }
        // Mirrored weights must agree to the last bit, not just within the tolerance above. Point
        // 0 has no partner, and for even N the middle point pairs with itself.
        for (int32_t k = 1; k < N; ++k) ASSERT_EQ(w[k], w[N - k]) << k;
      }
    }
  }
}

TEST(ApplyWindow, MultipliesTheBuffer) {
  std::vector<double> b = {2, -4, 8, 16};
  ASSERT_EQ(ApplyWindow(b.data(), 4, kWindowHann, 0), kOk);
  // N = 4: w = 0, 0.5, 1, 0.5 (up to the recurrence's rounding).
  EXPECT_EQ(b[0], 0.0);
  // The products are -4 * 0.5 = -2, 8 * 1 = 8 and 16 * 0.5 = 8.
  EXPECT_NEAR(b[1], -2, 1e-14);
  EXPECT_NEAR(b[2], 8, 1e-14);
  EXPECT_NEAR(b[3], 8, 1e-14);
}

TEST(ApplyWindow, UnchangedAndRejected) {
  const std::vector<double> values = {3.5, -1.25, 7};
  // A single point keeps its value for these types, although the Hann formula would give weight 0
  // at k = 0.
  for (const int32_t type : {kWindowHann, kWindowFlatTop, kWindowRectangle}) {
    std::vector<double> one = {3.5};
    EXPECT_EQ(ApplyWindow(one.data(), 1, type, 0), kOk);
    EXPECT_EQ(one[0], 3.5);
  }
  std::vector<double> b = values;
  EXPECT_EQ(ApplyWindow(b.data(), 3, kWindowRectangle, 1), kOk);
  EXPECT_EQ(b, values);
  // The gap in the table, one past the last type, and values far outside on both sides.
  for (const int32_t type : {10, 12, -1, INT32_MAX}) {
    // Restored on each pass so that one selector's result cannot affect the next.
    b.assign(values.begin(), values.end());
    EXPECT_EQ(ApplyWindow(b.data(), 3, type, 0), kBadSelector) << type;
    EXPECT_EQ(b, values);
  }
  EXPECT_EQ(ApplyWindow(b.data(), 0, kWindowHann, 0), kCountBelowOne);
  EXPECT_EQ(ApplyWindow(b.data(), -3, 10, 0), kCountBelowOne);  // the count is checked first
  EXPECT_EQ(b, values);
}

TEST(ApplyWindow, AllocationFailure) {
  std::vector<double> b = {1, 2, 3, 4, 5};
  testing::FailAllocationAt(1);
  EXPECT_EQ(ApplyWindow(b.data(), 5, kWindowHann, 0), kNoMemory);
  // Switched off again so that later tests can allocate.
  testing::FailAllocationAt(0);
  EXPECT_EQ(b, (std::vector<double>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace wvk
