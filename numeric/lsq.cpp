// Linear least squares A c = y with seven solvers: singular value decomposition (with and without a
// rank threshold), QR through LAPACK's LQ of the transpose, and the normal equations by LU or Cholesky.
#include "numeric/lsq.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/codes.h"
#include "core/scratch.h"
#include "numeric/matrix.h"

// LAPACK (Fortran symbols, column-major, every argument by address).
extern "C" {
void dgelqf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, const int* lwork,
             int* info);
void dorglq_(const int* m, const int* n, const int* k, double* a, const int* lda, const double* tau, double* work,
             const int* lwork, int* info);
}

namespace wvk {
namespace {

// The work size that a LAPACK query returned, as the int it takes back.
int WorkSize(double optimal) {
  if (!(optimal >= 1.0)) return 1;
  if (optimal >= 2147483647.0) return 2147483647;
  return static_cast<int>(optimal);
}

enum Solver : int32_t {
  kSvd = 0,
  kQr1 = 1,
  kQr2 = 2,
  kQr3 = 3,
  kNormalLu = 4,
  kNormalCholesky = 5,
  kSvdRankThreshold = 6,
};

// covariance (m x m) = V diag(1 / s^2) V^T over the singular values above the threshold.
void SvdCovariance(const double* s, const double* V, int32_t m, double threshold, double* covariance) {
  for (int32_t a = 0; a < m; ++a) {
    for (int32_t b = 0; b < m; ++b) {
      double sum = 0.0;
      for (int32_t j = 0; j < m; ++j) {
        if (!(threshold < s[j])) continue;
        sum += V[MatrixIndex(a, m, j)] * V[MatrixIndex(b, m, j)] / (s[j] * s[j]);
      }
      covariance[MatrixIndex(a, m, b)] = sum;
    }
  }
}

// Solvers 0 and 6 on the weighted working copy a (n x m, overwritten by U) and yw.
int32_t SolveSvd(double* a, int32_t n, int32_t m, const double* yw, bool rankThreshold, double* coefficients,
                 double* covariance) {
  Scratch<double> s, V;
  if (!s.Allocate(static_cast<std::size_t>(m)) || !V.Allocate(MatrixIndex(m, m, 0))) return kNoMemory;
  int32_t code = SvdDecompose(a, n, m, a, s.data(), V.data());
  if (code != kOk) return code;
  // Singular values come sorted, so s[0] is the largest.
  const double threshold = rankThreshold ? static_cast<double>(n) * s[0] * kEpsilon : 0.0;
  code = SvdBackSubstitute(a, s.data(), V.data(), yw, n, m, threshold, coefficients);
  if (code != kOk) return code;
  if (covariance != nullptr) SvdCovariance(s.data(), V.data(), m, threshold, covariance);
  return kOk;
}

// covariance = R^-1 R^-T for the upper triangular R (m x m, row-major), column by column of R^-1.
int32_t TriangularCovariance(const double* R, int32_t m, double* covariance) {
  Scratch<double> inv;
  if (!inv.AllocateZeroed(MatrixIndex(m, m, 0))) return kNoMemory;
  // inv = R^-1, upper triangular: solve R x = e_col.
  for (int32_t col = 0; col < m; ++col) {
    for (int32_t j = col; j >= 0; --j) {
      double sum = j == col ? 1.0 : 0.0;
      for (int32_t k = j + 1; k <= col; ++k) sum -= R[MatrixIndex(j, m, k)] * inv[MatrixIndex(k, m, col)];
      inv[MatrixIndex(j, m, col)] = sum / R[MatrixIndex(j, m, j)];
    }
  }
  for (int32_t a = 0; a < m; ++a) {
    for (int32_t b = 0; b < m; ++b) {
      double sum = 0.0;
      for (int32_t k = 0; k < m; ++k) sum += inv[MatrixIndex(a, m, k)] * inv[MatrixIndex(b, m, k)];
      covariance[MatrixIndex(a, m, b)] = sum;
    }
  }
  return kOk;
}

// Solvers 1 to 3. The row-major n x m matrix a is, read column-major, its m x n transpose, whose LQ
// factorisation A^T = L Q is the QR factorisation A = Q^T L^T. After DORGLQ, a read row-major is the
// n x m matrix Q^T with orthonormal columns, and R = L^T.
int32_t SolveQr(double* a, int32_t n, int32_t m, const double* yw, double* coefficients, double* covariance) {
  const int rows = m, cols = n, lda = m, reflectors = m;
  Scratch<double> tau, R;
  if (!tau.Allocate(static_cast<std::size_t>(m)) || !R.AllocateZeroed(MatrixIndex(m, m, 0))) return kNoMemory;
  int info = 0;
  const int query = -1;
  double optimal = 0.0;
  // LAPACK reports only illegal arguments in info, which these sizes never are.
  dgelqf_(&rows, &cols, a, &lda, tau.data(), &optimal, &query, &info);
  if (info != 0) return kCountBelowOne;
  int lwork = WorkSize(optimal);
  {
    Scratch<double> work;
    if (!work.Allocate(static_cast<std::size_t>(lwork))) return kNoMemory;
    dgelqf_(&rows, &cols, a, &lda, tau.data(), work.data(), &lwork, &info);
    if (info != 0) return kCountBelowOne;
  }
  // L (column-major, lower) at a[i + j*m], i >= j, is R(j, i) row-major at the same place.
  for (int32_t j = 0; j < m; ++j)
    for (int32_t i = j; i < m; ++i) R[MatrixIndex(j, m, i)] = a[MatrixIndex(j, m, i)];

  dorglq_(&rows, &cols, &reflectors, a, &lda, tau.data(), &optimal, &query, &info);
  if (info != 0) return kCountBelowOne;
  lwork = WorkSize(optimal);
  {
    Scratch<double> work;
    if (!work.Allocate(static_cast<std::size_t>(lwork))) return kNoMemory;
    dorglq_(&rows, &cols, &reflectors, a, &lda, tau.data(), work.data(), &lwork, &info);
    if (info != 0) return kCountBelowOne;
  }

  // coefficients = Q^T y, then back substitution with R.
  for (int32_t j = 0; j < m; ++j) {
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += a[MatrixIndex(i, m, j)] * yw[i];
    coefficients[j] = sum;
  }
  for (int32_t j = m - 1; j >= 0; --j) {
    const double diagonal = R[MatrixIndex(j, m, j)];
    if (diagonal == 0.0) return kSingular;
    double sum = coefficients[j];
    for (int32_t k = j + 1; k < m; ++k) sum -= R[MatrixIndex(j, m, k)] * coefficients[k];
    coefficients[j] = sum / diagonal;
  }
  if (covariance != nullptr) return TriangularCovariance(R.data(), m, covariance);
  return kOk;
}

// N = A^T W A (m x m) and b = A^T W y, each sum over the rows in order; W = diag(|w|) or the identity.
void NormalEquations(const double* A, int32_t n, int32_t m, const double* y, const double* weights, double* N,
                     double* b) {
  for (int32_t j = 0; j < m; ++j) {
    for (int32_t k = 0; k < m; ++k) {
      double sum = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        const double w = weights != nullptr ? std::fabs(weights[i]) : 1.0;
        sum += A[MatrixIndex(i, m, j)] * w * A[MatrixIndex(i, m, k)];
      }
      N[MatrixIndex(j, m, k)] = sum;
    }
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      const double w = weights != nullptr ? std::fabs(weights[i]) : 1.0;
      sum += A[MatrixIndex(i, m, j)] * w * y[i];
    }
    b[j] = sum;
  }
}

