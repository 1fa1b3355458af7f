// Linear least squares: the solvers under the fits of numeric/fit.h. Matrices are row-major (element
// (i, j) of an r x c matrix at i * c + j). Results are 0 or a negative numeric support code
// (core/codes.h). Every routine allocates its work space through Scratch and frees it on every path; no
// state is kept.
#ifndef WVK_NUMERIC_LSQ_H
#define WVK_NUMERIC_LSQ_H

#include <cstdint>

#include "numeric/svd.h"

namespace wvk {

// What a least-squares solve writes: m coefficients, and optionally fitted values, the mse and the
// covariance (see LeastSquaresSolve).
struct LeastSquaresOutputs {
  double* coefficients = nullptr;
  double* fitted = nullptr;
  double* mse = nullptr;
  double* covariance = nullptr;
};

// Least-squares solution of A c = y. A: n x m (n observations, m unknowns), not changed. y: n values.
// weights: n values or null; solvers 0 to 3 and 6 scale row i and y[i] of a working copy by sqrt(|w[i]|),
// solvers 4 and 5 form A^T W A c = A^T W y with W = diag(|w|).
//   0  SVD, every singular value above 0 used (minimum-norm solution of a rank-deficient system)
//   1, 2, 3  Householder QR (LAPACK LQ of the transpose), Q^T y and back substitution
//   4  normal equations by LU with row pivoting     5  normal equations by Cholesky
//   6  SVD, singular values above n s[0] 2^-52 used
// out.coefficients: m values. out.fitted (n) and out.mse: written only when both are given, fitted = A c with the
// caller's A and mse = (1/n) sum |w| (y - fitted)^2. out.covariance (m x m or null): (A^T W A)^-1, for
// solvers 0 and 6 the pseudo-inverse over the singular values used; not scaled by the mse.
// Codes in order: -20021 m < 1; -20037 n < m; -20061 solver outside 0 .. 6; then -20001, -20068 (SVD of
// an unusable element, including a NaN weight), -20062, -20041 (solvers 1 to 4: zero pivot or zero
// diagonal element), -20071 (solver 5: not positive definite).
int32_t LeastSquaresSolve(const double* A, int32_t n, int32_t m, const double* y, const double* weights, int32_t solver,
                          const LeastSquaresOutputs& out) noexcept;

}  // namespace wvk

#endif
