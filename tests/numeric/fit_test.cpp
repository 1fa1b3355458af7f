// Polynomial and line evaluation and fits: the closed forms the boundary extension relies on, the
// argument checks, prescribed coefficients, robust reweighting and allocation failures.
#include "numeric/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "core/codes.h"
#include "core/scratch.h"
#include "support/host_arrays.h"

namespace wvk {
namespace {

// This is the gap between 1 and the next double, 2^-52. Tolerances below are multiples of it times
// the size of the data, so a bound tightens or loosens with the samples.
constexpr double kEps = std::numeric_limits<double>::epsilon();

// The quadratic extension: fit through three samples, evaluate with K = 3.
int32_t Parabola(const double* x, const double* y, double* c) {
  // The fitted values and the error land in locals and are dropped. Only the coefficients, lowest
  // power first, and the return code reach the caller, so the allocation test can see a failure
  // through this helper.
  double fitted[3], mse = 0.0;
  return PolyFit({x, y, nullptr, 3}, 2, 0, {nullptr, nullptr, 0}, {0, 0.0, 0.0, nullptr}, {c, fitted, &mse});
}

TEST(PolyEval, ConstantAndInPlace) {
  const double c1[] = {4.5};
  double x[] = {-2.0, 0.0, 7.0};
  double out[3];
  ASSERT_EQ(PolyEval(x, 3, c1, 1, out), kOk);
  for (double v : out) EXPECT_EQ(v, 4.5);
  const double c3[] = {1.0, -2.0, 3.0};  // 1 - 2t + 3t^2
  // A null output makes PolyEval overwrite x itself. At t = -2 the value is 1 + 4 + 12 = 17 and at
  // t = 7 it is 1 - 14 + 147 = 134; such small integers are exact, so the comparisons need no
  // tolerance.
  ASSERT_EQ(PolyEval(x, 3, c3, 3, nullptr), kOk);
  EXPECT_EQ(x[0], 17.0);
  EXPECT_EQ(x[1], 1.0);
  EXPECT_EQ(x[2], 134.0);
  EXPECT_EQ(PolyEval(x, 0, c3, 3, out), kCountBelowOne);
  EXPECT_EQ(PolyEval(x, 3, c3, 0, out), kCountBelowOne);
  EXPECT_EQ(LinearEval(x, 0, 1.0, 2.0, out), kCountBelowOne);
}

// A parabola through three equally spaced samples has a zero third difference, so its value one
// step before the first is 3 s0 - 3 s1 + s2. For the samples 1, 2, 4 that gives 3 - 6 + 4 = 1 for
// every starting abscissa m.
TEST(PolyFit, ParabolaExtrapolatesToThreeTermRule) {
  // The abscissae of the extension: L, L+1, L+2 on the left, -3, -2, -1 on the right. The monomial
  // basis at L..L+2 loses about (L+3)^4 ulps of the data's scale.
  const double starts[] = {-3.0, 0.0, 1.0, 2.0, 5.0, 16.0, 100.0, -17.0};
  // The sets mix ordinary values with large ones that nearly cancel, a constant, tiny values and
  // zeros. For the all-zero set the scale below is 0, which makes the tolerance 0 and demands an
  // exact zero.
  const double samples[][3] = {{1.0, 2.0, 4.0},    {0.3, -1.7, 2.9},    {1e6, 1e6 + 1.0, 1e6 - 3.0},
                               {-5.0, -5.0, -5.0}, {1e-9, -3e-9, 2e-9}, {0.0, 0.0, 0.0}};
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
      // At m = 100 the reach is 103 and its fourth power about 1.1e8, which allows an error near
      // 1e-7 of the scale. At m = -3 the reach is 6 and the bound shrinks to about 1.2e-12 of it.
      const double reach = std::fabs(m) + 3.0;
      EXPECT_NEAR(v, expected, 4.0 * kEps * reach * reach * reach * reach * scale) << "m=" << m;
      // The parabola passes through its three points.
      double through[3];
      ASSERT_EQ(PolyEval(x, 3, c, 3, through), kOk);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(through[i], s[i], 4.0 * kEps * reach * reach * reach * reach * scale);
    }
  }
  // Right end, small abscissae: to a few ulps of the data.
  const double x[] = {-3.0, -2.0, -1.0};
  const double y[] = {0.7, -0.2, 1.3};
  double c[3];
  ASSERT_EQ(Parabola(x, y, c), kOk);
  const double at[] = {0.0, 1.0};
  double v[2];
  ASSERT_EQ(PolyEval(at, 2, c, 3, v), kOk);
  const double scale = 0.7 + 0.2 + 1.3;
  EXPECT_NEAR(v[0], 3.0 * y[2] - 3.0 * y[1] + y[0], 32 * kEps * scale);
  // The second step to the right is the three-term rule applied to its own result. With these
  // samples the first value is 3.9 + 0.6 + 0.7 = 5.2, and then 3 * 5.2 - 3 * 1.3 - 0.2 = 11.5,
  // which equals 7.8 + 1.6 + 2.1.
  EXPECT_NEAR(v[1], 6.0 * y[2] - 8.0 * y[1] + 3.0 * y[0], 64 * kEps * scale);
}