// Solver 4: LU with row pivoting of N (overwritten), solving N c = b for each right-hand side in rhs
// (m x count, column per right-hand side, overwritten by the solutions).
int32_t SolveLu(double* N, int32_t m, double* rhs, int32_t count) {
  for (int32_t k = 0; k < m; ++k) {
    int32_t pivot = k;
    double largest = std::fabs(N[MatrixIndex(k, m, k)]);
    for (int32_t i = k + 1; i < m; ++i) {
      const double v = std::fabs(N[MatrixIndex(i, m, k)]);
      if (v > largest) {
        largest = v;
        pivot = i;
      }
    }
    if (largest == 0.0) return kSingular;
    if (pivot != k) {
      for (int32_t j = 0; j < m; ++j) {
        const double t = N[MatrixIndex(k, m, j)];
        N[MatrixIndex(k, m, j)] = N[MatrixIndex(pivot, m, j)];
        N[MatrixIndex(pivot, m, j)] = t;
      }
      for (int32_t j = 0; j < count; ++j) {
        const double t = rhs[MatrixIndex(k, count, j)];
        rhs[MatrixIndex(k, count, j)] = rhs[MatrixIndex(pivot, count, j)];
        rhs[MatrixIndex(pivot, count, j)] = t;
      }
    }
    const double diagonal = N[MatrixIndex(k, m, k)];
    for (int32_t i = k + 1; i < m; ++i) {
      const double factor = N[MatrixIndex(i, m, k)] / diagonal;
      N[MatrixIndex(i, m, k)] = factor;
      for (int32_t j = k + 1; j < m; ++j) N[MatrixIndex(i, m, j)] -= factor * N[MatrixIndex(k, m, j)];
      for (int32_t j = 0; j < count; ++j) rhs[MatrixIndex(i, count, j)] -= factor * rhs[MatrixIndex(k, count, j)];
    }
  }
  for (int32_t j = 0; j < count; ++j) {
    for (int32_t i = m - 1; i >= 0; --i) {
      double sum = rhs[MatrixIndex(i, count, j)];
      for (int32_t k = i + 1; k < m; ++k) sum -= N[MatrixIndex(i, m, k)] * rhs[MatrixIndex(k, count, j)];
      rhs[MatrixIndex(i, count, j)] = sum / N[MatrixIndex(i, m, i)];
    }
  }
  return kOk;
}

