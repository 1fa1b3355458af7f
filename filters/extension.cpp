// filters/extension.h: the boundary extensions (zero, mirrors, periodic, tapered, line and parabola fits).
#include "filters/extension.h"

#include <algorithm>

#include "core/codes.h"
#include "core/scratch.h"
#include "numeric/arrays.h"
#include "numeric/fit.h"
#include "numeric/spline.h"
#include "numeric/window.h"

namespace wvk {
namespace {

// Half-sample mirror, at most one image deep:  ... 0 0 3 2 1 | 1 2 3 | 3 2 1 0 0 ...
void ExtendSymmetric(const double* x, int32_t n, int32_t L, double* left, double* right) noexcept {
  const int32_t k = std::min(L, n);
  std::fill(left, left + L, 0.0);
  std::fill(right, right + L, 0.0);
  ReverseFloat64(x, left + (L - k), k);
  ReverseFloat64(x + (n - k), right, k);
}

// The signal repeated:  ... 2 3 1 2 3 | 1 2 3 | 1 2 3 1 2 ...
void ExtendPeriodic(const double* x, int32_t n, int32_t L, double* left, double* right) noexcept {
  for (int32_t i = 0; i < L; ++i) {
    const int32_t r = i % n;
    right[i] = x[r];
    left[L - 1 - i] = x[n - 1 - r];
  }
}

// Half-sample mirror weighted by the second half of a Hann window of 2L + 1 points, passed through a
// natural cubic spline on the knots 0 .. L+1 and read back at the knots 0 .. L-1. Right side first.
int32_t ExtendTapered(const double* x, int32_t n, int32_t L, double* left, double* right) noexcept {
  if (L > (INT32_MAX - 1) / 2) return kEmptyInput;  // the window's 2L + 1 points must be a 32-bit count
  const auto size = 2 * static_cast<std::size_t>(L) + 1;
  const auto knotCount = static_cast<std::size_t>(L) + 2;
  Scratch<double> buffer, knots, second;
  if (!buffer.Allocate(size) || !knots.Allocate(knotCount) || !second.Allocate(knotCount)) return kNoMemory;
  for (std::size_t j = 0; j < knotCount; ++j) knots[j] = static_cast<double>(j);
  double* b = buffer.data();
  for (const bool rightSide : {true, false}) {
    // b[0 .. L-2] take no part in the result; they are cleared so that the window reads defined values.
    for (int32_t j = 0; j < L - 1; ++j) b[j] = 0.0;
    for (int32_t j = 0; j <= L + 1; ++j) b[L - 1 + j] = j < n ? (rightSide ? x[n - 1 - j] : x[j]) : 0.0;
    // Only a lack of memory can make these fail on such inputs; other codes are not looked at.
    if (ApplyWindow(b, 2 * L + 1, kWindowHann, 0) == kNoMemory) return kNoMemory;
    const double* values = b + (L - 1);
    const int32_t knotCount = L + 2;
    if (SplineSecondDerivatives(knots.data(), values, knotCount, 1e30, 1e30, second.data()) == kNoMemory)
      return kNoMemory;
    for (int32_t i = 0; i < L; ++i) {
      double value = 0.0;
      SplineEval(knots.data(), values, second.data(), knotCount, static_cast<double>(i), &value);
      if (rightSide)
        right[i] = value;
      else
        left[L - 1 - i] = value;
    }
  }
  return kOk;
}

// The abscissae 0, 1, ..., L-1 at which both extrapolations are evaluated.
bool EvaluationPoints(int32_t L, Scratch<double>& t) noexcept {
  if (!t.Allocate(static_cast<std::size_t>(L))) return false;
  for (int32_t i = 0; i < L; ++i) t[static_cast<std::size_t>(i)] = static_cast<double>(i);
  return true;
}

// The line through the two end samples, extrapolated: (L, x[0]), (L+1, x[1]) on the left and
// (-2, x[n-2]), (-1, x[n-1]) on the right, evaluated at 0 .. L-1.
int32_t ExtendLinear(const double* x, int32_t n, int32_t L, double* left, double* right) noexcept {
  Scratch<double> t;
  if (!EvaluationPoints(L, t)) return kNoMemory;
  const double leftAt[2] = {static_cast<double>(L), static_cast<double>(L) + 1.0};
  const double rightAt[2] = {-2.0, -1.0};
  const struct {
    const double* at;
    const double* values;
    double* out;
  } sides[2] = {{leftAt, x, left}, {rightAt, x + (n - 2), right}};
  for (const auto& side : sides) {
    // Only a lack of memory can make the fit fail on two distinct abscissae; other codes are not looked at.
    double slope = 0.0, intercept = 0.0;
    if (LinearFit(side.at, side.values, 2, nullptr, nullptr, &slope, &intercept, nullptr) == kNoMemory)
      return kNoMemory;
    if (LinearEval(t.data(), L, slope, intercept, side.out) == kNoMemory) return kNoMemory;
  }
  return kOk;
}

// The parabola through the three end samples, extrapolated: through (L, x[0]), (L+1, x[1]), (L+2, x[2])
// on the left and (-3, x[n-3]), (-2, x[n-2]), (-1, x[n-1]) on the right, evaluated at 0 .. L-1.
int32_t ExtendQuadratic(const double* x, int32_t n, int32_t L, double* left, double* right) noexcept {
  Scratch<double> t;
  if (!EvaluationPoints(L, t)) return kNoMemory;
  const double from = static_cast<double>(L);
  const double leftAt[3] = {from, from + 1.0, from + 2.0};
  const double rightAt[3] = {-3.0, -2.0, -1.0};
  const struct {
    const double* at;
    const double* values;
    double* out;
  } sides[2] = {{leftAt, x, left}, {rightAt, x + (n - 3), right}};
  for (const auto& side : sides) {
    // Plain least squares (solver 0, no weights, nothing fixed) on three points is the interpolating
    // parabola. Only a lack of memory can make it fail here; other codes are not looked at.
    double fitted[3] = {0.0, 0.0, 0.0}, coefficients[3] = {0.0, 0.0, 0.0}, mse = 0.0;
    if (PolyFit({side.at, side.values, nullptr, 3}, 2, 0, {nullptr, nullptr, 0}, {0, 0.0, 0.0, nullptr},
                {coefficients, fitted, &mse}) == kNoMemory)
      return kNoMemory;
    if (PolyEval(t.data(), L, coefficients, 3, side.out) == kNoMemory) return kNoMemory;
  }
  return kOk;
}

}  // namespace

int32_t ExtendBoundaries(const double* x, int32_t n, int32_t mode, int32_t L, double* left, double* right) noexcept {
  if (mode < kExtendZero || mode > kExtendQuadratic || mode == kExtendCaller) return kBadExtensionMode;
  if (n < 1 || L < 0) return kEmptyInput;
  if ((mode == kExtendLinear && n < 2) || (mode == kExtendQuadratic && n < 3)) return kEmptyInput;
  if (L == 0) return kOk;
  switch (mode) {
    case kExtendZero:
      std::fill(left, left + L, 0.0);
      std::fill(right, right + L, 0.0);
      return kOk;
    case kExtendSymmetric:
      ExtendSymmetric(x, n, L, left, right);
      return kOk;
    case kExtendPeriodic:
      ExtendPeriodic(x, n, L, left, right);
      return kOk;
    case kExtendTapered:
      return ExtendTapered(x, n, L, left, right);
    case kExtendLinear:
      return ExtendLinear(x, n, L, left, right);
    default:
      return ExtendQuadratic(x, n, L, left, right);
  }
}

}  // namespace wvk