TEST(PolyFit, ExtensionPathAllocationFailures) {
  const double x[] = {4.0, 5.0, 6.0};
  const double y[] = {1.0, -1.0, 2.0};
  double c[3];
  test::ExpectEveryAllocationFailureReported([&] { return Parabola(x, y, c); });
  // The line and the evaluations allocate nothing.
  testing::FailAllocationAt(1);
  double slope = 0.0, intercept = 0.0, out[3];
  EXPECT_EQ(LinearFit(x, y, 2, nullptr, nullptr, &slope, &intercept, nullptr), kOk);
  EXPECT_EQ(LinearEval(x, 3, slope, intercept, out), kOk);
  EXPECT_EQ(PolyEval(x, 3, c, 3, out), kOk);
  // The count is read while a failure at the first allocation is still requested, so a new
  // allocation in any of the three calls above would show up here as well as in its return code.
  EXPECT_EQ(testing::AllocationCount(), 0);
  // The request is cleared before leaving because it is set outside this test's own variables and
  // could otherwise reach whatever runs next.
  testing::FailAllocationAt(0);
}

// Eight threads repeat one fit 2000 times each and compare with a result computed before they
// start. Exact comparison is the point: scratch memory shared between calls could disturb a
// coefficient by an amount that a tolerance would hide.
TEST(PolyFit, ConcurrentCallsGiveTheSameBits) {
  const double x[] = {7.0, 8.0, 9.0};
  const double y[] = {0.25, -1.5, 3.0};
  double reference[3];
  ASSERT_EQ(Parabola(x, y, reference), kOk);
  std::vector<std::thread> threads;
  // Each thread increments only its own element and the vector is never resized while they run, so
  // the counters need no lock.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The index t is captured by value because the loop changes it while threads are starting.
    // Everything else is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int k = 0; k < 2000; ++k) {
        double c[3];
        if (Parabola(x, y, c) != kOk || c[0] != reference[0] || c[1] != reference[1] || c[2] != reference[2])
          ++mismatches[t];
      }
    });
  }
  // All threads must be joined before the counters are read, and before the vector is destroyed,
  // since destroying a joinable std::thread ends the program.
  for (auto& thread : threads) thread.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

