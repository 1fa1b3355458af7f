// Curve fitting and least squares: polynomial and line evaluation, line fits, polynomial fits and the
// least-squares machinery under them (singular value decomposition and back substitution, QR through
// LAPACK, normal equations). Matrices are row-major; results are 0, a negative numeric support code or
// the positive warning kOrderClipped (host/codes.h). Every routine frees its work space on every path.
#ifndef WVK_NUMERIC_FIT_H
#define WVK_NUMERIC_FIT_H

#include <cstdint>

namespace wvk {

// output[i] = c[0] + c[1] x[i] + ... (power form from the lowest power). output null: in place.
int32_t PolyEval(const double* x, int32_t count, const double* c, int32_t K, double* output) noexcept;
// output[i] = intercept + slope * x[i]. output null: in place.
int32_t LinearEval(const double* x, int32_t count, double slope, double intercept, double* output) noexcept;
// Least-squares line through (x[i], y[i]); weights, fitted and mse may be null.
int32_t LinearFit(const double* x, const double* y, int32_t n, const double* weights, double* fitted, double* slope,
                  double* intercept, double* mse) noexcept;
// Polynomial fit of the given order (coefficients: order + 1 values, lowest power first).
int32_t PolyFit(const double* x, const double* y, const double* weights, int32_t n, int32_t order, int32_t solver,
                const int32_t* fixedPowers, const double* fixedValues, int32_t fixedCount, double* fitted,
                double* coefficients, double* mse, int32_t algorithm, double tolerance, double residualFloor,
                int32_t* iterationLimit) noexcept;
// Least-squares solution of A c = y (A n x m, n >= m) with solver 0 .. 6.
int32_t LeastSquaresSolve(const double* A, int32_t n, int32_t m, const double* y, const double* weights,
                          double* coefficients, double* fitted, double* mse, double* covariance,
                          int32_t solver) noexcept;
// Thin decomposition A = U diag(s) V^T of an r x c matrix; U may be A's storage.
int32_t SvdDecompose(const double* A, int32_t r, int32_t c, double* U, double* s, double* V) noexcept;
// coefficients = sum over j with threshold < s[j] of (u_j^T y / s[j]) v_j.
int32_t SvdBackSubstitute(const double* U, const double* s, const double* V, const double* y, int32_t r, int32_t c,
                          double threshold, double* coefficients) noexcept;

}  // namespace wvk

#endif
