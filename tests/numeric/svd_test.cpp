// Singular value decomposition: reconstruction, orthogonality and ordering over tall, square, wide and
// rank-deficient matrices; the input checks; back substitution and its threshold.
#include "numeric/svd.h"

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

using Matrix = std::vector<double>;  // row-major

Matrix Random(int32_t r, int32_t c, uint64_t seed, double scale = 1.0) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix a(static_cast<std::size_t>(r) * c);
  for (double& v : a) v = scale * u(gen);
  return a;
}

// r x c matrix of rank k: (r x k) times (k x c).
Matrix RandomOfRank(int32_t r, int32_t c, int32_t k, uint64_t seed) {
  const Matrix left = Random(r, k, seed), right = Random(k, c, seed + 1);
  Matrix a(static_cast<std::size_t>(r) * c, 0.0);
  for (int32_t i = 0; i < r; ++i)
    for (int32_t j = 0; j < c; ++j)
      for (int32_t q = 0; q < k; ++q) a[i * c + j] += left[i * k + q] * right[q * c + j];
  return a;
}

double MaxAbs(const Matrix& a) {
  double m = 0.0;
  for (double v : a) m = std::max(m, std::fabs(v));
  return m;
}

// Checks A = U diag(s) V^T with U r x k, V c x k (k = min(r, c)), s descending and non-negative, V's
// columns orthonormal, and U's columns orthonormal where their singular value is not negligible.
void ExpectDecomposition(const Matrix& a, int32_t r, int32_t c) {
  const int32_t k = std::min(r, c);
  Matrix U(static_cast<std::size_t>(r) * k), s(k), V(static_cast<std::size_t>(c) * k);
  ASSERT_EQ(SvdDecompose(a.data(), r, c, U.data(), s.data(), V.data()), kOk) << r << "x" << c;
  const double scale = MaxAbs(a);
  const double tol = 64.0 * std::numeric_limits<double>::epsilon() * std::max(r, c);
  for (int32_t j = 0; j < k; ++j) {
    EXPECT_GE(s[j], 0.0);
    if (j > 0) { EXPECT_GE(s[j - 1], s[j]); }
  }
  for (int32_t i = 0; i < r; ++i)
    for (int32_t j = 0; j < c; ++j) {
      double sum = 0.0;
      for (int32_t q = 0; q < k; ++q) sum += U[i * k + q] * s[q] * V[j * k + q];
      EXPECT_NEAR(sum, a[i * c + j], tol * scale) << r << "x" << c << " at " << i << "," << j;
    }
  for (int32_t p = 0; p < k; ++p)
    for (int32_t q = 0; q < k; ++q) {
      double vv = 0.0, uu = 0.0;
      for (int32_t j = 0; j < c; ++j) vv += V[j * k + p] * V[j * k + q];
      for (int32_t i = 0; i < r; ++i) uu += U[i * k + p] * U[i * k + q];
      EXPECT_NEAR(vv, p == q ? 1.0 : 0.0, tol);
      if (s[p] > tol * s[0] && s[q] > tol * s[0]) { EXPECT_NEAR(uu, p == q ? 1.0 : 0.0, tol); }
    }
}

TEST(SvdDecompose, ReproducesRandomMatrices) {
  const int32_t shapes[][2] = {{1, 1}, {5, 1},   {1, 5},  {2, 2},  {3, 3},   {7, 3},
                               {3, 7}, {10, 10}, {40, 6}, {6, 40}, {25, 24}, {24, 25}};
  uint64_t seed = 1;
  for (const auto& shape : shapes) ExpectDecomposition(Random(shape[0], shape[1], seed++), shape[0], shape[1]);
}

TEST(SvdDecompose, ReproducesRankDeficientMatrices) {
  ExpectDecomposition(RandomOfRank(8, 5, 2, 11), 8, 5);
  ExpectDecomposition(RandomOfRank(5, 8, 3, 12), 5, 8);
  ExpectDecomposition(RandomOfRank(6, 6, 1, 13), 6, 6);
  ExpectDecomposition(Matrix(12, 0.0), 4, 3);
  // A zero column, a repeated column and a zero row.
  ExpectDecomposition({1, 0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4}, 4, 3);
  ExpectDecomposition({1, 2, 3, 0, 0, 0, 4, 5, 6}, 3, 3);
}

TEST(SvdDecompose, ScaleDoesNotMatter) {
  // Small and large matrices decompose to the same relative accuracy: the negligibility test is
  // relative to the bidiagonal's norm.
  uint64_t seed = 21;
  for (double scale : {1e-100, 1e-20, 1e-8, 1e8, 1e20, 1e100}) ExpectDecomposition(Random(6, 4, seed++, scale), 6, 4);
}

