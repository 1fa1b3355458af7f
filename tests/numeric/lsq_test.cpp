// Least squares: the argument checks in order, agreement of all seven solvers with the optimality
// condition, weights, singular systems, the rank threshold, the covariance and allocation failures.
#include "numeric/lsq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/codes.h"
#include "core/scratch.h"
#include "support/host_arrays.h"

namespace wvk {
namespace {

using Vector = std::vector<double>;

// A has n rows of m values, stored row after row, so element (i, j) is A[i * m + j]; y and w have
// one entry per row. The weights are always filled, and a test that wants none passes a null
// pointer instead.
struct Problem {
  int32_t n, m;
  Vector A, y, w;
};

// The same seed always gives the same problem. A, y and w are drawn in turn from one generator, so
// reordering the loops would change the data of every test that uses it.
Problem RandomProblem(int32_t n, int32_t m, uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Problem p{n, m, Vector(static_cast<std::size_t>(n) * m), Vector(n), Vector(n)};
  for (double& v : p.A) v = u(gen);
  for (double& v : p.y) v = u(gen);
  // Weights of both signs: only |w| counts.
  for (double& v : p.w) v = (u(gen) < 0 ? -1.0 : 1.0) * (0.25 + std::fabs(u(gen)));
  // The weight magnitudes lie between 0.25 and 1.25, so no row is nearly switched off and the
  // weighted problem stays about as well conditioned as the plain one.
  return p;
}

// A^T W (y - A c), which vanishes at the least-squares solution.
Vector Gradient(const Problem& p, const Vector& c, bool weighted) {
  Vector g(p.m, 0.0);
  for (int32_t i = 0; i < p.n; ++i) {
    double f = 0.0;
    for (int32_t j = 0; j < p.m; ++j) f += p.A[i * p.m + j] * c[j];
    // The magnitude is taken here as well, because the solvers ignore a weight's sign and the
    // condition has to describe the same minimum.
    const double w = weighted ? std::fabs(p.w[i]) : 1.0;
    for (int32_t j = 0; j < p.m; ++j) g[j] += p.A[i * p.m + j] * w * (p.y[i] - f);
  }
  return g;
}

TEST(LeastSquaresSolve, ChecksInOrder) {
  const Problem p = RandomProblem(4, 3, 1);
  Vector c(3, 0.0);
  EXPECT_EQ(LeastSquaresSolve(p.A.data(), 4, 0, p.y.data(), nullptr, 0, {c.data(), nullptr, nullptr, nullptr}),
            kNoUnknowns);
  // This call breaks three rules at once: the row count, the number of unknowns and the solver
  // number. The expected code shows that the unknowns are checked first, and the next call shows
  // that the point count comes before the selector.
  EXPECT_EQ(LeastSquaresSolve(p.A.data(), -1, -1, p.y.data(), nullptr, 7, {c.data(), nullptr, nullptr, nullptr}),
            kNoUnknowns);
  EXPECT_EQ(LeastSquaresSolve(p.A.data(), 2, 3, p.y.data(), nullptr, 7, {c.data(), nullptr, nullptr, nullptr}),
            kTooFewPoints);
  EXPECT_EQ(LeastSquaresSolve(p.A.data(), 4, 3, p.y.data(), nullptr, 7, {c.data(), nullptr, nullptr, nullptr}),
            kBadSelector);
  EXPECT_EQ(LeastSquaresSolve(p.A.data(), 4, 3, p.y.data(), nullptr, -1, {c.data(), nullptr, nullptr, nullptr}),
            kBadSelector);
}

TEST(LeastSquaresSolve, AllSolversReachTheSameOptimum) {
  for (bool weighted : {false, true}) {
    // The shapes are a clearly overdetermined system, a square one, where the fit passes through
    // all the data, and a single unknown.
    for (const auto& [n, m] : {std::pair{20, 4}, std::pair{5, 5}, std::pair{9, 1}}) {
      const Problem p = RandomProblem(n, m, 10 + n);
      const Vector A0 = p.A;
      const double* w = weighted ? p.w.data() : nullptr;
      Vector reference;
      for (int32_t solver = 0; solver <= 6; ++solver) {
        Vector c(m), f(n);
        double mse = -1.0;
        ASSERT_EQ(LeastSquaresSolve(p.A.data(), n, m, p.y.data(), w, solver, {c.data(), f.data(), &mse, nullptr}), kOk)
            << "solver " << solver;
        EXPECT_EQ(p.A, A0);  // the caller's matrix is not touched
        // A vanishing gradient is a test independent of the solvers, so it would also expose a
        // mistake that all of them share, which comparing them with each other could not.
        for (double g : Gradient(p, c, weighted)) EXPECT_NEAR(g, 0.0, 1e-13) << "solver " << solver;
        // Solver 0 runs first and supplies the reference for the rest, so it has to stay at the
        // start of the loop.
        if (solver == 0) reference = c;
        for (int32_t j = 0; j < m; ++j) EXPECT_NEAR(c[j], reference[j], 1e-12) << "solver " << solver;
        // fitted = A c with the caller's A; mse = (1/n) sum |w| (y - f)^2.
        double sum = 0.0;
        for (int32_t i = 0; i < n; ++i) {
          double fi = 0.0;
          for (int32_t j = 0; j < m; ++j) fi += p.A[i * m + j] * c[j];
          // Equality here relies on the library adding the products in the same order as this
          // loop; a different order would differ in the last bits.
          EXPECT_EQ(f[i], fi);
          const double r = p.y[i] - fi;
          sum += (weighted ? std::fabs(p.w[i]) : 1.0) * r * r;
        }
        EXPECT_NEAR(mse, sum / n, 1e-15);
      }
    }
  }
}

TEST(LeastSquaresSolve, ExactPolynomialData) {
  // y = 2 - x + 0.5 x^2 - 0.25 x^3 at 0 .. 7: every solver recovers the coefficients.
  const int32_t n = 8, m = 4;
  Vector A(n * m), y(n);
  for (int32_t i = 0; i < n; ++i) {
    double power = 1.0;
    // The power is multiplied after each column, so row i holds 1, i, i^2, i^3 and row 0 holds 1,
    // 0, 0, 0. At i = 2 the ordinate is 2 - 2 + 2 - 2 = 0.
    for (int32_t j = 0; j < m; ++j, power *= i) A[i * m + j] = power;
    y[i] = 2.0 - i + 0.5 * i * i - 0.25 * i * i * i;
  }
  const double expected[] = {2.0, -1.0, 0.5, -0.25};
  for (int32_t solver = 0; solver <= 6; ++solver) {
    Vector c(m);
    ASSERT_EQ(LeastSquaresSolve(A.data(), n, m, y.data(), nullptr, solver, {c.data(), nullptr, nullptr, nullptr}), kOk);
    for (int32_t j = 0; j < m; ++j) EXPECT_NEAR(c[j], expected[j], 1e-10) << "solver " << solver;
  }
}

TEST(LeastSquaresSolve, FittedAndErrorOnlyWhenBothAreGiven) {
  const Problem p = RandomProblem(6, 2, 3);
  // The value 99 marks untouched memory. Passing just one of the two outputs must leave it as it
  // was, so a caller who wants the error has to supply room for the fitted values too.
  Vector c(2), f(6, 99.0);
  double mse = 99.0;
  ASSERT_EQ(LeastSquaresSolve(p.A.data(), 6, 2, p.y.data(), nullptr, 0, {c.data(), f.data(), nullptr, nullptr}), kOk);
  for (double v : f) EXPECT_EQ(v, 99.0);
  ASSERT_EQ(LeastSquaresSolve(p.A.data(), 6, 2, p.y.data(), nullptr, 0, {c.data(), nullptr, &mse, nullptr}), kOk);
  EXPECT_EQ(mse, 99.0);
}

TEST(LeastSquaresSolve, SingularSystems) {
  // The second column is zero.
  const int32_t n = 4, m = 2;
  const Vector A = {1, 0, 2, 0, 3, 0, 4, 0};
  const Vector y = {1, 2, 3, 4.5};
  // The array is indexed by solver number: 0 and 6 handle the missing rank, 1 to 4 report a
  // singular system, and 5 fails with its own code.
  const int32_t expected[] = {kOk, kSingular, kSingular, kSingular, kSingular, kNotPositiveDefinite, kOk};
  for (int32_t solver = 0; solver <= 6; ++solver) {
    // The start value 5 makes sure that the 0 expected in c[1] was written by the solver. The
    // other unknown is the sum of x y over the sum of x^2, 32 / 30.
    Vector c(m, 5.0);
    EXPECT_EQ(LeastSquaresSolve(A.data(), n, m, y.data(), nullptr, solver, {c.data(), nullptr, nullptr, nullptr}),
              expected[solver])
        << "solver " << solver;
    if (expected[solver] == kOk) {
      // The minimum-norm solution leaves the unused unknown at 0.
      EXPECT_NEAR(c[0], (1 + 4 + 9 + 18.0) / 30.0, 1e-15);
      EXPECT_EQ(c[1], 0.0);
    }
  }
}

TEST(LeastSquaresSolve, RankThresholdDropsNearlyDependentColumns) {
  // Columns 1 and 1 + 2^-50 e3: solver 6 discards the tiny singular value and returns the minimum-norm
  // solution (1/2, 1/2); solver 0 keeps it and fits y exactly through the first column.
  const double d = std::ldexp(1.0, -50);
  // The offset 2^-50 is four ulps of 1, so it survives the addition and the columns really differ,
  // but only in the last row.
  const Vector A = {1, 1, 1, 1, 1, 1 + d};
  const Vector y = {1, 1, 1};
  Vector c6(2), c0(2);
  ASSERT_EQ(LeastSquaresSolve(A.data(), 3, 2, y.data(), nullptr, 6, {c6.data(), nullptr, nullptr, nullptr}), kOk);
  EXPECT_NEAR(c6[0], 0.5, 1e-12);
  EXPECT_NEAR(c6[1], 0.5, 1e-12);
  ASSERT_EQ(LeastSquaresSolve(A.data(), 3, 2, y.data(), nullptr, 0, {c0.data(), nullptr, nullptr, nullptr}), kOk);
  // The exact answer is (1, 0), with a difference of 1. The bound is loose because such a tiny
  // singular value leaves the two coefficients badly determined, and only their sum is firm.
  EXPECT_GT(std::fabs(c0[0] - c0[1]), 0.1);
}

TEST(LeastSquaresSolve, CovarianceIsTheInverseOfTheNormalMatrix) {
  const Problem p = RandomProblem(12, 3, 7);
  const int32_t m = 3;
  for (bool weighted : {false, true}) {
    // N is A^T |W| A, built directly from the definition. The covariance is checked by multiplying
    // it with N and expecting the identity, so it is the plain inverse and is not scaled by the
    // residual error.
    Vector N(m * m, 0.0);
    for (int32_t i = 0; i < p.n; ++i)
      for (int32_t j = 0; j < m; ++j)
        for (int32_t k = 0; k < m; ++k)
          N[j * m + k] += p.A[i * m + j] * (weighted ? std::fabs(p.w[i]) : 1.0) * p.A[i * m + k];
    for (int32_t solver = 0; solver <= 6; ++solver) {
      Vector c(m), cov(m * m, 0.0);
      ASSERT_EQ(LeastSquaresSolve(p.A.data(), p.n, m, p.y.data(), weighted ? p.w.data() : nullptr, solver,
                                  {c.data(), nullptr, nullptr, cov.data()}),
                kOk);
      for (int32_t a = 0; a < m; ++a)
        for (int32_t b = 0; b < m; ++b) {
          double sum = 0.0;
          for (int32_t k = 0; k < m; ++k) sum += N[a * m + k] * cov[k * m + b];
          EXPECT_NEAR(sum, a == b ? 1.0 : 0.0, 1e-12) << "solver " << solver;
          EXPECT_NEAR(cov[a * m + b], cov[b * m + a], 1e-12);
        }
    }
  }
}

TEST(LeastSquaresSolve, NonFiniteInputsEndWithoutCrashing) {
  Problem p = RandomProblem(6, 2, 9);
  Vector c(2), f(6);
  double mse = 0.0;
  p.y[2] = std::numeric_limits<double>::quiet_NaN();
  for (int32_t solver = 0; solver <= 6; ++solver) {
    const int32_t code =
        LeastSquaresSolve(p.A.data(), 6, 2, p.y.data(), nullptr, solver, {c.data(), f.data(), &mse, nullptr});
    // A NaN in y does not stop any solver: the call succeeds and the NaN shows in the error.
    EXPECT_EQ(code, kOk) << "solver " << solver;
    EXPECT_TRUE(std::isnan(mse));
  }
  // Each bad value is replaced before the next is planted, so every loop tests one cause alone.
  p.y[2] = 0.5;
  p.A[3] = std::numeric_limits<double>::infinity();
  for (int32_t solver = 0; solver <= 6; ++solver) {
    const int32_t code =
        LeastSquaresSolve(p.A.data(), 6, 2, p.y.data(), nullptr, solver, {c.data(), f.data(), &mse, nullptr});
    // Solvers 0 and 6 must report the infinity; for the others the test asks only that the call
    // returns.
    if (solver == 0 || solver == 6) { EXPECT_EQ(code, kNotFinite); }
  }
  p.A[3] = 0.5;
  p.w[4] = std::numeric_limits<double>::quiet_NaN();
  for (int32_t solver = 0; solver <= 6; ++solver) {
    const int32_t code =
        LeastSquaresSolve(p.A.data(), 6, 2, p.y.data(), p.w.data(), solver, {c.data(), f.data(), &mse, nullptr});
    if (solver == 0 || solver == 6) { EXPECT_EQ(code, kNotFinite); }
  }
}

TEST(LeastSquaresSolve, AllocationFailureFreesEverything) {
  const Problem p = RandomProblem(7, 3, 5);
  for (bool withCovariance : {false, true}) {
    for (int32_t solver = 0; solver <= 6; ++solver) {
      Vector c(3), f(7), covariance(9);
      double mse = 0.0;
      // A null pointer leaves the covariance out, so each solver is tried both with and without
      // the work it needs.
      double* covOut = withCovariance ? covariance.data() : nullptr;
      SCOPED_TRACE(::testing::Message() << "solver " << solver);
      test::ExpectEveryAllocationFailureReported([&] {
        return LeastSquaresSolve(p.A.data(), 7, 3, p.y.data(), p.w.data(), solver, {c.data(), f.data(), &mse, covOut});
      });
    }
  }
}

TEST(LeastSquaresSolve, CertifiedWamplerPolynomials) {
  // NIST StRD Wampler1 and Wampler2: y = sum of b_k x^k, k = 0 .. 5, at x = 0 .. 20, exactly; the
  // certified coefficients are b_k = 1 and b_k = 10^-k, with residual standard deviation 0.
  const int32_t n = 21, m = 6;
  std::vector<double> A(n * m);
  for (int32_t i = 0; i < n; ++i) {
    double power = 1.0;
    // The columns run from 1 up to 20^5 = 3200000, which makes the system badly conditioned and a
    // hard test of accuracy.
    for (int32_t k = 0; k < m; ++k, power *= i) A[i * m + k] = power;
  }
  for (int32_t set = 1; set <= 2; ++set) {
    std::vector<double> b(m), y(n, 0.0);
    // In the second set the coefficients fall from 1 to 1e-5, so the tolerance below is relative:
    // the last one must be right to within 1e-13.
    for (int32_t k = 0; k < m; ++k) b[k] = set == 1 ? 1.0 : std::pow(10.0, -k);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t k = 0; k < m; ++k) y[i] += b[k] * A[i * m + k];
    // The SVD and QR solvers keep at least 8 significant digits; the normal equations square the
    // condition number and are only checked to finish.
    for (int32_t solver : {0, 1, 6, 4, 5}) {
      std::vector<double> c(m), f(n);
      double mse = -1.0;
      ASSERT_EQ(LeastSquaresSolve(A.data(), n, m, y.data(), nullptr, solver, {c.data(), f.data(), &mse, nullptr}), kOk)
          << "Wampler" << set << " solver " << solver;
      if (solver == 4 || solver == 5) continue;
      for (int32_t k = 0; k < m; ++k)
        EXPECT_NEAR(c[k], b[k], 1e-8 * std::fabs(b[k])) << "Wampler" << set << " solver " << solver << " b" << k;
    }
  }
}

}  // namespace
}  // namespace wvk
