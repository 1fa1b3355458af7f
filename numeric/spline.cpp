// Interpolating cubic splines: second derivatives at the knots, and evaluation (spline.h).
#include "numeric/spline.h"

#include "core/codes.h"
#include "core/scratch.h"

namespace wvk {

// Fits and evaluates a cubic spline in two stages. SplineSecondDerivatives solves a tridiagonal
// system once for the curvature at each knot, and SplineEval then takes that y2, with the same x
// and y, for any number of points. During the forward sweep y2 holds elimination factors and u the
// reduced right-hand side; only the backward pass turns y2 into second derivatives.
int32_t SplineSecondDerivatives(const double* x, const double* y, int32_t n, double firstSlope, double lastSlope,
                                double* y2) noexcept {
  if (n < 1) return kCountBelowOne;
  Scratch<double> work;
  if (!work.Allocate(static_cast<std::size_t>(n))) return kNoMemory;
  double* u = work.data();
  // A single knot has no interval to bend over, whatever the end slopes.
  if (n == 1) {
    y2[0] = 0.0;
    return kOk;
  }

  if (firstSlope > kNaturalSplineSlope) {
    y2[0] = 0.0;
    u[0] = 0.0;
  } else {
    if (x[1] == x[0]) return kEqualKnots;
    y2[0] = -0.5;
    u[0] = (3.0 / (x[1] - x[0])) * ((y[1] - y[0]) / (x[1] - x[0]) - firstSlope);
  }

  // Decomposition of the tridiagonal system, sweeping forward.
  for (int32_t i = 1; i < n - 1; ++i) {
    if (x[i - 1] == x[i + 1] || x[i - 1] == x[i] || x[i] == x[i + 1]) return kEqualKnots;
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    // Evenly spaced knots give sig = 0.5; after a natural start p = 2 and the factor y2[1] =
    // -0.25.
    const double p = sig * y2[i - 1] + 2.0;
    y2[i] = (sig - 1.0) / p;
    u[i] =
        (6.0 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) / (x[i + 1] - x[i - 1]) -
         sig * u[i - 1]) /
        p;
  }

  // Left at zero, these make the last second derivative 0 / 1 = 0, the natural end.
  double qn = 0.0, un = 0.0;
  if (!(lastSlope > kNaturalSplineSlope)) {
    if (x[n - 1] == x[n - 2]) return kEqualKnots;
    qn = 0.5;
    un = (3.0 / (x[n - 1] - x[n - 2])) * (lastSlope - (y[n - 1] - y[n - 2]) / (x[n - 1] - x[n - 2]));
  }
  y2[n - 1] = (un - qn * u[n - 2]) / (qn * y2[n - 2] + 1.0);
  // Back substitution.
  for (int32_t k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
  return kOk;
}

int32_t SplineEval(const double* x, const double* y, const double* y2, int32_t n, double t, double* output) noexcept {
  if (n < 1) return kCountBelowOne;
  int32_t lo = 0, hi = n - 1;
  const bool ascending = x[0] < x[n - 1];
  while (hi - lo > 1) {
    const int32_t mid = lo + (hi - lo) / 2;
    // A t equal to an inner knot makes it the lower end, so A = 1, B = 0 and both cubic terms
    // vanish.
    if (ascending ? t < x[mid] : t > x[mid])
      hi = mid;
    else
      lo = mid;
  }
  const double h = x[hi] - x[lo];
  if (h == 0.0) return kEqualKnots;
  const double A = (x[hi] - t) / h;
  const double B = (t - x[lo]) / h;
  *output = A * y[lo] + B * y[hi] + ((A * A * A - A) * y2[lo] + (B * B * B - B) * y2[hi]) * (h * h) / 6.0;
  return kOk;
}

}  // namespace wvk
