// Polynomial and line evaluation, the closed-form line fit and the polynomial fit with prescribed
// coefficients and robust reweighting.
#include "numeric/fit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/codes.h"
#include "core/scratch.h"
#include "numeric/arrays.h"
#include "numeric/matrix.h"

namespace wvk {
namespace {

// Powers above this one are not fitted; their coefficients are returned as 0 with kOrderClipped.
constexpr int32_t kHighestFittedPower = 25;
constexpr int32_t kRobustAlgorithmAbsolute = 1;
constexpr int32_t kRobustAlgorithmBisquare = 2;
constexpr double kDefaultTolerance = 0.0001;
constexpr int32_t kDefaultIterationLimit = 100;

// (1/n) sum of |w[i]| (y[i] - f[i])^2, or of (y[i] - f[i])^2 without weights.
double MeanSquaredError(const double* y, const double* f, const double* weights, int32_t n) {
  double sum = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double r = y[i] - f[i];
    sum += weights != nullptr ? std::fabs(weights[i]) * r * r : r * r;
  }
  return (1.0 / static_cast<double>(n)) * sum;
}

}  // namespace

int32_t PolyEval(const double* x, int32_t count, const double* c, int32_t K, double* output) noexcept {
  if (count < 1 || K < 1) return kCountBelowOne;
  // In place when output is absent: x[i] is read before output[i] is written.
  double* out = output != nullptr ? output : const_cast<double*>(x);
  for (int32_t i = 0; i < count; ++i) {
    const double t = x[i];
    double value = c[0];
    double power = 1.0;
    for (int32_t k = 1; k < K; ++k) {
      power *= t;
      value += c[k] * power;
    }
    out[i] = value;
  }
  return kOk;
}

int32_t LinearEval(const double* x, int32_t count, double slope, double intercept, double* output) noexcept {
  if (count < 1) return kCountBelowOne;
  double* out = output != nullptr ? output : const_cast<double*>(x);
  for (int32_t i = 0; i < count; ++i) out[i] = intercept + slope * x[i];
  return kOk;
}

int32_t LinearFit(const double* x, const double* y, int32_t n, const double* weights, double* fitted, double* slope,
                  double* intercept, double* mse) noexcept {
  if (n < 2) return kRampIncludedCount;

  // Weights are normalised to |w[i]| / max |w|; all zero means the unweighted fit.
  double largest = 0.0;
  if (weights != nullptr) {
    int32_t nonZero = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (std::isnan(weights[i])) return kNotFinite;
      const double w = std::fabs(weights[i]);
      if (w != 0.0) ++nonZero;
      if (w > largest) largest = w;
    }
    if (nonZero == 1) return kSingleWeight;
  }
  const bool weighted = weights != nullptr && largest != 0.0;
  auto weight = [&](int32_t i) { return std::fabs(weights[i]) / largest; };

  double a = 0.0, b = 0.0;
  if (!weighted) {
    double sx = 0.0, sxx = 0.0, sy = 0.0, sxy = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      sx += x[i];
      sxx += x[i] * x[i];
      sy += y[i];
      sxy += x[i] * y[i];
    }
    const double count = static_cast<double>(n);
    const double d = sx * sx - count * sxx;
    a = (sy * sx - count * sxy) / d;
    b = (sxy * sx - sy * sxx) / d;
  } else {
    double sw = 0.0, sx = 0.0, sxx = 0.0, sy = 0.0, sxy = 0.0;
    for (int32_t i = 0; i < n; ++i) {
      const double w = weight(i);
      sw += w;
      sx += w * x[i];
      sxx += w * x[i] * x[i];
      sy += w * y[i];
      sxy += w * x[i] * y[i];
    }
    const double d = sx * sx - sw * sxx;
    a = (sy * sx - sw * sxy) / d;
    b = (sxy * sx - sy * sxx) / d;
  }
  if (slope != nullptr) *slope = a;
  if (intercept != nullptr) *intercept = b;

  if (fitted != nullptr) {
    for (int32_t i = 0; i < n; ++i) fitted[i] = a * x[i] + b;
    if (mse != nullptr) {
      double sum = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        const double r = y[i] - fitted[i];
        sum += weighted ? weight(i) * r * r : r * r;
      }
      *mse = (1.0 / static_cast<double>(n)) * sum;
    }
  }
  return kOk;
}

