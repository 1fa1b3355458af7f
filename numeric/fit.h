// Curve fitting: polynomial and line evaluation, line fits and polynomial fits over the least-squares
// solvers of numeric/lsq.h. Matrices are row-major (element (i, j) of an r x c matrix at i * c + j).
// Results are 0, a negative numeric support code or the positive warning kOrderClipped (core/codes.h).
// Every routine allocates its work space through Scratch and frees it on every path; on a failure the
// outputs are left as they stand (possibly partly written). No state is kept: any number of threads may
// call these on distinct arrays. NaN and infinite data propagate as IEEE values, except where a routine
// below says it rejects them.
#ifndef WVK_NUMERIC_FIT_H
#define WVK_NUMERIC_FIT_H

#include <cstdint>

#include "numeric/lsq.h"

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

// The points of a fit: (x[i], y[i]) for i < n, with weights (n values) or null.
struct FitPoints {
  const double* x = nullptr;
  const double* y = nullptr;
  const double* weights = nullptr;
  int32_t n = 0;
};

// Coefficients the caller prescribes: count powers and their values.
struct FixedCoefficients {
  const int32_t* powers = nullptr;
  const double* values = nullptr;
  int32_t count = 0;
};

// The fitting algorithm and its stopping rules (see PolyFit).
struct FitMethod {
  int32_t algorithm = 0;
  double tolerance = 0;
  double residualFloor = 0;
  int32_t* iterationLimit = nullptr;
};

// What a polynomial fit writes: order + 1 coefficients, and fitted (n values) and mse when not null.
struct PolyFitOutputs {
  double* coefficients = nullptr;
  double* fitted = nullptr;
  double* mse = nullptr;
};

// Polynomial fit of the given order to the points; coefficients: order + 1 values, lowest power
// first. Powers up to min(order, 25) are fitted; the coefficients of powers 26 .. order are 0 and the
// result is then the warning 20031 (when the solve succeeded). Weights count as |w|. solver 0 .. 6: as
// LeastSquaresSolve.
// fixed: coefficients the caller prescribes; the powers must be
// distinct and within 0 .. order (-20061 otherwise, also for a null array with fixed.count > 0). Their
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
// -20103 for order < 0 or fixed.count < 0; -20037 for n <= order - fixed.count; -20001; the solver's codes.
int32_t PolyFit(const FitPoints& points, int32_t order, int32_t solver, const FixedCoefficients& fixed,
                const FitMethod& robust, const PolyFitOutputs& out) noexcept;

}  // namespace wvk

#endif