TEST(SvdDecompose, ExtremeScalesDecompose) {
  // Matrices far from unit scale, where squaring a singular value would overflow or underflow.
  uint64_t seed = 31;
  for (double scale : {1e-300, 1e-200, 1e200, 1e300}) ExpectDecomposition(Random(6, 4, seed++, scale), 6, 4);
  for (double scale : {1e-200, 1e200}) ExpectDecomposition(Random(3, 5, seed++, scale), 3, 5);
}

TEST(SvdDecompose, ScalingIsExact) {
  // A power-of-two multiple decomposes to the same U and V and exactly scaled singular values.
  const Matrix a = Random(7, 4, 35);
  Matrix big = a;
  for (double& v : big) v = std::ldexp(v, 700);
  Matrix U(28), s(4), V(16), Ub(28), sb(4), Vb(16);
  ASSERT_EQ(SvdDecompose(a.data(), 7, 4, U.data(), s.data(), V.data()), kOk);
  ASSERT_EQ(SvdDecompose(big.data(), 7, 4, Ub.data(), sb.data(), Vb.data()), kOk);
  EXPECT_EQ(U, Ub);
  EXPECT_EQ(V, Vb);
  for (int j = 0; j < 4; ++j) EXPECT_EQ(sb[j], std::ldexp(s[j], 700));
}

TEST(SvdDecompose, KnownSingularValues) {
  // [[3, 0], [4, 5]] has singular values 3 sqrt(5) and sqrt(5).
  const double a[] = {3, 0, 4, 5};
  double U[4], s[2], V[4];
  ASSERT_EQ(SvdDecompose(a, 2, 2, U, s, V), kOk);
  EXPECT_NEAR(s[0], 3.0 * std::sqrt(5.0), 1e-14);
  EXPECT_NEAR(s[1], std::sqrt(5.0), 1e-14);
  // A diagonal with negative entries comes out as their magnitudes, sorted.
  const double d[] = {-1, 0, 0, 0, 3, 0, 0, 0, -2};
  double Ud[9], sd[3], Vd[9];
  ASSERT_EQ(SvdDecompose(d, 3, 3, Ud, sd, Vd), kOk);
  EXPECT_EQ(sd[0], 3.0);
  EXPECT_EQ(sd[1], 2.0);
  EXPECT_EQ(sd[2], 1.0);
}

TEST(SvdDecompose, OverwritesItsInputWhenAskedTo) {
  Matrix a = Random(9, 4, 31);
  const Matrix original = a;
  Matrix s(4), V(16), U(36);
  ASSERT_EQ(SvdDecompose(original.data(), 9, 4, U.data(), s.data(), V.data()), kOk);
  Matrix s2(4), V2(16);
  ASSERT_EQ(SvdDecompose(a.data(), 9, 4, a.data(), s2.data(), V2.data()), kOk);
  EXPECT_EQ(a, U);
  EXPECT_EQ(s, s2);
  EXPECT_EQ(V, V2);
}

TEST(SvdDecompose, RejectsBadSizesAndUnusableElements) {
  double a[6] = {1, 2, 3, 4, 5, 6}, U[6], s[2], V[4];
  EXPECT_EQ(SvdDecompose(a, 0, 2, U, s, V), kCountBelowOne);
  EXPECT_EQ(SvdDecompose(a, 3, 0, U, s, V), kCountBelowOne);
  EXPECT_EQ(SvdDecompose(a, -1, 2, U, s, V), kCountBelowOne);
  const double max = std::numeric_limits<double>::max();
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity(),
                        max,
                        -max,
                        -1.7976931348623e308};
  for (double v : bad) {
    double b[6] = {1, 2, 3, 4, 5, 6};
    b[4] = v;
    EXPECT_EQ(SvdDecompose(b, 3, 2, U, s, V), kNotFinite) << v;
    EXPECT_EQ(SvdDecompose(b, 2, 3, U, s, V), kNotFinite) << v;
  }
  // Just inside the rejected range on both sides.
  double ok[6] = {1, 2, 3, 4, 5, std::nextafter(max, 0.0)};
  EXPECT_NE(SvdDecompose(ok, 3, 2, U, s, V), kNotFinite);
  double ok2[6] = {1, 2, 3, 4, 5, -1.7976931348622e308};
  EXPECT_NE(SvdDecompose(ok2, 3, 2, U, s, V), kNotFinite);
}