TEST(LinearFit, TwoPointsClosedForm) {
  const double alpha = 1.5, beta = -2.25;
  // The slope is -2.25 - 1.5 = -3.75, and at m = 3 the intercept is 1.5 + 11.25 = 12.75. These
  // values and their products are exact in binary for each m here, which is why the checks below
  // can use equality.
  for (double m : {0.0, 3.0, -2.0, 1000.0}) {
    const double x[] = {m, m + 1.0};
    const double y[] = {alpha, beta};
    double slope = 0.0, intercept = 0.0;
    ASSERT_EQ(LinearFit(x, y, 2, nullptr, nullptr, &slope, &intercept, nullptr), kOk);
    EXPECT_EQ(slope, beta - alpha);
    EXPECT_EQ(intercept, alpha - m * (beta - alpha));
    double out[2];
    ASSERT_EQ(LinearEval(x, 2, slope, intercept, out), kOk);
    EXPECT_EQ(out[0], alpha);
    EXPECT_EQ(out[1], beta);
  }
  // The same abscissa twice: no error code, non-finite slope and intercept.
  const double x[] = {2.0, 2.0}, y[] = {1.0, 3.0};
  double slope = 0.0, intercept = 0.0;
  ASSERT_EQ(LinearFit(x, y, 2, nullptr, nullptr, &slope, &intercept, nullptr), kOk);
  // The check accepts either an infinity or a NaN, so callers that may pass coinciding abscissae
  // have to test the result themselves; the return code does not tell them.
  EXPECT_FALSE(std::isfinite(slope));
  EXPECT_FALSE(std::isfinite(intercept));
  EXPECT_EQ(LinearFit(x, y, 1, nullptr, nullptr, &slope, &intercept, nullptr), kRampIncludedCount);
  EXPECT_EQ(LinearFit(x, y, 0, nullptr, nullptr, &slope, &intercept, nullptr), kRampIncludedCount);
}

TEST(LinearFit, FittedValuesAndErrorAgreeWithLeastSquares) {
  const double x[] = {0.0, 1.0, 2.5, 4.0, 7.0};
  const double y[] = {1.0, 2.5, 2.0, 5.0, 6.5};
  const double weights[] = {1.0, -2.0, 3.0, 0.5, 1.5};
  // The matrix is stored by rows, each holding 1 and x, so the general solver returns the
  // intercept in c[0] and the slope in c[1], the reverse of LinearFit's output order.
  const double A[] = {1, 0.0, 1, 1.0, 1, 2.5, 1, 4.0, 1, 7.0};
  for (const double* w : {static_cast<const double*>(nullptr), weights}) {
    double slope = 0.0, intercept = 0.0, fitted[5], mse = -1.0;
    ASSERT_EQ(LinearFit(x, y, 5, w, fitted, &slope, &intercept, &mse), kOk);
    double c[2], f[5], lsqMse = 0.0;
    // Only the coefficients are compared with this solver. Scaling all weights by a constant
    // leaves the minimum where it is but changes the error, and LeastSquaresSolve uses |w|
    // unscaled, so for the weighted case its error is three times LinearFit's.
    ASSERT_EQ(LeastSquaresSolve(A, 5, 2, y, w, 0, {c, f, &lsqMse, nullptr}), kOk);
    EXPECT_NEAR(intercept, c[0], 1e-13);
    EXPECT_NEAR(slope, c[1], 1e-13);
    double sum = 0.0;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(fitted[i], slope * x[i] + intercept);
      const double r = y[i] - fitted[i];
      sum += (w != nullptr ? std::fabs(w[i]) / 3.0 : 1.0) * r * r;  // weights normalised by max |w| = 3
    }
    // The weights act as 1/3, 2/3, 1, 1/6 and 1/2, and the sum is divided by the number of points,
    // not by the sum of the weights.
    EXPECT_NEAR(mse, sum / 5.0, 1e-14);
  }
}