namespace {

// One polynomial fit problem: the points, the free powers (those up to the highest fitted power that
// the caller does not prescribe) and their design matrix, and the prescribed coefficients.
struct PolyProblem {
  const double* x = nullptr;
  const double* y = nullptr;
  int32_t n = 0;
  int32_t order = 0;
  int32_t solver = 0;
  FixedCoefficients fixed;
  int32_t evalCount = 0;        // coefficients that carry the polynomial: K, or the highest fixed power + 1
  Scratch<int32_t> freePowers;  // ascending
  int32_t freeCount = 0;
  Scratch<double> design;  // n x freeCount, row i = x[i]^p for the free powers p
  Scratch<double> target;  // y less the prescribed terms (only with prescribed coefficients)
  Scratch<double> freeCoefficients;
};

// Validates the prescribed powers and lays out the problem. Prescribed powers must lie in 0 .. order and
// be distinct (kBadSelector otherwise).
int32_t SetUp(PolyProblem& p) {
  const int32_t K = std::min(p.order, kHighestFittedPower) + 1;
  p.evalCount = K;
  Scratch<uint8_t> isFixed;
  if (!isFixed.AllocateZeroed(static_cast<std::size_t>(K))) return kNoMemory;
  if (p.fixed.count > 0) {
    if (p.fixed.powers == nullptr || p.fixed.values == nullptr) return kBadSelector;
    Scratch<int32_t> sorted;
    if (!sorted.AllocateCopy(p.fixed.powers, static_cast<std::size_t>(p.fixed.count))) return kNoMemory;
    std::sort(sorted.data(), sorted.data() + p.fixed.count);
    for (int32_t f = 0; f < p.fixed.count; ++f) {
      const int32_t power = sorted[f];
      if (power < 0 || power > p.order || (f > 0 && sorted[f - 1] == power)) return kBadSelector;
      if (power < K) isFixed[power] = 1;
    }
    p.evalCount = std::max(K, sorted[p.fixed.count - 1] + 1);
  }
  p.freeCount = 0;
  for (int32_t k = 0; k < K; ++k)
    if (isFixed[k] == 0) ++p.freeCount;
  if (!p.freePowers.Allocate(static_cast<std::size_t>(p.freeCount)) ||
      !p.design.Allocate(MatrixIndex(p.n, p.freeCount, 0)) ||
      !p.freeCoefficients.Allocate(static_cast<std::size_t>(p.freeCount)))
    return kNoMemory;
  for (int32_t k = 0, j = 0; k < K; ++k)
    if (isFixed[k] == 0) p.freePowers[j++] = k;

  // Each power is the previous one times x[i].
  for (int32_t i = 0; i < p.n; ++i) {
    double power = 1.0;
    for (int32_t k = 0, j = 0; k < K && j < p.freeCount; ++k) {
      if (k > 0) power *= p.x[i];
      if (p.freePowers[j] == k) p.design[MatrixIndex(i, p.freeCount, j++)] = power;
    }
  }

  if (p.fixed.count > 0) {
    if (!p.target.AllocateCopy(p.y, static_cast<std::size_t>(p.n))) return kNoMemory;
    for (int32_t f = 0; f < p.fixed.count; ++f) {
      for (int32_t i = 0; i < p.n; ++i) {
        double power = 1.0;
        for (int32_t k = 0; k < p.fixed.powers[f]; ++k) power *= p.x[i];
        p.target[i] -= p.fixed.values[f] * power;
      }
    }
  }
  return kOk;
}

// Solves for the free coefficients with the given weights and writes the whole coefficient vector
// (order + 1 values): prescribed values, solved values, and 0 above the highest fitted power.
int32_t Solve(PolyProblem& p, const double* weights, double* coefficients) {
  int32_t code = kOk;
  if (p.freeCount > 0) {
    const double* rhs = p.fixed.count > 0 ? p.target.data() : p.y;
    code = LeastSquaresSolve(p.design.data(), p.n, p.freeCount, rhs, weights, p.solver,
                             {p.freeCoefficients.data(), nullptr, nullptr, nullptr});
    if (code < 0) return code;
  }
  for (int32_t k = 0; k <= p.order; ++k) coefficients[k] = 0.0;
  for (int32_t j = 0; j < p.freeCount; ++j) coefficients[p.freePowers[j]] = p.freeCoefficients[j];
  for (int32_t f = 0; f < p.fixed.count; ++f) coefficients[p.fixed.powers[f]] = p.fixed.values[f];
  return code;
}

// Leverages h[i] of the rows of the (weighted) design matrix, capped at 0.9999: the squared row norms
// of U over the singular values above the usual rank threshold.
int32_t Leverages(const PolyProblem& p, const double* weights, double* h) {
  const int32_t n = p.n, m = p.freeCount;
  Scratch<double> u, s, V;
  if (!u.AllocateCopy(p.design.data(), MatrixIndex(n, m, 0)) || !s.Allocate(static_cast<std::size_t>(m)) ||
      !V.Allocate(MatrixIndex(m, m, 0)))
    return kNoMemory;
  if (weights != nullptr)
    for (int32_t i = 0; i < n; ++i) {
      const double root = std::sqrt(std::fabs(weights[i]));
      for (int32_t j = 0; j < m; ++j) u[MatrixIndex(i, m, j)] *= root;
    }
  const int32_t code = SvdDecompose(u.data(), n, m, u.data(), s.data(), V.data());
  if (code != kOk) return code;
  const double threshold = static_cast<double>(n) * s[0] * kEpsilon;
  for (int32_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int32_t j = 0; j < m; ++j)
      if (threshold < s[j]) sum += u[MatrixIndex(i, m, j)] * u[MatrixIndex(i, m, j)];
    h[i] = std::min(sum, 0.9999);
  }
  return kOk;
}

