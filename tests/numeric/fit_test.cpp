// Polynomial and line evaluation and fits: the closed forms the boundary extension relies on, the
// argument checks, prescribed coefficients, robust reweighting and allocation failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/codes.h"
#include "host/scratch.h"
#include "numeric/fit.h"

namespace wvk {
namespace {

// The quadratic extension: fit through three samples, evaluate with K = 3.
int32_t Parabola(const double* x, const double* y, double* c) {
  double fitted[3], mse = 0.0;
  return PolyFit(x, y, nullptr, 3, 2, 0, nullptr, nullptr, 0, fitted, c, &mse, 0, 0.0, 0.0, nullptr);
}

TEST(PolyEval, ConstantAndInPlace) {
  const double c1[] = {4.5};
  double x[] = {-2.0, 0.0, 7.0};
  double out[3];
  ASSERT_EQ(PolyEval(x, 3, c1, 1, out), kOk);
  for (double v : out) EXPECT_EQ(v, 4.5);
  const double c3[] = {1.0, -2.0, 3.0};  // 1 - 2t + 3t^2
  ASSERT_EQ(PolyEval(x, 3, c3, 3, nullptr), kOk);
  EXPECT_EQ(x[0], 17.0);
  EXPECT_EQ(x[1], 1.0);
  EXPECT_EQ(x[2], 134.0);
  EXPECT_EQ(PolyEval(x, 0, c3, 3, out), kCountBelowOne);
  EXPECT_EQ(PolyEval(x, 3, c3, 0, out), kCountBelowOne);
  EXPECT_EQ(LinearEval(x, 0, 1.0, 2.0, out), kCountBelowOne);
}

TEST(PolyFit, ParabolaExtrapolatesToThreeTermRule) {
  const double starts[] = {0.0, 1.0, 5.0, 100.0, 4096.0, -17.0};
  const double samples[][3] = {{1.0, 2.0, 4.0}, {0.3, -1.7, 2.9}, {1e6, 1e6 + 1.0, 1e6 - 3.0}, {-5.0, -5.0, -5.0}};
  for (double m : starts) {
    for (const auto& s : samples) {
      const double x[] = {m, m + 1.0, m + 2.0};
      double c[3];
      ASSERT_EQ(Parabola(x, s, c), kOk);
      const double at = m - 1.0;
      double v = 0.0;
      ASSERT_EQ(PolyEval(&at, 1, c, 3, &v), kOk);
      const double expected = 3.0 * s[0] - 3.0 * s[1] + s[2];
      const double scale = std::fabs(s[0]) + std::fabs(s[1]) + std::fabs(s[2]);
      EXPECT_NEAR(v, expected, 1e-12 * scale * (1.0 + m * m)) << "m=" << m;
    }
  }
}

}  // namespace
}  // namespace wvk