TEST(SvdDecompose, SingularValuesBeyondTheRangeAreInfinite) {
  // Finite elements whose singular values exceed the largest double: U and V are still right.
  Matrix a(12, 1e308);
  for (int i = 0; i < 12; i += 5) a[i] = -1e308;
  Matrix U(12), s(3), V(9);
  ASSERT_EQ(SvdDecompose(a.data(), 4, 3, U.data(), s.data(), V.data()), kOk);
  EXPECT_EQ(s[0], std::numeric_limits<double>::infinity());
  Matrix scaled = a;
  for (double& v : scaled) v *= 1e-300;
  Matrix Us(12), ss(3), Vs(9);
  ASSERT_EQ(SvdDecompose(scaled.data(), 4, 3, Us.data(), ss.data(), Vs.data()), kOk);
  for (int j = 0; j < 3; ++j) {
    const double expected = ss[j] * 1e300;
    if (std::isinf(expected)) {
      EXPECT_EQ(s[j], expected);
    } else {
      EXPECT_NEAR(s[j], expected, 1e-12 * expected);
    }
  }
  const Matrix column(5, 1e308);
  double u[5], sc = 0.0, v = 0.0;
  ASSERT_EQ(SvdDecompose(column.data(), 5, 1, u, &sc, &v), kOk);
  EXPECT_EQ(sc, std::numeric_limits<double>::infinity());
  EXPECT_EQ(std::fabs(v), 1.0);
}

TEST(SvdDecompose, AllocationFailureFreesEverything) {
  for (const auto& shape : {std::pair{5, 3}, std::pair{3, 5}}) {
    const int32_t r = shape.first, c = shape.second;  // plain copies: lambdas cannot capture bindings in clang 14
    const Matrix a = Random(r, c, 41);
    Matrix U(15), s(3), V(15);
    test::ExpectEveryAllocationFailureReported(
        [&] { return SvdDecompose(a.data(), r, c, U.data(), s.data(), V.data()); });
  }
}

TEST(SvdBackSubstitute, UsesOnlySingularValuesAboveTheThreshold) {
  // U = V = I: coefficients[j] = y[j] / s[j] for the values kept.
  const double I[] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double y[] = {4, 6, 9};
  double c[3] = {7, 7, 7};
  const double s[] = {2, 3, 0};
  ASSERT_EQ(SvdBackSubstitute(I, s, I, y, 3, 3, 0.0, c), kOk);
  EXPECT_EQ(c[0], 2.0);
  EXPECT_EQ(c[1], 2.0);
  EXPECT_EQ(c[2], 0.0);
  ASSERT_EQ(SvdBackSubstitute(I, s, I, y, 3, 3, 2.5, c), kOk);
  EXPECT_EQ(c[0], 0.0);
  EXPECT_EQ(c[1], 2.0);
  const double withNaN[] = {2, std::numeric_limits<double>::quiet_NaN(), 3};
  ASSERT_EQ(SvdBackSubstitute(I, withNaN, I, y, 3, 3, 0.0, c), kOk);
  EXPECT_EQ(c[0], 2.0);
  EXPECT_EQ(c[1], 0.0);
  EXPECT_EQ(c[2], 3.0);
  EXPECT_EQ(SvdBackSubstitute(I, s, I, y, 0, 3, 0.0, c), kCountBelowOne);
  EXPECT_EQ(SvdBackSubstitute(I, s, I, y, 3, 0, 0.0, c), kCountBelowOne);
}

TEST(SvdBackSubstitute, SolvesThroughTheDecomposition) {
  // Tall full-rank system with an exact solution.
  const int32_t r = 7, c = 3;
  const Matrix a = Random(r, c, 51);
  const double x[] = {0.5, -2.0, 3.25};
  Matrix y(r, 0.0);
  for (int32_t i = 0; i < r; ++i)
    for (int32_t j = 0; j < c; ++j) y[i] += a[i * c + j] * x[j];
  Matrix U(r * c), s(c), V(c * c), out(c);
  ASSERT_EQ(SvdDecompose(a.data(), r, c, U.data(), s.data(), V.data()), kOk);
  ASSERT_EQ(SvdBackSubstitute(U.data(), s.data(), V.data(), y.data(), r, c, 0.0, out.data()), kOk);
  for (int32_t j = 0; j < c; ++j) EXPECT_NEAR(out[j], x[j], 1e-13);
  testing::FailAllocationAt(1);
  EXPECT_EQ(SvdBackSubstitute(U.data(), s.data(), V.data(), y.data(), r, c, 0.0, out.data()), kNoMemory);
  testing::FailAllocationAt(0);
}

}  // namespace
}  // namespace wvk