// Solver 5: Cholesky N = L L^T (L in the lower triangle of N), then N c = b for each column of rhs.
int32_t SolveCholesky(double* N, int32_t m, double* rhs, int32_t count) {
  for (int32_t j = 0; j < m; ++j) {
    double d = N[MatrixIndex(j, m, j)];
    for (int32_t k = 0; k < j; ++k) d -= N[MatrixIndex(j, m, k)] * N[MatrixIndex(j, m, k)];
    if (d <= 0.0) return kNotPositiveDefinite;
    const double root = std::sqrt(d);
    N[MatrixIndex(j, m, j)] = root;
    for (int32_t i = j + 1; i < m; ++i) {
      double sum = N[MatrixIndex(i, m, j)];
      for (int32_t k = 0; k < j; ++k) sum -= N[MatrixIndex(i, m, k)] * N[MatrixIndex(j, m, k)];
      N[MatrixIndex(i, m, j)] = sum / root;
    }
  }
  for (int32_t c = 0; c < count; ++c) {
    for (int32_t i = 0; i < m; ++i) {
      double sum = rhs[MatrixIndex(i, count, c)];
      for (int32_t k = 0; k < i; ++k) sum -= N[MatrixIndex(i, m, k)] * rhs[MatrixIndex(k, count, c)];
      rhs[MatrixIndex(i, count, c)] = sum / N[MatrixIndex(i, m, i)];
    }
    for (int32_t i = m - 1; i >= 0; --i) {
      double sum = rhs[MatrixIndex(i, count, c)];
      for (int32_t k = i + 1; k < m; ++k) sum -= N[MatrixIndex(k, m, i)] * rhs[MatrixIndex(k, count, c)];
      rhs[MatrixIndex(i, count, c)] = sum / N[MatrixIndex(i, m, i)];
    }
  }
  return kOk;
}

