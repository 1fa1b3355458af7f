// Singular value decomposition by Householder bidiagonalisation and implicit-shift QR (Golub-Reinsch),
// and the back substitution that solves least-squares problems with it.
#include "numeric/svd.h"

#include <cblas.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "core/codes.h"
#include "core/scratch.h"

namespace wvk {
namespace {

// Sweeps allowed per singular value: it fails at the kIterationLimit-th convergence test.
constexpr int32_t kIterationLimit = 100;
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kMostNegative = -1.7976931348623e308;

// |a| with the sign of b.
double WithSign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

// sqrt(a^2 + b^2) without overflow or destructive underflow; written out so that every machine gets the
// same bits.
double Hypotenuse(double a, double b) {
  const double absA = std::fabs(a);
  const double absB = std::fabs(b);
  if (absA > absB) {
    const double q = absB / absA;
    return absA * std::sqrt(1.0 + q * q);
  }
  if (absB == 0.0) return 0.0;
  const double q = absA / absB;
  return absB * std::sqrt(1.0 + q * q);
}

// An element is negligible against the bidiagonal's norm when adding it to the norm changes nothing.
// For a norm of 1 or more this is the same as (anorm + |z|) - anorm < 2^-52; the equality keeps the
// test relative for matrices of small norm, where an absolute 2^-52 would discard real elements.
bool Negligible(double z, double anorm) { return anorm + std::fabs(z) == anorm; }

bool Unusable(double v) { return std::isnan(v) || std::isinf(v) || v == kLargest || v <= kMostNegative; }

// Row-major element access.
struct Matrix {
  double* data;
  std::size_t cols;
  double& operator()(std::size_t i, std::size_t j) const { return data[i * cols + j]; }
};

// Householder reduction of the r x c matrix a (r >= c) to bidiagonal form: diagonal in w,
// superdiagonal in rv1[1 .. c-1], the transformations kept in a. Returns the bidiagonal's norm.
double Bidiagonalise(const Matrix& a, int32_t m, int32_t n, double* w, double* rv1) {
  double g = 0.0, scale = 0.0, anorm = 0.0;
  int32_t l = 0;
  for (int32_t i = 0; i < n; ++i) {
    l = i + 1;
    rv1[i] = scale * g;
    g = 0.0;
    double s = 0.0;
    scale = 0.0;
    if (i < m) {
      for (int32_t k = i; k < m; ++k) scale += std::fabs(a(k, i));
      if (scale != 0.0) {
        for (int32_t k = i; k < m; ++k) {
          a(k, i) /= scale;
          s += a(k, i) * a(k, i);
        }
        double f = a(i, i);
        g = -WithSign(std::sqrt(s), f);
        const double h = f * g - s;
        a(i, i) = f - g;
        for (int32_t j = l; j < n; ++j) {
          s = 0.0;
          for (int32_t k = i; k < m; ++k) s += a(k, i) * a(k, j);
          f = s / h;
          for (int32_t k = i; k < m; ++k) a(k, j) += f * a(k, i);
        }
        for (int32_t k = i; k < m; ++k) a(k, i) *= scale;
      }
    }
    w[i] = scale * g;
    g = 0.0;
    s = 0.0;
    scale = 0.0;
    if (i < m && i != n - 1) {
      for (int32_t k = l; k < n; ++k) scale += std::fabs(a(i, k));
      if (scale != 0.0) {
        for (int32_t k = l; k < n; ++k) {
          a(i, k) /= scale;
          s += a(i, k) * a(i, k);
        }
        const double f = a(i, l);
        g = -WithSign(std::sqrt(s), f);
        const double h = f * g - s;
        a(i, l) = f - g;
        for (int32_t k = l; k < n; ++k) rv1[k] = a(i, k) / h;
        for (int32_t j = l; j < m; ++j) {
          s = 0.0;
          for (int32_t k = l; k < n; ++k) s += a(j, k) * a(i, k);
          for (int32_t k = l; k < n; ++k) a(j, k) += s * rv1[k];
        }
        for (int32_t k = l; k < n; ++k) a(i, k) *= scale;
      }
    }
    const double size = std::fabs(w[i]) + std::fabs(rv1[i]);
    if (size > anorm) anorm = size;
  }

  return anorm;
}

// Accumulation of the right-hand transformations of Bidiagonalise into V (n x n).
void AccumulateRight(const Matrix& a, const Matrix& v, int32_t n, const double* rv1) {
  double g = 0.0;
  int32_t l = n;
  for (int32_t i = n - 1; i >= 0; --i) {
    if (i < n - 1) {
      if (g != 0.0) {
        // Two divisions so that a tiny a(i, l) cannot underflow the product.
        for (int32_t j = l; j < n; ++j) v(j, i) = (a(i, j) / a(i, l)) / g;
        for (int32_t j = l; j < n; ++j) {
          double s = 0.0;
          for (int32_t k = l; k < n; ++k) s += a(i, k) * v(k, j);
          for (int32_t k = l; k < n; ++k) v(k, j) += s * v(k, i);
        }
      }
      for (int32_t j = l; j < n; ++j) {
        v(i, j) = 0.0;
        v(j, i) = 0.0;
      }
    }
    v(i, i) = 1.0;
    g = rv1[i];
    l = i;
  }
}

// Accumulation of the left-hand transformations of Bidiagonalise into U, in a.
void AccumulateLeft(const Matrix& a, int32_t m, int32_t n, const double* w) {
  for (int32_t i = (m < n ? m : n) - 1; i >= 0; --i) {
    const int32_t l = i + 1;
    double g = w[i];
    for (int32_t j = l; j < n; ++j) a(i, j) = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int32_t j = l; j < n; ++j) {
        double s = 0.0;
        for (int32_t k = l; k < m; ++k) s += a(k, i) * a(k, j);
        const double f = (s / a(i, i)) * g;
        for (int32_t k = i; k < m; ++k) a(k, j) += f * a(k, i);
      }
      for (int32_t j = i; j < m; ++j) a(j, i) *= g;
    } else {
      for (int32_t j = i; j < m; ++j) a(j, i) = 0.0;
    }
    a(i, i) += 1.0;
  }
}

