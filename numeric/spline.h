// Interpolating cubic splines: second derivatives at the knots, and evaluation.
#ifndef WVK_NUMERIC_SPLINE_H
#define WVK_NUMERIC_SPLINE_H

#include <cstdint>

namespace wvk {

// A slope above this selects a natural end (zero second derivative) in SplineSecondDerivatives.
inline constexpr double kNaturalSplineSlope = 9.9e29;

// Second derivatives y2[0..n-1] of the cubic spline through (x[i], y[i]) (knots monotonic) by the
// tridiagonal algorithm; firstSlope / lastSlope above 9.9e29 make that end natural, others fix the
// end slope. One knot gets y2 = 0. Codes: -20003 for n < 1; -20049 when neighbouring knots coincide
// (y2 then partly written); -20001 without work space. Allocates one work array of n values.
int32_t SplineSecondDerivatives(const double* x, const double* y, int32_t n, double firstSlope, double lastSlope,
                                double* y2) noexcept;

// Value at t of the spline (x, y, y2 of n values, knots ascending or descending), bracketed by
// bisection; outside the knots the first or last interval's cubic continues. At a knot the result is
// that knot's value exactly. Codes: -20003 for n < 1; -20049 for a bracket of zero width (one knot, or
// equal knots); output untouched on failure. Allocates nothing.
int32_t SplineEval(const double* x, const double* y, const double* y2, int32_t n, double t, double* output) noexcept;

}  // namespace wvk

#endif
