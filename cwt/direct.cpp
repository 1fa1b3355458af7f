// The direct convolution of the continuous transform (cwt/direct.h): the plain loop and the kernels' blocks of outputs.
#include "cwt/direct.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "cwt/cwt.h"
#include "kernels/kernels.h"
#include "numeric/arrays.h"

namespace wvk::cwt {
namespace {

constexpr int64_t kBlock = 48;            // outputs per block of the vector path
constexpr int64_t kGuard = kBlock + 1;    // more than a block
constexpr int64_t kMaxVectorStride = 64;  // beyond this the phase guards would cost more than they save

int64_t FloorDiv(int64_t a, int64_t b) noexcept {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// offsets[k] = ((first - k) mod s) * stride + floor((first - k) / s) for k < length: the phase and the index
// stepped down tap by tap from k = 0, in place of a division per tap.
void PhaseOffsets(int64_t first, int64_t s, int64_t stride, int64_t length, int64_t* offsets) noexcept {
  if (s == 1) {  // one phase: the index alone
    for (int64_t k = 0; k < length; ++k) offsets[k] = first - k;
    return;
  }
  int64_t q = FloorDiv(first, s), r = first - q * s;
  for (int64_t k = 0; k < length; ++k) {
    offsets[k] = r * stride + q;
    if (--r < 0) {
      r += s;
      --q;
    }
  }
}

// The offsets of a filter of length taps from first: for step 1 and 0 <= first <= the layout's longest
// filter, a view into the layout's descending indices (first - k at k, formed once per layout); else
// formed in the layout's room.
const int64_t* OffsetsFor(const Layout& layout, int64_t first, int64_t length) noexcept {
  if (layout.descending != nullptr && first >= 0 && first <= layout.maxTaps)
    return layout.descending + (layout.maxTaps - first);
  PhaseOffsets(first, layout.s, layout.phaseLength, length, layout.offsets);
  return layout.offsets;
}

// Outputs whose own taps leave out a non-finite tap (one that multiplies a zero around the signal)
// are NaN, as the full sum would make them.
inline bool MissesNonFinite(const NonFiniteTaps& nf, int64_t t, int64_t n, int64_t length) noexcept {
  const int64_t lo = std::max<int64_t>(0, t - (n - 1)), hi = std::min<int64_t>(length - 1, t);
  return nf.lo < lo || nf.hi > hi;
}

void KernelScalar(const Layout& layout, const double* f, int64_t length, int64_t first, int64_t count, double* out,
                  const NonFiniteTaps& nf) noexcept {
  const int64_t n = layout.n, s = layout.s;
  for (int64_t i = 0; i < count; ++i) {
    const int64_t t = first + i * s;
    const int64_t lo = std::max<int64_t>(0, t - (n - 1)), hi = std::min<int64_t>(length - 1, t);
    double sum = 0.0;
    for (int64_t k = lo; k <= hi; ++k) sum += f[k] * layout.x[t - k];
    if (nf.any && MissesNonFinite(nf, t, n, length)) sum = QuietNaN();
    out[i] = sum;
  }
}

// Tap k of output first + (b*kBlock + v)*s reads sample first - k + (b*kBlock + v)*s: phase
// (first - k) mod s at index floor((first - k) / s) + b*kBlock + v. The offsets of block 0 serve every
// block, moved by b*kBlock.
void KernelVector(const Layout& layout, const double* f, int64_t length, int64_t first, int64_t count, double* out,
                  const NonFiniteTaps& nf) noexcept {
  const int64_t n = layout.n, s = layout.s;
  const int64_t* offsets = OffsetsFor(layout, first, length);
  for (int64_t i0 = 0; i0 < count; i0 += kBlock) {
    const int64_t t0 = first + i0 * s;
    const int64_t kA = std::max<int64_t>(0, t0 - (n - 1));
    const int64_t kB = std::min<int64_t>(length - 1, t0 + (kBlock - 1) * s);
    const int64_t m = std::min(kBlock, count - i0);
    const int32_t taps = kA <= kB ? static_cast<int32_t>(kB - kA + 1) : 0;
    kernels::FilterOffsets(out + i0, m, f + kA, offsets + kA, taps, layout.phases + kGuard + i0);
    if (nf.any)
      for (int64_t i = 0; i < m; ++i)
        if (MissesNonFinite(nf, t0 + i * s, n, length)) out[i0 + i] = QuietNaN();
  }
}

// Whether tests asked for the plain loop in place of the kernels' layout.
std::atomic<bool> forcedPlainLoop{false};

bool UseScalar(int64_t s) noexcept { return s > kMaxVectorStride || forcedPlainLoop.load(std::memory_order_relaxed); }

}  // namespace

bool BuildLayout(const double* x, int32_t n, int64_t s, int64_t maxTaps, Scratch<double>& phases,
                 Scratch<int64_t>& offsets, Layout& layout) noexcept {
  layout.x = x;
  layout.n = n;
  layout.s = s;
  layout.phases = nullptr;
  layout.descending = nullptr;
  if (UseScalar(s)) return true;
  const int64_t perPhase = (n + s - 1) / s;
  layout.phaseLength = perPhase + 2 * kGuard;
  // Room for one filter's offsets and, for step 1, the descending indices maxTaps, maxTaps - 1, ...,
  // -maxTaps + 1 that every filter of the call reads a window of.
  const int64_t descending = s == 1 ? 2 * maxTaps : 0;
  if (!phases.AllocateZeroed(static_cast<std::size_t>(s * layout.phaseLength)) ||
      !offsets.Allocate(static_cast<std::size_t>(maxTaps + descending)))
    return false;
  for (int64_t t = 0; t < n; ++t)
    phases[static_cast<std::size_t>((t % s) * layout.phaseLength + kGuard + t / s)] = x[t];
  layout.phases = phases.data();
  layout.offsets = offsets.data();
  layout.maxTaps = maxTaps;
  if (descending > 0) {
    int64_t* d = offsets.data() + maxTaps;
    for (int64_t k = 0; k < descending; ++k) d[k] = maxTaps - k;
    layout.descending = d;
  }
  return true;
}

void Convolve(const Layout& layout, const double* f, int64_t length, int64_t first, int64_t count, double* out,
              const NonFiniteTaps& nf) noexcept {
  if (layout.phases == nullptr)
    KernelScalar(layout, f, length, first, count, out, nf);
  else
    KernelVector(layout, f, length, first, count, out, nf);
}

void ConvolveWindows(const Layout& layout, const double* f, int64_t length, int64_t first, const int64_t* starts,
                     int32_t windows, int64_t count, double* out) noexcept {
  const int64_t n = layout.n, s = layout.s;
  if (layout.phases == nullptr) {
    for (int32_t w = 0; w < windows; ++w)
      KernelScalar(layout, f, length, first + starts[w] * s, count, out + w * count, NonFiniteTaps{});
    return;
  }
  const int64_t* offsets = OffsetsFor(layout, first, length);
  // The windows side by side, kWindowsAtOnce at a time, each with its own taps.
  constexpr int32_t kWindowsAtOnce = 16;
  kernels::OffsetWindow group[kWindowsAtOnce];
  for (int32_t w0 = 0; w0 < windows; w0 += kWindowsAtOnce) {
    const int32_t m = std::min(kWindowsAtOnce, windows - w0);
    for (int32_t j = 0; j < m; ++j) {
      const int32_t w = w0 + j;
      const int64_t i0 = starts[w], t0 = first + i0 * s;
      const int64_t kA = std::max<int64_t>(0, t0 - (n - 1));
      const int64_t kB = std::min<int64_t>(length - 1, t0 + (count - 1) * s);
      group[j] = {out + w * count, layout.phases + kGuard + i0, static_cast<int32_t>(kA),
                  kA <= kB ? static_cast<int32_t>(kB - kA + 1) : 0};
    }
    kernels::FilterOffsetWindows(group, m, count, f, offsets);
  }
}

NonFiniteTaps ScanNonFinite(const double* f, int64_t length) noexcept {
  NonFiniteTaps nf;
  for (int64_t k = 0; k < length; ++k) {
    if (std::isfinite(f[k])) continue;
    if (!nf.any) nf.lo = k;
    nf.any = true;
    nf.hi = k;
  }
  return nf;
}

}  // namespace wvk::cwt

namespace wvk::testing {
void ForcePlainLoop(bool plain) noexcept { cwt::forcedPlainLoop.store(plain, std::memory_order_relaxed); }
}  // namespace wvk::testing