TEST(LinearFit, WeightChecks) {
  const double x[] = {0.0, 1.0, 2.0, 3.0};
  const double y[] = {1.0, 0.0, 4.0, 2.0};
  double plain[2], fittedPlain[4], msePlain = 0.0;
  ASSERT_EQ(LinearFit(x, y, 4, nullptr, fittedPlain, &plain[0], &plain[1], &msePlain), kOk);
  // The slope goes to out[0] and the intercept to out[1], the same order as in plain, so the two
  // arrays can be compared element by element.
  auto fit = [&](const double* w, double* out, double* mse) {
    double fitted[4];
    return LinearFit(x, y, 4, w, fitted, &out[0], &out[1], mse);
  };
  double out[2], mse = 0.0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double withNaN[] = {1.0, nan, 1.0, 1.0};
  EXPECT_EQ(fit(withNaN, out, &mse), kNotFinite);
  // One non-zero weight leaves a single effective point, through which no unique line passes, so
  // this has its own code.
  const double single[] = {0.0, 0.0, -3.0, 0.0};
  EXPECT_EQ(fit(single, out, &mse), kSingleWeight);
  // When all weights are zero, negative zero included, the fit behaves as if no weights were given
  // and must match the plain result bit for bit.
  const double zeros[] = {0.0, -0.0, 0.0, 0.0};
  ASSERT_EQ(fit(zeros, out, &mse), kOk);
  EXPECT_EQ(out[0], plain[0]);
  EXPECT_EQ(out[1], plain[1]);
  EXPECT_EQ(mse, msePlain);
  // Only magnitudes count, and dividing by the largest, 2, turns each weight into 1. That again
  // has to give the unweighted result exactly.
  const double equal[] = {-2.0, 2.0, 2.0, 2.0};
  ASSERT_EQ(fit(equal, out, &mse), kOk);
  EXPECT_EQ(out[0], plain[0]);
  EXPECT_EQ(out[1], plain[1]);
  EXPECT_EQ(mse, msePlain);
  // The point count is checked before the weights: the NaN here would give kNotFinite if the order
  // were reversed.
  const double n1[] = {1.0, nan};
  EXPECT_EQ(LinearFit(x, y, 1, n1, nullptr, &out[0], &out[1], nullptr), kRampIncludedCount);
}

TEST(PolyFit, ArgumentChecks) {
  const double x[] = {0, 1, 2, 3}, y[] = {1, 2, 0, 5};
  double c[40], f[4], mse = 0.0;
  auto fit = [&](int32_t n, int32_t order, const int32_t* powers, const double* values, int32_t count) {
    return PolyFit({x, y, nullptr, n}, order, 0, {powers, values, count}, {0, 0.0, 0.0, nullptr}, {c, f, &mse});
  };
  EXPECT_EQ(fit(4, -1, nullptr, nullptr, 0), kNegativeOrder);
  // A negative number of prescribed coefficients shares the code of a negative order.
  EXPECT_EQ(fit(4, 2, nullptr, nullptr, -1), kNegativeOrder);
  // Order 2 has three coefficients and order 3 has four, so both calls are one point short.
  // Prescribing one coefficient, as below, lowers the requirement by one.
  EXPECT_EQ(fit(2, 2, nullptr, nullptr, 0), kTooFewPoints);
  EXPECT_EQ(fit(3, 3, nullptr, nullptr, 0), kTooFewPoints);
  const int32_t power0[] = {0};
  const double value0[] = {1.0};
  EXPECT_EQ(fit(2, 2, power0, value0, 1), kOk);  // two points for two free coefficients
  EXPECT_EQ(PolyFit({x, y, nullptr, 4}, 2, 7, {nullptr, nullptr, 0}, {0, 0.0, 0.0, nullptr}, {c, f, &mse}),
            kBadSelector);
  // Prescribed powers outside 0 .. order, repeated, or missing arrays.
  const int32_t outside[] = {3}, negative[] = {-1}, repeated[] = {1, 1};
  const double values[] = {1.0, 1.0};
  EXPECT_EQ(fit(4, 2, outside, values, 1), kBadSelector);
  EXPECT_EQ(fit(4, 2, negative, values, 1), kBadSelector);
  EXPECT_EQ(fit(4, 2, repeated, values, 2), kBadSelector);
  // Null arrays are accepted when the count is 0, as in the calls above, but not once the count
  // says that there is something to read.
  EXPECT_EQ(fit(4, 2, nullptr, values, 1), kBadSelector);
  EXPECT_EQ(fit(4, 2, power0, nullptr, 1), kBadSelector);
}

TEST(PolyFit, ReproducesDataThroughOrderPlusOnePoints) {
  const double x[] = {-2.0, -1.0, 0.5, 1.0, 3.0};
  const double y[] = {3.0, -1.0, 0.25, 2.0, -4.0};
  double c[5], f[5], mse = -1.0;
  ASSERT_EQ(PolyFit({x, y, nullptr, 5}, 4, 0, {nullptr, nullptr, 0}, {0, 0.0, 0.0, nullptr}, {c, f, &mse}), kOk);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(f[i], y[i], 1e-13);
  // Five points determine the five coefficients of order 4, so the residuals are rounding only.
  // The bound is the square of the 1e-13 allowed for each fitted value.
  EXPECT_NEAR(mse, 0.0, 1e-26);
  double v[5];
  ASSERT_EQ(PolyEval(x, 5, c, 5, v), kOk);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], f[i]);  // the fitted values are the polynomial at x
}

