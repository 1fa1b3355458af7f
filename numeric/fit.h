// Curve fitting and least squares: polynomial and line evaluation, line fits, polynomial fits and the
// least-squares machinery under them (singular value decomposition and back substitution, QR through
// LAPACK, normal equations). Matrices are row-major (element (i, j) of an r x c matrix at i * c + j).
// Results are 0, a negative numeric support code or the positive warning kOrderClipped (core/codes.h).
// Every routine allocates its work space through Scratch and frees it on every path; on a failure the
// outputs are left as they stand (possibly partly written). No state is kept: any number of threads may
// call these on distinct arrays. NaN and infinite data propagate as IEEE values, except where a routine
// below says it rejects them.
#ifndef WVK_NUMERIC_FIT_H
#define WVK_NUMERIC_FIT_H

#include <cstdint>

namespace wvk {

// output[i] = c[0] + c[1] x[i] + ... + c[K-1] x[i]^(K-1), summed from the lowest power up with the power
// formed by repeated multiplication (not Horner's scheme). x[count], c[K], output[count]. output null:
// the values overwrite x, which must then be writable; output == x is also exact. No allocation.
// -20003 for count < 1 or K < 1.
int32_t PolyEval(const double* x, int32_t count, const double* c, int32_t K, double* output) noexcept;

// output[i] = intercept + slope * x[i]; output null: in place as for PolyEval. No allocation.
// -20003 for count < 1.
int32_t LinearEval(const double* x, int32_t count, double slope, double intercept, double* output) noexcept;

// Least-squares line through (x[i], y[i]), i < n, in closed form:
//   D = Sx^2 - n Sxx, slope = (Sy Sx - n Sxy) / D, intercept = (Sxy Sx - Sy Sxx) / D.
// Coincident abscissae give D = 0 and non-finite slope and intercept without an error code.
// weights (n values or null): normalised to |w[i]| / max |w|; all zero means the unweighted fit; the
// sums are then weighted (n becomes the sum of the weights). fitted (n or null): slope x[i] + intercept.
// mse (or null): written only together with fitted, (1/n) sum w (y - fitted)^2 (w = 1 unweighted).
// slope and intercept may be null (skipped). No allocation.
// -20006 for n < 2; with weights -20068 for a NaN weight, -20141 for exactly one non-zero weight.
int32_t LinearFit(const double* x, const double* y, int32_t n, const double* weights, double* fitted, double* slope,
                  double* intercept, double* mse) noexcept;

// Polynomial fit of the given order to (x[i], y[i]), i < n; coefficients: order + 1 values, lowest power
// first. Powers up to min(order, 25) are fitted; the coefficients of powers 26 .. order are 0 and the
// result is then the warning 20031 (when the solve succeeded). weights: n values or null (|w| counts).
// solver 0 .. 6: as LeastSquaresSolve.
// fixedPowers / fixedValues (fixedCount each): coefficients the caller prescribes; the powers must be
// distinct and within 0 .. order (-20061 otherwise, also for a null array with fixedCount > 0). Their
// terms are subtracted from y, the remaining powers are solved for, and the coefficient vector holds
// both. With every coefficient prescribed no solve is made.
// algorithm: 1 least absolute residual, 2 bisquare (Tukey, 4.685, MAD / 0.6745, leverage-adjusted
// residuals, leverage capped at 0.9999), anything else plain least squares. Both robust fits start from
// the plain fit and reweight; robust weights multiply |w|. tolerance <= 0 means 0.0001. residualFloor
// (algorithm 1): stop once the mean absolute residual is at or below it. iterationLimit (robust only):
// in, the most reweighting steps (null or <= 0: 100); out, the steps made. A step that would leave fewer
// non-zero weights than free coefficients is not taken.
// fitted (n or null) and mse (or null): the polynomial at each x[i] and (1/n) sum |w| (y - fitted)^2.
// On the plain path without prescribed coefficients they come from LeastSquaresSolve and are written
// only when both are given; on the other paths each is written when given.
// -20103 for order < 0 or fixedCount < 0; -20037 for n <= order - fixedCount; -20001; the solver's codes.
int32_t PolyFit(const double* x, const double* y, const double* weights, int32_t n, int32_t order, int32_t solver,
                const int32_t* fixedPowers, const double* fixedValues, int32_t fixedCount, double* fitted,
                double* coefficients, double* mse, int32_t algorithm, double tolerance, double residualFloor,
                int32_t* iterationLimit) noexcept;

// Least-squares solution of A c = y. A: n x m (n observations, m unknowns), not changed. y: n values.
// weights: n values or null; solvers 0 to 3 and 6 scale row i and y[i] of a working copy by sqrt(|w[i]|),
// solvers 4 and 5 form A^T W A c = A^T W y with W = diag(|w|).
//   0  SVD, every singular value above 0 used (minimum-norm solution of a rank-deficient system)
//   1, 2, 3  Householder QR (LAPACK LQ of the transpose), Q^T y and back substitution
//   4  normal equations by LU with row pivoting     5  normal equations by Cholesky
//   6  SVD, singular values above n s[0] 2^-52 used
// coefficients: m values. fitted (n) and mse: written only when both are given, fitted = A c with the
// caller's A and mse = (1/n) sum |w| (y - fitted)^2. covariance (m x m or null): (A^T W A)^-1, for
// solvers 0 and 6 the pseudo-inverse over the singular values used; not scaled by the mse.
// Codes in order: -20021 m < 1; -20037 n < m; -20061 solver outside 0 .. 6; then -20001, -20068 (SVD of
// an unusable element, including a NaN weight), -20062, -20041 (solvers 1 to 4: zero pivot or zero
// diagonal element), -20071 (solver 5: not positive definite).
int32_t LeastSquaresSolve(const double* A, int32_t n, int32_t m, const double* y, const double* weights,
                          double* coefficients, double* fitted, double* mse, double* covariance,
                          int32_t solver) noexcept;

// Thin decomposition A = U diag(s) V^T of the r x c matrix A with k = min(r, c): U r x k, s[k], V c x k,
// s non-negative and descending, columns of U and V following their values. U may be A's storage (A is
// then overwritten); otherwise no output may overlap A or another output. Golub-Reinsch: Householder
// bidiagonalisation, implicit-shift QR with at most 99 sweeps per singular value. A wide matrix is
// decomposed through its transpose. A matrix far from unit scale is decomposed at unit scale (exact
// power-of-two scaling); a singular value beyond the double range is +inf.
// -20003 for r or c < 1; -20068 for an element that is NaN, infinite, equal to the largest double or at
// or below -1.7976931348623e308; -20001; -20062 when a singular value does not converge.
int32_t SvdDecompose(const double* A, int32_t r, int32_t c, double* U, double* s, double* V) noexcept;

// coefficients[c] = sum over j with threshold < s[j] of ((y^T U)_j / s[j]) v_j, for U r x c, s[c],
// V c x c, y[r]; y^T U is formed by the BLAS (cblas_dgemm). A NaN singular value is skipped by the
// comparison. -20003 for r or c < 1; -20001.
int32_t SvdBackSubstitute(const double* U, const double* s, const double* V, const double* y, int32_t r, int32_t c,
                          double threshold, double* coefficients) noexcept;

}  // namespace wvk

#endif
