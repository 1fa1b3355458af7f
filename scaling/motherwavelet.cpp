// The scaling function and mother wavelet of a filter pair by the cascade (motherwavelet.h).
#include "scaling/motherwavelet.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/codes.h"
#include "core/scratch.h"
#include "filters/filterbank.h"

namespace wvk {
namespace {

// 2^30 is the largest power of two an int32 count can hold.
constexpr int32_t kMaxLevel = 30;

// out[0 .. c-1] = 0, then out[k*Q + j] += f[k] * d[j] for k = 0 .. n-1 and j = 0 .. q-1, k outermost:
// every out[m] adds its products in increasing k onto 0, and the inner loop runs over contiguous
// samples. k*Q + j stays below c = 2q because (n-1) Q = q.
void SpreadTaps(const double* f, int32_t n, const double* d, int64_t q, int64_t Q, double* out, int64_t c) noexcept {
  std::fill(out, out + c, 0.0);
  for (int32_t k = 0; k < n; ++k) {
    double* o = out + k * Q;
    const double fk = f[k];
    for (int64_t j = 0; j < q; ++j) o[j] += fk * d[j];
  }
}

// d[j] = v[2j] for j = 0 .. q-1.
void EverySecond(const double* v, int64_t q, double* d) noexcept {
  for (int64_t j = 0; j < q; ++j) d[j] = v[2 * j];
}

}  // namespace

int32_t MaxMotherLevel(int32_t n) noexcept {
  if (n < 1) return 0;
  int32_t level = 0;
  while (level < kMaxLevel && (int64_t{n - 1} << (level + 1)) <= INT32_MAX) ++level;
  return level;
}

int64_t MotherSampleCount(FilterPairView pair, int32_t level) noexcept {
  const int32_t n = std::max(pair.first.length, pair.second.length);
  if (n < 1 || level < 1 || level > MaxMotherLevel(n)) return 0;
  return int64_t{n - 1} << level;
}

int32_t MotherWaveletScaling(FilterPairView pair, int32_t level, double* phi, double* psi, double* step) noexcept {
  if (level < 1) return kMotherLevels;
  if (pair.first.length < 1 || pair.second.length < 1) return kEmptyFilter;
  const int32_t n = std::max(pair.first.length, pair.second.length);
  if (level > MaxMotherLevel(n)) return kMotherLevels;
  const int64_t P = int64_t{1} << level, Q = P / 2, c = int64_t{n - 1} * P, q = c / 2;

  Scratch<double> hc, gc, d;
  if (!hc.Allocate(static_cast<std::size_t>(n)) || !gc.Allocate(static_cast<std::size_t>(n)) ||
      !d.Allocate(static_cast<std::size_t>(q)))
    return kNoMemory;
  CentreFilterPair(pair, n, hc.data(), gc.data());
  if (step != nullptr) *step = std::ldexp(1.0, -level);

  if (c > 0) {
    // B lives in phi. It starts as the low-pass taps at the integers 0 .. n-2; the last tap sits at
    // t = n-1, outside the grid. Each pass is B[m] = sum_k h_k B[2m - kP], values off the grid being 0.
    Upsample(hc.data(), n - 1, static_cast<int32_t>(P), phi);
    for (int32_t pass = 0; pass < level; ++pass) {
      EverySecond(phi, q, d.data());
      SpreadTaps(hc.data(), n, d.data(), q, Q, phi, c);
    }
    // sqrt2 per pass and 1/sqrt2 for the starting values, gathered into one running factor that starts
    // at 1 / sqrt2 (not sqrt(0.5), one unit in the last place higher): so level = 1 scales by exactly 1 and
    // level = 2 by exactly sqrt2.
    double factor = 1.0 / std::sqrt(2.0);
    for (int32_t pass = 0; pass < level; ++pass) factor *= std::sqrt(2.0);
    for (int64_t m = 0; m < c; ++m) phi[m] = factor * phi[m];

    // psi_m = sqrt2 * sum_k g_k phi[2m - kP].
    EverySecond(phi, q, d.data());
    SpreadTaps(gc.data(), n, d.data(), q, Q, psi, c);
    const double root2 = std::sqrt(2.0);
    for (int64_t m = 0; m < c; ++m) psi[m] = root2 * psi[m];
  }
  return kOk;
}

}  // namespace wvk