TEST(PolyFit, OrderAbove25IsClipped) {
  std::vector<double> x(40), y(40);
  for (int i = 0; i < 40; ++i) {
    x[i] = -1.0 + i / 19.5;
    y[i] = std::cos(3.0 * x[i]);
  }
  for (int32_t order : {26, 30}) {
    // Filling c with 9 shows that the entries above power 25 are written as 0 and not merely left
    // alone. The array needs order + 1 elements even though the order is clipped.
    std::vector<double> c(order + 1, 9.0), f(40);
    double mse = -1.0;
    EXPECT_EQ(PolyFit({x.data(), y.data(), nullptr, 40}, order, 0, {nullptr, nullptr, 0}, {0, 0.0, 0.0, nullptr},
                      {c.data(), f.data(), &mse}),
              kOrderClipped);
    for (int32_t k = 26; k <= order; ++k) EXPECT_EQ(c[k], 0.0);
    EXPECT_LT(mse, 1e-20);
  }
  // Points are counted against the order, not the clipped count.
  std::vector<double> c(31), f(30);
  // Order 30 has 31 coefficients, so 30 points are one short, although they would be enough for
  // the 26 that remain after clipping.
  double mse = 0.0;
  EXPECT_EQ(PolyFit({x.data(), y.data(), nullptr, 30}, 30, 0, {nullptr, nullptr, 0}, {0, 0.0, 0.0, nullptr},
                    {c.data(), f.data(), &mse}),
            kTooFewPoints);
}

TEST(PolyFit, PrescribedCoefficients) {
  // y = 1 + 2x + 3x^2 + noise at seven points.
  const double x[] = {-3, -2, -1, 0, 1, 2, 3};
  double y[7];
  for (int i = 0; i < 7; ++i) y[i] = 1.0 + 2.0 * x[i] + 3.0 * x[i] * x[i] + (i % 2 == 0 ? 0.01 : -0.01);
  double plain[3], f[7], mse = 0.0;
  ASSERT_EQ(PolyFit({x, y, nullptr, 7}, 2, 0, {nullptr, nullptr, 0}, {0, 0.0, 0.0, nullptr}, {plain, f, &mse}), kOk);

  // Prescribing a coefficient to its least-squares value leaves the others where they were.
  for (int32_t power = 0; power < 3; ++power) {
    const double value = plain[power];
    double c[3], fixedFitted[7], fixedMse = -1.0;
    ASSERT_EQ(
        PolyFit({x, y, nullptr, 7}, 2, 0, {&power, &value, 1}, {0, 0.0, 0.0, nullptr}, {c, fixedFitted, &fixedMse}),
        kOk);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], plain[k], 1e-12) << power;
    EXPECT_EQ(c[power], value);
    EXPECT_NEAR(fixedMse, mse, 1e-15);
  }

  // Prescribing c0 = 0 fits y against x and x^2 only.
  const int32_t power0 = 0;
  const double zero = 0.0;
  double c[3], fitted[7], fittedMse = 0.0;
  ASSERT_EQ(PolyFit({x, y, nullptr, 7}, 2, 0, {&power0, &zero, 1}, {0, 0.0, 0.0, nullptr}, {c, fitted, &fittedMse}),
            kOk);
  // The comparison matrix has no constant column, so free[0] corresponds to c[1] and free[1] to
  // c[2].
  double A[14], free[2], lsqFitted[7], lsqMse = 0.0;
  for (int i = 0; i < 7; ++i) {
    A[2 * i] = x[i];
    A[2 * i + 1] = x[i] * x[i];
  }
  ASSERT_EQ(LeastSquaresSolve(A, 7, 2, y, nullptr, 0, {free, lsqFitted, &lsqMse, nullptr}), kOk);
  EXPECT_EQ(c[0], 0.0);
  EXPECT_NEAR(c[1], free[0], 1e-13);
  EXPECT_NEAR(c[2], free[1], 1e-13);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(fitted[i], lsqFitted[i], 1e-12);
  EXPECT_NEAR(fittedMse, lsqMse, 1e-12);

  // Every coefficient prescribed: the polynomial itself.
  const int32_t both[] = {1, 0};
  const double values[] = {2.0, 1.0};
  double line[2], lineFitted[7], lineMse = 0.0;
  ASSERT_EQ(PolyFit({x, y, nullptr, 7}, 1, 0, {both, values, 2}, {0, 0.0, 0.0, nullptr}, {line, lineFitted, &lineMse}),
            kOk);
  EXPECT_EQ(line[0], 1.0);
  EXPECT_EQ(line[1], 2.0);
  double sum = 0.0;
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(lineFitted[i], 1.0 + 2.0 * x[i]);
    sum += (y[i] - lineFitted[i]) * (y[i] - lineFitted[i]);
  }
  EXPECT_NEAR(lineMse, sum / 7.0, 1e-12);

  // A prescribed power above 25 keeps its value; unprescribed powers above 25 are 0.
  std::vector<double> xs(40), ys(40);
  for (int i = 0; i < 40; ++i) {
    xs[i] = -1.0 + i / 19.5;
    // Once the prescribed 0.5 x^27 is subtracted, the data is just x, which the free powers up to
    // 25 reproduce. That is why hc[1] comes out near 1 and the error near zero.
    ys[i] = 0.5 * std::pow(xs[i], 27) + xs[i];
  }
  const int32_t high = 27;
  const double half = 0.5;
  std::vector<double> hc(29), hf(40);
  double hmse = 0.0;
  EXPECT_EQ(PolyFit({xs.data(), ys.data(), nullptr, 40}, 28, 0, {&high, &half, 1}, {0, 0.0, 0.0, nullptr},
                    {hc.data(), hf.data(), &hmse}),
            kOrderClipped);
  EXPECT_EQ(hc[26], 0.0);
  EXPECT_EQ(hc[27], 0.5);
  EXPECT_EQ(hc[28], 0.0);
  EXPECT_NEAR(hc[1], 1.0, 1e-9);
  EXPECT_LT(hmse, 1e-20);
}