// Diagonalisation of the bidiagonal (w, rv1), one singular value at a time from the last to the first,
// the rotations applied to U (in a) and V. Returns 0 or kNoConvergence.
int32_t Diagonalise(const Matrix& a, const Matrix& v, int32_t m, int32_t n, double* w, double* rv1, double anorm) {
  double g = 0.0;
  int32_t l = 0;
  for (int32_t k = n - 1; k >= 0; --k) {
    for (int32_t its = 1; its <= kIterationLimit; ++its) {
      // Find the start l of the unreduced block ending at k. rv1[0] is always zero, so the block
      // splits at 0 at the latest (tested by index, since a NaN never compares negligible).
      bool cancel = true;
      int32_t nm = 0;
      for (l = k; l >= 0; --l) {
        nm = l - 1;
        if (l == 0 || Negligible(rv1[l], anorm)) {
          cancel = false;
          break;
        }
        if (Negligible(w[nm], anorm)) break;
      }
      if (cancel) {
        // w[nm] is zero: chase rv1[l] out of the block with rotations from the left.
        double cs = 0.0, sn = 1.0;
        for (int32_t i = l; i <= k; ++i) {
          const double f = sn * rv1[i];
          rv1[i] = cs * rv1[i];
          if (Negligible(f, anorm)) break;
          g = w[i];
          double h = Hypotenuse(f, g);
          w[i] = h;
          h = 1.0 / h;
          cs = g * h;
          sn = -f * h;
          for (int32_t j = 0; j < m; ++j) {
            const double y = a(j, nm);
            const double z = a(j, i);
            a(j, nm) = y * cs + z * sn;
            a(j, i) = z * cs - y * sn;
          }
        }
      }
      double z = w[k];
      if (l == k) {
        // Converged; singular values are made non-negative.
        if (z < 0.0) {
          w[k] = -z;
          for (int32_t j = 0; j < n; ++j) v(j, k) = -v(j, k);
        }
        break;
      }
      if (its == kIterationLimit) return kNoConvergence;
      // Shift from the trailing 2 x 2 block.
      double x = w[l];
      nm = k - 1;
      double y = w[nm];
      g = rv1[nm];
      double h = rv1[k];
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = Hypotenuse(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + WithSign(g, f))) - h)) / x;
      // Implicit QR sweep with Givens rotations.
      double cs = 1.0, sn = 1.0;
      for (int32_t j = l; j <= nm; ++j) {
        const int32_t i = j + 1;
        g = rv1[i];
        y = w[i];
        h = sn * g;
        g = cs * g;
        z = Hypotenuse(f, h);
        rv1[j] = z;
        cs = f / z;
        sn = h / z;
        f = x * cs + g * sn;
        g = g * cs - x * sn;
        h = y * sn;
        y *= cs;
        for (int32_t jj = 0; jj < n; ++jj) {
          x = v(jj, j);
          z = v(jj, i);
          v(jj, j) = x * cs + z * sn;
          v(jj, i) = z * cs - x * sn;
        }
        z = Hypotenuse(f, h);
        w[j] = z;
        if (z != 0.0) {
          z = 1.0 / z;
          cs = f * z;
          sn = h * z;
        }
        f = cs * g + sn * y;
        x = cs * y - sn * g;
        for (int32_t jj = 0; jj < m; ++jj) {
          y = a(jj, j);
          z = a(jj, i);
          a(jj, j) = y * cs + z * sn;
          a(jj, i) = z * cs - y * sn;
        }
      }
      rv1[l] = 0.0;
      rv1[k] = f;
      w[k] = x;
    }
  }
  return kOk;
}

// Decomposes the r x c matrix (r >= c) held in a, in place: a becomes U (r x c), w the c singular
// values, v the c x c matrix V. rv1 is c values of work space. Returns 0 or kNoConvergence.
int32_t GolubReinsch(double* aData, int32_t r, int32_t c, double* w, double* vData, double* rv1) {
  const Matrix a{aData, static_cast<std::size_t>(c)};
  const Matrix v{vData, static_cast<std::size_t>(c)};
  const double anorm = Bidiagonalise(a, r, c, w, rv1);
  AccumulateRight(a, v, c, rv1);
  AccumulateLeft(a, r, c, w);
  return Diagonalise(a, v, r, c, w, rv1, anorm);
}

