// Tests of the cubic splines (numeric/spline.h).
#include "numeric/spline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/codes.h"
#include "core/scratch.h"

namespace wvk {
namespace {

// Cubic splines are tested in two stages: SplineSecondDerivatives fills y2 from the knots and the
// two end slopes, then SplineEval reads x, y and y2 together to give the value at t. The cases
// compare results with lines and cubics whose answers are known, then check error codes and what
// failed calls leave behind. An end slope of kNatural asks for zero second derivative at that end
// instead of a given slope.
constexpr double kNatural = 1e30;

int32_t Size(const std::vector<double>& v) { return static_cast<int32_t>(v.size()); }

double Eval(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& y2, double t) {
  double v = 0;
  EXPECT_EQ(SplineEval(x.data(), y.data(), y2.data(), Size(x), t, &v), kOk);
  return v;
}

TEST(Spline, NaturalEndsAndKnotValuesExact) {
  const std::vector<double> x = {0, 1, 2.5, 3, 4.75, 6};
  const std::vector<double> y = {1.3, -0.7, 2.9, 0.1, 5.5, -3.25};
  // Filled with -1 so that the zeros expected at both ends must have been written by the call.
  std::vector<double> y2(x.size(), -1);
  ASSERT_EQ(SplineSecondDerivatives(x.data(), y.data(), Size(x), kNatural, kNatural, y2.data()), kOk);
  EXPECT_EQ(y2.front(), 0.0);
  EXPECT_EQ(y2.back(), 0.0);
  // Compared exactly: at a knot the result must be y itself, without rounding, even at the last
  // knot, which has no interval to its right.
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_EQ(Eval(x, y, y2, x[i]), y[i]) << i;
  // Descending knots give the same spline.
  const std::vector<double> xr(x.rbegin(), x.rend()), yr(y.rbegin(), y.rend());
  std::vector<double> y2r(x.size());
  ASSERT_EQ(SplineSecondDerivatives(xr.data(), yr.data(), Size(xr), kNatural, kNatural, y2r.data()), kOk);
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Reversing the axis flips slopes but not second derivatives, so entries pair up without a
    // sign change: y2r[0] with y2[5].
    EXPECT_NEAR(y2r[i], y2[x.size() - 1 - i], 1e-12);
    EXPECT_EQ(Eval(xr, yr, y2r, xr[i]), yr[i]) << i;
  }
  EXPECT_NEAR(Eval(xr, yr, y2r, 1.7), Eval(x, y, y2, 1.7), 1e-12);
}

TEST(Spline, StraightLineHasNoCurvature) {
  const std::vector<double> x = {-2, -1, 0.5, 1, 3, 7};
  std::vector<double> y;
  for (const double t : x) y.push_back(0.75 * t - 2);
  // Both end conditions fit the line: it has no curvature, and 0.75 is its true slope.
  for (const double slope : {kNatural, 0.75}) {
    std::vector<double> y2(x.size(), -1);
    ASSERT_EQ(SplineSecondDerivatives(x.data(), y.data(), Size(x), slope, slope, y2.data()), kOk);
    for (const double v : y2) EXPECT_NEAR(v, 0.0, 1e-14);
    // Beyond the knots the line continues.
    EXPECT_NEAR(Eval(x, y, y2, 9.0), 0.75 * 9 - 2, 1e-13);
    EXPECT_NEAR(Eval(x, y, y2, -5.0), 0.75 * -5 - 2, 1e-13);
  }
}

// The spline with a cubic's true end slopes reproduces the cubic.
TEST(Spline, ClampedSplineReproducesCubic) {
  auto f = [](double t) { return t * t * t - 2 * t * t + 0.5; };
  auto df = [](double t) { return 3 * t * t - 4 * t; };
  const std::vector<double> x = {0, 0.5, 1.25, 2, 3};
  std::vector<double> y;
  for (const double t : x) y.push_back(f(t));
  std::vector<double> y2(x.size());
  // The end slopes are df(0) = 0 and df(3) = 27 - 12 = 15.
  ASSERT_EQ(SplineSecondDerivatives(x.data(), y.data(), Size(x), df(0), df(3), y2.data()), kOk);
  // The cubic's second derivative is 6t - 4, so y2 runs from -4 at knot 0 to 14 at knot 3.
  for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y2[i], 6 * x[i] - 4, 1e-12);
  // 3.5 lies past the last knot, where the last interval's cubic is extended.
  for (const double t : {0.1, 0.9, 1.6, 2.7, 3.5}) EXPECT_NEAR(Eval(x, y, y2, t), f(t), 1e-12) << t;
}

TEST(Spline, OneKnotAndFailures) {
  const double x1[1] = {2}, y1[1] = {5};
  double y2[4] = {-1, -1, -1, -1};
  EXPECT_EQ(SplineSecondDerivatives(x1, y1, 1, kNatural, kNatural, y2), kOk);
  EXPECT_EQ(y2[0], 0.0);
  // Reset so the clamped call must write the zero again; with one knot the slopes have no effect.
  y2[0] = -1;
  EXPECT_EQ(SplineSecondDerivatives(x1, y1, 1, 0.5, 2.0, y2), kOk);
  EXPECT_EQ(y2[0], 0.0);
  double v = 99;
  EXPECT_EQ(SplineEval(x1, y1, y2, 1, 2.0, &v), kEqualKnots);  // no interval to evaluate on
  EXPECT_EQ(v, 99);

  const double x[4] = {0, 1, 1, 2}, y[4] = {0, 1, 2, 3};
  EXPECT_EQ(SplineSecondDerivatives(x, y, 4, kNatural, kNatural, y2), kEqualKnots);
  // Bisection keeps the last knot at or below t as the lower end: past a repeated last knot the bracket
  // is empty.
  EXPECT_EQ(SplineEval(x, y, y2, 3, 1.5, &v), kEqualKnots);
  const double xe[2] = {1, 1};
  EXPECT_EQ(SplineSecondDerivatives(xe, y, 2, 0.0, kNatural, y2), kEqualKnots);  // clamped end on no interval
  EXPECT_EQ(SplineSecondDerivatives(xe, y, 2, kNatural, 0.0, y2), kEqualKnots);
  EXPECT_EQ(SplineSecondDerivatives(x, y, 0, kNatural, kNatural, y2), kCountBelowOne);
  EXPECT_EQ(SplineEval(x, y, y2, 0, 0.5, &v), kCountBelowOne);
  EXPECT_EQ(v, 99);
}

TEST(Spline, AllocationFailure) {
  const double x[3] = {0, 1, 2}, y[3] = {1, 4, 9};
  double y2[3] = {-1, -1, -1};
  testing::FailAllocationAt(1);
  EXPECT_EQ(SplineSecondDerivatives(x, y, 3, kNatural, kNatural, y2), kNoMemory);
  testing::FailAllocationAt(0);
  // The failure must come before the first write to the output.
  EXPECT_EQ(y2[0], -1);
}

}  // namespace
}  // namespace wvk