TEST(PolyFit, FitMethodsResistAnOutlier) {
  // y = 1 + 2x at 0 .. 19 with small noise and one gross outlier.
  std::vector<double> x(20), y(20);
  for (int i = 0; i < 20; ++i) {
    x[i] = i;
    y[i] = 1.0 + 2.0 * i + 0.01 * std::sin(1.7 * i);
  }
  y[5] += 100.0;
  double plain[2], f[20], mse = 0.0;
  ASSERT_EQ(
      PolyFit({x.data(), y.data(), nullptr, 20}, 1, 0, {nullptr, nullptr, 0}, {0, 0.0, 0.0, nullptr}, {plain, f, &mse}),
      kOk);
  // Adding 100 at x = 5 raises the mean by 5 and tilts the slope by 100 * (5 - 9.5) / 665, about
  // -0.68. The plain intercept therefore moves from 1 to about 12.4, which proves that the outlier
  // matters before the robust fits are tried.
  EXPECT_GT(std::fabs(plain[0] - 1.0), 1.0);
  for (int32_t algorithm : {1, 2}) {
    for (int32_t solver : {0, 1, 4, 5, 6}) {
      double c[2], rf[20], rmse = 0.0;
      // This variable carries the limit in and the number of iterations used out, so it has to be
      // set again for each fit.
      int32_t iterations = 50;
      ASSERT_EQ(PolyFit({x.data(), y.data(), nullptr, 20}, 1, solver, {nullptr, nullptr, 0},
                        {algorithm, 1e-8, 0.0, &iterations}, {c, rf, &rmse}),
                kOk);
      EXPECT_NEAR(c[0], 1.0, 0.05) << "algorithm " << algorithm << " solver " << solver;
      EXPECT_NEAR(c[1], 2.0, 0.005) << "algorithm " << algorithm << " solver " << solver;
      EXPECT_GE(iterations, 1);
      EXPECT_LE(iterations, 50);
      for (int i = 0; i < 20; ++i) EXPECT_EQ(rf[i], c[0] + c[1] * x[i]);
    }
  }
  // The iteration limit holds, defaults apply, and the fitted values may be absent.
  for (int32_t algorithm : {1, 2}) {
    double c[2], rmse = 0.0;
    int32_t iterations = 1;
    ASSERT_EQ(PolyFit({x.data(), y.data(), nullptr, 20}, 1, 0, {nullptr, nullptr, 0},
                      {algorithm, 0.0, 0.0, &iterations}, {c, nullptr, &rmse}),
              kOk);
    EXPECT_EQ(iterations, 1);
    // Here the iteration pointer is null and the second setting is negative. The fit must still
    // run far enough to bring the slope back to 2.
    ASSERT_EQ(PolyFit({x.data(), y.data(), nullptr, 20}, 1, 0, {nullptr, nullptr, 0}, {algorithm, -1.0, 0.0, nullptr},
                      {c, nullptr, &rmse}),
              kOk);
    EXPECT_NEAR(c[1], 2.0, 0.005);
  }
}

