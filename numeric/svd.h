// Singular value decomposition and the back substitution that solves least-squares problems with it.
// Matrices are row-major (element (i, j) of an r x c matrix at i * c + j).
#ifndef WVK_NUMERIC_SVD_H
#define WVK_NUMERIC_SVD_H

#include <cstdint>

namespace wvk {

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