// Iteratively reweighted least squares from the plain fit already in coefficients / fitted. Robust
// weights multiply the caller's |w|. Stops on the iteration limit, on convergence, or when a weight
// set would leave fewer non-zero weights than free coefficients (the last fit is kept).
int32_t Reweight(PolyProblem& p, const double* weights, const FitMethod& method, double* coefficients, double* fitted) {
  const int32_t n = p.n, algorithm = method.algorithm;
  const double tolerance = method.tolerance > 0.0 ? method.tolerance : kDefaultTolerance;
  const double residualFloor = method.residualFloor;
  int32_t* iterationLimit = method.iterationLimit;
  const int32_t limit = iterationLimit != nullptr && *iterationLimit > 0 ? *iterationLimit : kDefaultIterationLimit;
  int32_t done = 0;
  auto report = [&](int32_t code) {
    if (iterationLimit != nullptr) *iterationLimit = done;
    return code;
  };
  if (p.freeCount == 0) return report(kOk);

  Scratch<double> robust, residual, work, adjust, previous;
  if (!robust.Allocate(static_cast<std::size_t>(n)) || !residual.Allocate(static_cast<std::size_t>(n)) ||
      !work.Allocate(static_cast<std::size_t>(n)) || !adjust.Allocate(static_cast<std::size_t>(n)) ||
      !previous.Allocate(static_cast<std::size_t>(p.order) + 1))
    return kNoMemory;

  if (algorithm == kRobustAlgorithmBisquare) {
    const int32_t code = Leverages(p, weights, adjust.data());
    if (code != kOk) return code;
    for (int32_t i = 0; i < n; ++i) adjust[i] = 1.0 / std::sqrt(1.0 - adjust[i]);
  }

  auto meanAbsolute = [&]() {
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) sum += std::fabs(residual[i]);
    return sum / static_cast<double>(n);
  };
  for (int32_t i = 0; i < n; ++i) residual[i] = p.y[i] - fitted[i];
  double mar = meanAbsolute();

  while (done < limit) {
    if (algorithm == kRobustAlgorithmAbsolute) {
      if (!(mar > residualFloor)) break;
      // w = 1 / max(|r|, 0.01 median |r|); a zero median falls back to a floor relative to max |r|.
      double largest = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        work[i] = std::fabs(residual[i]);
        largest = std::max(largest, work[i]);
      }
      double median = 0.0;
      const int32_t code = Median(work.data(), n, &median);
      if (code == kMedianNaN) break;
      if (code != kOk) return code;
      double floor = 0.01 * median;
      if (!(floor > 0.0)) floor = largest * kEpsilon;
      if (!(floor > 0.0)) break;
      for (int32_t i = 0; i < n; ++i) robust[i] = 1.0 / std::max(work[i], floor);
    } else {
      // Tukey's biweight on leverage-adjusted residuals, scale = MAD / 0.6745.
      for (int32_t i = 0; i < n; ++i) {
        const double root = weights != nullptr ? std::sqrt(std::fabs(weights[i])) : 1.0;
        residual[i] = residual[i] * adjust[i] * root;
      }
      double center = 0.0;
      int32_t code = Median(residual.data(), n, &center);
      if (code == kMedianNaN) break;
      if (code != kOk) return code;
      for (int32_t i = 0; i < n; ++i) work[i] = std::fabs(residual[i] - center);
      double mad = 0.0;
      code = Median(work.data(), n, &mad);
      if (code != kOk) return code;
      const double scale = mad / 0.6745;
      if (!(scale > 0.0)) break;
      for (int32_t i = 0; i < n; ++i) {
        const double u = residual[i] / (4.685 * scale);
        robust[i] = std::fabs(u) < 1.0 ? (1.0 - u * u) * (1.0 - u * u) : 0.0;
      }
    }
    int32_t nonZero = 0;
    for (int32_t i = 0; i < n; ++i) {
      if (weights != nullptr) robust[i] *= std::fabs(weights[i]);
      if (robust[i] != 0.0) ++nonZero;
    }
    if (nonZero < p.freeCount) break;

    for (int32_t k = 0; k <= p.order; ++k) previous[k] = coefficients[k];
    int32_t code = Solve(p, robust.data(), coefficients);
    if (code < 0) return report(code);
    ++done;
    code = PolyEval(p.x, n, coefficients, p.evalCount, fitted);
    if (code != kOk) return report(code);
    for (int32_t i = 0; i < n; ++i) residual[i] = p.y[i] - fitted[i];

    if (algorithm == kRobustAlgorithmAbsolute) {
      const double next = meanAbsolute();
      const bool converged = !(std::fabs(next - mar) > tolerance * mar);
      mar = next;
      if (converged) break;
    } else {
      double change = 0.0, size = 0.0;
      for (int32_t k = 0; k <= p.order; ++k) {
        change = std::max(change, std::fabs(coefficients[k] - previous[k]));
        size = std::max(size, std::max(std::fabs(coefficients[k]), std::fabs(previous[k])));
      }
      if (!(change > tolerance * size)) break;
    }
  }
  return report(kOk);
}

}  // namespace

