// The scale filter of the continuous transform (cwt/scale_filter.h): the wavelet's grid and each scale's resampled
// taps.
#include "cwt/scale_filter.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/codes.h"
#include "cwt/tables.h"
#include "numeric/arrays.h"

namespace wvk::cwt {
namespace {

// floor(i / ah) held to 0 .. M-1 (0 / 0, from a scale so small that ah is 0, is index 0).
inline int32_t ResampleIndex(double i, double ah, int32_t M) noexcept {
  const double q = i / ah;
  if (!(q > 0)) return 0;
  if (q >= M - 1) return M - 1;
  return static_cast<int32_t>(q);
}

// The smallest i in 0 .. C+1 whose index is at least t (indices do not decrease with i).
int64_t FirstIndexAtLeast(int32_t t, int64_t C, double ah, int32_t M) noexcept {
  int64_t lo = 0, hi = C + 1;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (ResampleIndex(static_cast<double>(mid), ah, M) >= t)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// The non-finite taps of the filter f_k = psi[j(C - k)], k = 0 .. C, from the sorted table positions
// that hold non-finite values, without forming the filter.
NonFiniteTaps NonFiniteOf(const int32_t* bad, int32_t nBad, int64_t C, double ah, int32_t M) noexcept {
  NonFiniteTaps nf;
  int64_t minI = -1, maxI = -1;
  for (int32_t b = 0; b < nBad && minI < 0; ++b) {
    const int64_t lo = FirstIndexAtLeast(bad[b], C, ah, M), hi = FirstIndexAtLeast(bad[b] + 1, C, ah, M);
    if (lo < hi) minI = lo;
  }
  for (int32_t b = nBad - 1; b >= 0 && maxI < 0; --b) {
    const int64_t lo = FirstIndexAtLeast(bad[b], C, ah, M), hi = FirstIndexAtLeast(bad[b] + 1, C, ah, M);
    if (lo < hi) maxI = hi - 1;
  }
  if (minI < 0) return nf;
  nf.any = true;
  nf.lo = C - maxI;
  nf.hi = C - minI;
  return nf;
}

}  // namespace

int32_t PrepareGrid(const Wavelet& wavelet, WaveletGrid& grid) noexcept {
  const int32_t type = wavelet.type, m = wavelet.count;
  const double delta = wavelet.delta;
  grid.M = WaveletTableCount(type, m);
  const int32_t M = grid.M;
  // The abscissae and the running integral of the wavelet.
  if (type == kUserDefined) {
    if (!grid.userAbscissae.Allocate(static_cast<std::size_t>(m)) ||
        !grid.userIntegral.Allocate(static_cast<std::size_t>(m)))
      return kNoMemory;
    if (const int32_t code = Ramp(m, 0.0, delta * m, 0, grid.userAbscissae.data(), 0)) return code;
    if (const int32_t code = RunningSum(wavelet.samples, m, grid.userIntegral.data())) return code;
    for (int32_t i = 0; i < m; ++i) grid.userIntegral[static_cast<std::size_t>(i)] *= delta;
    grid.xs = grid.userAbscissae.data();
    grid.psi = grid.userIntegral.data();
  } else {
    grid.xs = kBuiltInAbscissae[type];
    grid.psi = kBuiltInIntegrals[type];
  }
  // Support width X and step h of the abscissae measured from the first.
  Scratch<double> z;
  if (!z.Allocate(static_cast<std::size_t>(M))) return kNoMemory;
  for (int32_t i = 0; i < M; ++i) z[static_cast<std::size_t>(i)] = grid.xs[i] - grid.xs[0];
  if (const int32_t code = MaxMin(z.data(), M, &grid.X, nullptr, nullptr, nullptr)) return code;
  grid.h = z[1];
  // Table positions that hold non-finite values.
  grid.nBad = 0;
  for (int32_t i = 0; i < M; ++i) grid.nBad += std::isfinite(grid.psi[i]) ? 0 : 1;
  if (grid.nBad > 0) {
    if (!grid.badPositions.Allocate(static_cast<std::size_t>(grid.nBad))) return kNoMemory;
    int32_t b = 0;
    for (int32_t i = 0; i < M; ++i)
      if (!std::isfinite(grid.psi[i])) grid.badPositions[static_cast<std::size_t>(b++)] = i;
    grid.bad = grid.badPositions.data();
  }
  return kOk;
}

ScaleTaps TapsOf(double a, const WaveletGrid& grid, int32_t n, int32_t N, int32_t step) noexcept {
  // The outputs need the convolution at positions E + 0 .. E + (N - 1) * step + 1.
  const int64_t p0Offset = 0, p1Offset = int64_t{N - 1} * step + 1;
  ScaleTaps st;
  st.a = a;
  const ScaleGrid g = ScaleGridOf(a, grid.X, n);
  st.C = g.C;
  st.E = g.E;
  st.firstTap = std::max<int64_t>(0, g.E + p0Offset - (n - 1));
  st.taps = static_cast<int32_t>(std::min<int64_t>(g.C, g.E + p1Offset) - st.firstTap + 1);
  st.ah = st.a * grid.h;
  return st;
}

int32_t FormFilter(const ScaleTaps& st, const WaveletGrid& grid, double* work, double* filter) noexcept {
  const int64_t lastTap = st.firstTap + st.taps - 1;
  if (const int32_t code =
          Ramp(st.taps, static_cast<double>(st.C - lastTap), static_cast<double>(st.C - st.firstTap), 0, work, 0))
    return code;
  for (int32_t q = 0; q < st.taps; ++q) work[q] = grid.psi[ResampleIndex(work[q], st.ah, grid.M)];
  ReverseFloat64(work, filter, st.taps);
  return kOk;
}

NonFiniteTaps FilterNonFinite(const ScaleTaps& st, const WaveletGrid& grid) noexcept {
  NonFiniteTaps nf;
  if (grid.nBad == 0) return nf;
  nf = NonFiniteOf(grid.bad, grid.nBad, st.C, st.ah, grid.M);
  nf.lo -= st.firstTap;
  nf.hi -= st.firstTap;
  return nf;
}

}  // namespace wvk::cwt

namespace wvk {

ScaleGrid ScaleGridOf(double scale, double X, int32_t n) noexcept {
  ScaleGrid g;
  if (!(scale > 0) || !std::isfinite(scale)) return g;
  const double v = scale * X;
  // The filter has C + 1 taps and the working rows n + C values: both must be 32-bit counts.
  if (!(v >= 0) || !(v < static_cast<double>(INT32_MAX) - n + 1)) return g;
  g.C = static_cast<int64_t>(std::floor(v));
  g.E = g.C >= 1 ? (g.C - 1) / 2 : 0;
  return g;
}

int32_t ResampledIndices(double scale, double h, int32_t M, int64_t first, int32_t count, int32_t* out) noexcept {
  if (count < 1 || M < 1 || first < 0) return kEmptyInput;
  Scratch<double> ramp;
  if (!ramp.Allocate(static_cast<std::size_t>(count))) return kNoMemory;
  const double start = static_cast<double>(first), end = static_cast<double>(first + count - 1);
  if (const int32_t code = Ramp(count, start, end, 0, ramp.data(), 0)) return code;
  const double ah = scale * h;
  for (int32_t q = 0; q < count; ++q) out[q] = cwt::ResampleIndex(ramp[static_cast<std::size_t>(q)], ah, M);
  return kOk;
}

}  // namespace wvk