// Solvers 4 and 5: the right-hand sides are b and, for the covariance, the columns of the identity.
int32_t SolveNormal(const double* A, int32_t n, int32_t m, const double* y, const double* weights, bool cholesky,
                    double* coefficients, double* covariance) {
  const int32_t count = covariance != nullptr ? m + 1 : 1;
  Scratch<double> N, b, rhs;
  if (!N.Allocate(MatrixIndex(m, m, 0)) || !b.Allocate(static_cast<std::size_t>(m)) ||
      !rhs.AllocateZeroed(MatrixIndex(m, count, 0)))
    return kNoMemory;
  NormalEquations(A, n, m, y, weights, N.data(), b.data());
  for (int32_t i = 0; i < m; ++i) {
    rhs[MatrixIndex(i, count, 0)] = b[i];
    if (count > 1) rhs[MatrixIndex(i, count, i + 1)] = 1.0;
  }
  const int32_t code =
      cholesky ? SolveCholesky(N.data(), m, rhs.data(), count) : SolveLu(N.data(), m, rhs.data(), count);
  if (code != kOk) return code;
  for (int32_t i = 0; i < m; ++i) coefficients[i] = rhs[MatrixIndex(i, count, 0)];
  if (covariance != nullptr)
    for (int32_t i = 0; i < m; ++i)
      for (int32_t j = 0; j < m; ++j) covariance[MatrixIndex(i, m, j)] = rhs[MatrixIndex(i, count, j + 1)];
  return kOk;
}

}  // namespace

int32_t LeastSquaresSolve(const double* A, int32_t n, int32_t m, const double* y, const double* weights, int32_t solver,
                          const LeastSquaresOutputs& out) noexcept {
  double *coefficients = out.coefficients, *fitted = out.fitted, *mse = out.mse, *covariance = out.covariance;
  if (m < 1) return kNoUnknowns;
  if (n < m) return kTooFewPoints;
  if (solver > kSvdRankThreshold || solver < kSvd) return kBadSelector;

  int32_t code = kOk;
  if (solver == kNormalLu || solver == kNormalCholesky) {
    code = SolveNormal(A, n, m, y, weights, solver == kNormalCholesky, coefficients, covariance);
  } else {
    // Working copies; with weights each row and its y[i] are scaled by sqrt(|w[i]|).
    Scratch<double> a, yw;
    if (!a.AllocateCopy(A, MatrixIndex(n, m, 0)) || !yw.AllocateCopy(y, static_cast<std::size_t>(n))) return kNoMemory;
    if (weights != nullptr) {
      for (int32_t i = 0; i < n; ++i) {
        const double root = std::sqrt(std::fabs(weights[i]));
        for (int32_t j = 0; j < m; ++j) a[MatrixIndex(i, m, j)] *= root;
        yw[i] *= root;
      }
    }
    if (solver == kSvd || solver == kSvdRankThreshold)
      code = SolveSvd(a.data(), n, m, yw.data(), solver == kSvdRankThreshold, coefficients, covariance);
    else
      code = SolveQr(a.data(), n, m, yw.data(), coefficients, covariance);
  }
  if (code != kOk) return code;

  if (fitted != nullptr && mse != nullptr) {
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      double f = 0.0;
      for (int32_t j = 0; j < m; ++j) f += A[MatrixIndex(i, m, j)] * coefficients[j];
      fitted[i] = f;
      const double r = y[i] - f;
      sum += weights != nullptr ? std::fabs(weights[i]) * r * r : r * r;
    }
    *mse = (1.0 / static_cast<double>(n)) * sum;
  }
  return kOk;
}

}  // namespace wvk