TEST(PolyFit, FitMethodsStopOnExactAndNonFiniteData) {
  const double x[] = {0, 1, 2, 3, 4, 5};
  const double exact[] = {1, 3, 5, 7, 9, 11};
  for (int32_t algorithm : {1, 2}) {
    double c[2], f[6], mse = -1.0;
    int32_t iterations = 100;
    // The data is exactly 1 + 2x, so the residuals are zero or mere rounding and offer no useful
    // scale for reweighting. The fit must still finish with the right line.
    ASSERT_EQ(
        PolyFit({x, exact, nullptr, 6}, 1, 0, {nullptr, nullptr, 0}, {algorithm, 0.0, 0.0, &iterations}, {c, f, &mse}),
        kOk);
    EXPECT_NEAR(c[0], 1.0, 1e-12);
    EXPECT_NEAR(c[1], 2.0, 1e-12);
    EXPECT_LE(iterations, 100);
    double withNaN[6] = {1, 3, std::numeric_limits<double>::quiet_NaN(), 7, 9, 11};
    iterations = 100;
    // A NaN among the ordinates is not an argument error: the call returns kOk and the NaN appears
    // in the error. A NaN weight in LinearFit, by contrast, is refused with kNotFinite.
    EXPECT_EQ(PolyFit({x, withNaN, nullptr, 6}, 1, 0, {nullptr, nullptr, 0}, {algorithm, 0.0, 0.0, &iterations},
                      {c, f, &mse}),
              kOk);
    EXPECT_TRUE(std::isnan(mse));
  }
}

TEST(PolyFit, OtherPathsAllocationFailures) {
  const double x[] = {0, 1, 2, 3, 4, 5, 6, 7};
  // The 30 at x = 4 stands far off the trend, which gives the reweighting methods something to
  // work on.
  const double y[] = {1, 2, 2, 4, 30, 6, 7, 9};
  const double w[] = {1, 1, 2, 1, 1, 0.5, 1, 1};
  const int32_t power = 0;
  const double value = 1.0;
  struct Case {
    const int32_t* powers;
    const double* values;
    int32_t count;
    int32_t algorithm;
    const double* weights;
  };
  // The cases cover a prescribed coefficient alone, each robust method with free coefficients, the
  // second of them with weights, and a prescribed coefficient combined with reweighting.
  const Case cases[] = {{&power, &value, 1, 0, nullptr},
                        {nullptr, nullptr, 0, 1, nullptr},
                        {nullptr, nullptr, 0, 2, w},
                        {&power, &value, 1, 2, nullptr}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "algorithm " << k.algorithm);
    double c[3], f[8], mse = 0.0;
    test::ExpectEveryAllocationFailureReported([&] {
      // The limit is declared inside the callable because PolyFit overwrites it; each repeated
      // call has to start from 5 again.
      int32_t iterations = 5;
      return PolyFit({x, y, k.weights, 8}, 2, 0, {k.powers, k.values, k.count}, {k.algorithm, 0.0, 0.0, &iterations},
                     {c, f, &mse});
    });
  }
}

}  // namespace
}  // namespace wvk