int32_t PolyFit(const FitPoints& points, int32_t order, int32_t solver, const FixedCoefficients& fixed,
                const FitMethod& method, const PolyFitOutputs& out) noexcept {
  const double *x = points.x, *y = points.y, *weights = points.weights;
  const int32_t n = points.n, fixedCount = fixed.count, algorithm = method.algorithm;
  double *fitted = out.fitted, *coefficients = out.coefficients, *mse = out.mse;
  if (fixedCount < 0 || order < 0) return kNegativeOrder;
  if (static_cast<int64_t>(n) <= static_cast<int64_t>(order) - fixedCount) return kTooFewPoints;
  const int32_t warning = order > kHighestFittedPower ? kOrderClipped : kOk;
  const bool robust = algorithm == kRobustAlgorithmAbsolute || algorithm == kRobustAlgorithmBisquare;

  if (fixedCount == 0 && !robust) {
    // Plain least squares over the powers 0 .. K-1.
    const int32_t K = std::min(order, kHighestFittedPower) + 1;
    Scratch<double> design;
    if (!design.Allocate(MatrixIndex(n, K, 0))) return kNoMemory;
    for (int32_t i = 0; i < n; ++i) {
      double power = 1.0;
      design[MatrixIndex(i, K, 0)] = power;
      for (int32_t k = 1; k < K; ++k) {
        power *= x[i];
        design[MatrixIndex(i, K, k)] = power;
      }
    }
    const int32_t code =
        LeastSquaresSolve(design.data(), n, K, y, weights, solver, {coefficients, fitted, mse, nullptr});
    if (code < 0) return code;
    for (int32_t k = K; k <= order; ++k) coefficients[k] = 0.0;
    return code != kOk ? code : warning;
  }

  PolyProblem p;
  p.x = x;
  p.y = y;
  p.n = n;
  p.order = order;
  p.solver = solver;
  p.fixed = fixed;
  int32_t code = SetUp(p);
  if (code != kOk) return code;

  // The fitted values are needed for reweighting even when the caller does not ask for them.
  Scratch<double> ownFitted;
  double* f = fitted;
  if (f == nullptr) {
    if (!ownFitted.Allocate(static_cast<std::size_t>(n))) return kNoMemory;
    f = ownFitted.data();
  }
  code = Solve(p, weights, coefficients);
  if (code < 0) return code;
  const int32_t solveCode = code;
  code = PolyEval(x, n, coefficients, p.evalCount, f);
  if (code != kOk) return code;
  if (robust) {
    code = Reweight(p, weights, method, coefficients, f);
    if (code < 0) return code;
  }
  if (mse != nullptr) *mse = MeanSquaredError(y, f, weights, n);
  return solveCode != kOk ? solveCode : warning;
}

}  // namespace wvk
