// The FFT rows of the continuous transform (cwt/fft_rows.h): the cost rule, the transforms and the row check.
#include "cwt/fft_rows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "core/codes.h"
#include "cwt/cwt.h"
#include "kernels/kernels.h"

namespace wvk::cwt {
namespace {

// 0: by the cost rule; 1: direct sums only; 2: the FFT wherever it is allowed.
std::atomic<int> forcedPath{0};

// A scale goes to the FFT when its direct products (taps times outputs) exceed kFftCost * L * log2 L,
// about the work of its share of the transforms.
constexpr double kFftCost = 2.5;
// Signals with a largest magnitude, and filters with a sum of magnitudes, outside [2^-400, 2^400] stay
// on the direct sums.
constexpr double kFftSmallest = 0x1p-400, kFftLargest = 0x1p400;

// Rows from the FFT whose largest magnitude is at least kFftTrust * sum|f| * max|x| (before the gain)
// are kept as they are. Any other row is compared with the direct sums at kCheckWindows windows of
// kCheckWindow outputs (spread evenly, and one where the signal is largest) and kept only if every one
// of those is within kFftCheck of its largest magnitude; otherwise the scale is summed directly.
constexpr double kFftTrust = 1.0 / 16;
constexpr double kFftCheck = 2.5e-13;
// Windows of 15 outputs: with the one more that step 1 needs, 16 sums, one pass of the vector kernel.
constexpr int32_t kCheckWindows = 6, kCheckWindow = 15;

// The transform length for needed positions t0 .. t1 of the convolution of n samples with taps + 1
// differenced taps: the shortest plan length (2^p, 3 * 2^p or 5 * 2^p) that holds them, or 0 when it
// would exceed the longest transform.
int64_t FftLengthFor(int64_t n, int64_t taps, int64_t t0, int64_t t1) noexcept {
  const int64_t need = std::max({n, taps + 1, t1 + 1, n + taps - t0});
  int64_t best = 0;
  for (const int64_t radix : {1, 3, 5}) {
    int64_t L = radix == 1 ? 2 : 8 * radix;
    while (L < need && L <= (int64_t{1} << kernels::fft::kMaxLog2)) L *= 2;
    if (kernels::fft::PlanRadix(L) != 0 && (best == 0 || L < best)) best = L;
  }
  return best;
}

}  // namespace

SignalRange RangeOf(const double* x, int32_t n, const WaveletGrid& grid) noexcept {
  SignalRange r;
  r.fftAllowed = grid.nBad == 0 && forcedPath.load(std::memory_order_relaxed) != 1;
  for (int32_t t = 0; t < n && r.fftAllowed; ++t) {
    if (!std::isfinite(x[t])) r.fftAllowed = false;
    if (std::fabs(x[t]) > r.maxAbs) {
      r.maxAbs = std::fabs(x[t]);
      r.largestAt = t;
    }
  }
  r.fftAllowed = r.fftAllowed && r.maxAbs >= kFftSmallest && r.maxAbs <= kFftLargest;
  return r;
}

int64_t FftChoice(int32_t n, const ScaleTaps& st, int32_t N, int32_t step) noexcept {
  const int path = forcedPath.load(std::memory_order_relaxed);
  if (path == 1) return 0;
  const int64_t t0 = st.E - st.firstTap + 1;
  const int64_t L = FftLengthFor(n, st.taps, t0, t0 + int64_t{N - 1} * step);
  if (L == 0) return 0;
  if (path == 2) return L;
  const double outputs = step == 1 ? N + 1.0 : 2.0 * N;
  int log2L = 0;
  while ((int64_t{1} << log2L) < L) ++log2L;
  return static_cast<double>(st.taps) * outputs > kFftCost * static_cast<double>(L) * log2L ? L : 0;
}

double AbsSum(const double* f, int32_t taps) noexcept {
  double sum = 0;
  for (int32_t q = 0; q < taps; ++q) sum += std::fabs(f[q]);
  return sum;
}

// A caller's wavelet may hold values that would overflow or underflow in the transforms.
bool UsableSum(double absSum) noexcept { return absSum >= kFftSmallest && absSum <= kFftLargest; }

void Difference(const double* f, int32_t taps, double* g) noexcept {
  double previous = 0;
  for (int32_t q = 0; q < taps; ++q) {
    g[q] = f[q] - previous;
    previous = f[q];
  }
  g[taps] = -previous;
}

bool FftRows::Prepare(const double* x, int32_t n, int64_t L, const kernels::fft::Plan* plan) noexcept {
  // The arrays in one block, each kPad values further along the cache sets than the last: at
  // power-of-two distances the stages' streams would all meet in the same sets.
  constexpr int64_t kPad = 72;
  constexpr int kArrays = 2 + 2 * kSlots;
  if (plan == nullptr) {
    if (!own_.Make(L)) return false;
    plan = &own_;
  }
  plan_ = plan;
  if (!block_.Allocate(static_cast<std::size_t>(kArrays * (L + kPad)))) return false;
  xr_ = block_.data();
  xi_ = xr_ + (L + kPad);
  for (int s = 0; s < kSlots; ++s) {
    zr_[s] = xi_ + (2 * s + 1) * (L + kPad);
    zi_[s] = zr_[s] + (L + kPad);
  }
  // The scaling of the inverse, folded into the signal's transform (exact where L is a power of two).
  const auto length = static_cast<double>(L);
  for (int64_t t = 0; t < L; ++t) {
    xr_[t] = t < n ? x[t] / length : 0.0;
    xi_[t] = 0.0;
  }
  plan_->Forward(xr_, xi_);
  return true;
}

void FftRows::FilterSpectrum(int slot, const double* gA, int64_t countA, const double* gB, int64_t countB,
                             double* keepRe, double* keepIm) noexcept {
  double* zr = zr_[slot];
  double* zi = zi_[slot];
  const auto size = static_cast<std::size_t>(plan_->length());
  const auto nA = static_cast<std::size_t>(countA), nB = static_cast<std::size_t>(countB);
  // The pair's values, then zeros to the length (each value written once).
  std::memcpy(zr, gA, nA * sizeof(double));
  std::memset(zr + nA, 0, (size - nA) * sizeof(double));
  if (nB > 0) std::memcpy(zi, gB, nB * sizeof(double));
  std::memset(zi + nB, 0, (size - nB) * sizeof(double));
  plan_->Forward(zr, zi);
  if (keepRe == nullptr) return;
  std::memcpy(keepRe, zr, size * sizeof(double));
  std::memcpy(keepIm, zi, size * sizeof(double));
}

void FftRows::Convolutions(int slot, Spectrum kept) noexcept {
  if (kept.re != nullptr)
    plan_->ProductInverse(kept, {xr_, xi_}, zr_[slot], zi_[slot]);
  else
    plan_->MultiplyInverse(zr_[slot], zi_[slot], {xr_, xi_});
}

bool KeepRow(const RowCheck& check, const ScaleTaps& st, const double* f, double absSum, const double* y) noexcept {
  const int32_t N = check.N, step = check.step;
  const double largest = kernels::LargestMagnitude(y, N);
  if (largest >= kFftTrust * absSum * check.signal.maxAbs) return true;
  if (!(largest > 0)) return false;
  const int32_t count = std::min(kCheckWindow, N);
  // Windows 0 .. kCheckWindows-1 spread over the row; the last where the signal is largest.
  int64_t starts[kCheckWindows + 1];
  for (int32_t w = 0; w <= kCheckWindows; ++w) {
    const int64_t i0 =
        w < kCheckWindows ? int64_t{N - count} * w / (kCheckWindows - 1) : check.signal.largestAt / step - count / 2;
    starts[w] = std::clamp<int64_t>(i0, 0, N - count);
  }
  double u[(kCheckWindows + 1) * (kCheckWindow + 1)], v[(kCheckWindows + 1) * kCheckWindow];
  const int64_t at = st.E - st.firstTap;
  const int64_t uCount = step == 1 ? count + 1 : count;
  ConvolveWindows(*check.layout, f, st.taps, at, starts, kCheckWindows + 1, uCount, u);
  if (step > 1) ConvolveWindows(*check.layout, f, st.taps, at + 1, starts, kCheckWindows + 1, count, v);
  bool kept = true;
  for (int32_t w = 0; w <= kCheckWindows; ++w)
    for (int32_t i = 0; i < count; ++i) {
      const double* uw = u + w * uCount;
      const double next = step == 1 ? uw[i + 1] : v[w * count + i];
      kept = kept && std::fabs((next - uw[i]) - y[starts[w] + i]) <= kFftCheck * largest;
    }
  return kept;
}

}  // namespace wvk::cwt

namespace wvk::testing {
void ForceTransformPath(int path) noexcept { cwt::forcedPath.store(path, std::memory_order_relaxed); }
int TransformPath() noexcept { return cwt::forcedPath.load(std::memory_order_relaxed); }
}  // namespace wvk::testing