// Descending order by exchange; columns of U (r x c) and V (c x c) follow their singular values.
void SortDescending(double* u, int32_t r, int32_t c, double* s, double* v) {
  const std::size_t cols = static_cast<std::size_t>(c);
  for (int32_t i = 0; i < c; ++i) {
    for (int32_t j = i + 1; j < c; ++j) {
      if (!(s[j] > s[i])) continue;
      const double t = s[i];
      s[i] = s[j];
      s[j] = t;
      for (int32_t k = 0; k < r; ++k) {
        const double q = u[k * cols + i];
        u[k * cols + i] = u[k * cols + j];
        u[k * cols + j] = q;
      }
      for (int32_t k = 0; k < c; ++k) {
        const double q = v[k * cols + i];
        v[k * cols + i] = v[k * cols + j];
        v[k * cols + j] = q;
      }
    }
  }
}

// The decomposition is homogeneous: scaling A by a power of two scales the singular values by it, bit
// for bit, and leaves U and V alone. The shift squares singular values, which overflows beyond about
// 2^511 and underflows below 2^-511, so a matrix whose largest element lies outside 2^+-300 is
// decomposed at unit scale. Returns the exponent e by which the singular values must be scaled back.
int32_t UnitScale(double* a, std::size_t total) {
  double largest = 0.0;
  for (std::size_t i = 0; i < total; ++i) largest = std::fmax(largest, std::fabs(a[i]));
  if (largest == 0.0 || (largest <= 0x1p300 && largest >= 0x1p-300)) return 0;
  const int32_t e = std::ilogb(largest);
  for (std::size_t i = 0; i < total; ++i) a[i] = std::ldexp(a[i], -e);
  return e;
}

void ScaleBack(double* s, int32_t count, int32_t e) {
  if (e == 0) return;
  for (int32_t i = 0; i < count; ++i) s[i] = std::ldexp(s[i], e);
}

}  // namespace

int32_t SvdDecompose(const double* A, int32_t r, int32_t c, double* U, double* s, double* V) noexcept {
  if (r < 1 || c < 1) return kCountBelowOne;
  const std::size_t total = static_cast<std::size_t>(r) * static_cast<std::size_t>(c);
  for (std::size_t i = 0; i < total; ++i)
    if (Unusable(A[i])) return kNotFinite;

  if (r >= c) {
    Scratch<double> rv1;
    if (!rv1.Allocate(static_cast<std::size_t>(c))) return kNoMemory;
    if (U != A) std::memmove(U, A, total * sizeof(double));
    const int32_t e = UnitScale(U, total);
    const int32_t code = GolubReinsch(U, r, c, s, V, rv1.data());
    if (code != kOk) return code;
    SortDescending(U, r, c, s, V);
    ScaleBack(s, c, e);
    return kOk;
  }

  // Wide: A^T = U' diag(s) V'^T, so A = V' diag(s) U'^T. U' (c x r) becomes V, V' (r x r) becomes U.
  Scratch<double> t, vt, rv1;
  if (!t.Allocate(total) || !vt.Allocate(static_cast<std::size_t>(r) * static_cast<std::size_t>(r)) ||
      !rv1.Allocate(static_cast<std::size_t>(r)))
    return kNoMemory;
  for (int32_t i = 0; i < r; ++i)
    for (int32_t j = 0; j < c; ++j) t[static_cast<std::size_t>(j) * r + i] = A[static_cast<std::size_t>(i) * c + j];
  const int32_t e = UnitScale(t.data(), total);
  const int32_t code = GolubReinsch(t.data(), c, r, s, vt.data(), rv1.data());
  if (code != kOk) return code;
  SortDescending(t.data(), c, r, s, vt.data());
  ScaleBack(s, r, e);
  std::memcpy(U, vt.data(), vt.size() * sizeof(double));
  std::memcpy(V, t.data(), total * sizeof(double));
  return kOk;
}

int32_t SvdBackSubstitute(const double* U, const double* s, const double* V, const double* y, int32_t r, int32_t c,
                          double threshold, double* coefficients) noexcept {
  if (r < 1 || c < 1) return kCountBelowOne;
  Scratch<double> g;
  if (!g.AllocateZeroed(static_cast<std::size_t>(c))) return kNoMemory;
  // g = y^T U: a 1 x r row times the r x c matrix.
  cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, 1, c, r, 1.0, y, r, U, c, 0.0, g.data(), c);
  const std::size_t cols = static_cast<std::size_t>(c);
  for (int32_t i = 0; i < c; ++i) coefficients[i] = 0.0;
  for (int32_t j = 0; j < c; ++j) {
    if (!(threshold < s[j])) continue;
    const double q = g[j] / s[j];
    for (int32_t i = 0; i < c; ++i) coefficients[i] += q * V[i * cols + j];
  }
  return kOk;
}

}  // namespace wvk
