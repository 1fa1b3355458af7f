#include "cwt/cwt.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/codes.h"
#include "core/scratch.h"
#include "cwt/tables.h"
#include "kernels/fft.h"
#include "kernels/kernels.h"
#include "numeric/arrays.h"

namespace wvk {
namespace {

// ---- Convolution kernels ----
//
// y[t] = sum over k of f[k] * x[t - k], x zero outside 0 .. n-1, at the positions t = first + i*s.
// The vector path computes a block of consecutive outputs at once with the kernels module, one lane per
// output, and runs the taps in increasing k for the whole block: every lane therefore adds its own
// products in the same order as the scalar loop. A block sums the taps that meet the signal for any of
// its outputs; for the other lanes those taps meet the zeros around the signal and add f[k] * 0 = +-0,
// which leaves a sum that started from +0 unchanged, so every path gives the same bits. A tap that is
// not finite gives NaN where it meets a zero; that is applied per output after the sum (see
// NonFiniteTaps), the same on every path.

// The first and last taps of a filter that are not finite, in the filter's own indices.
struct NonFiniteTaps {
  bool any = false;
  int64_t lo = 0;
  int64_t hi = 0;
};

// The signal as the vector path reads it: its s phases (phase r holds x[r], x[r + s], x[r + 2s], ...)
// one after another, each with kGuard zeros before and after, so that for any tap a block of outputs
// reads contiguous samples and never leaves the array. Without phases the scalar loop reads x itself.
constexpr int64_t kBlock = 48;            // outputs per block of the vector path
constexpr int64_t kGuard = kBlock + 1;    // more than a block
constexpr int64_t kMaxVectorStride = 64;  // beyond this the phase guards would cost more than they save

struct Layout {
  const double* x = nullptr;
  int64_t n = 0;
  int64_t s = 1;
  const double* phases = nullptr;
  int64_t phaseLength = 0;
  int64_t* offsets = nullptr;  // room for the longest filter's taps
};

int64_t FloorDiv(int64_t a, int64_t b) noexcept {
  const int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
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
  const int64_t n = layout.n, s = layout.s, stride = layout.phaseLength;
  int64_t* offsets = layout.offsets;
  for (int64_t k = 0; k < length; ++k) {
    const int64_t q = FloorDiv(first - k, s);
    offsets[k] = (first - k - q * s) * stride + q;
  }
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

// Lays x out for the kernels at stride s, for filters of up to maxTaps taps; phases and offsets stay
// empty when the scalar loop will run.
bool BuildLayout(const double* x, int32_t n, int64_t s, int64_t maxTaps, Scratch<double>& phases,
                 Scratch<int64_t>& offsets, Layout& layout) noexcept {
  layout.x = x;
  layout.n = n;
  layout.s = s;
  layout.phases = nullptr;
  if (UseScalar(s)) return true;
  const int64_t perPhase = (n + s - 1) / s;
  layout.phaseLength = perPhase + 2 * kGuard;
  if (!phases.AllocateZeroed(static_cast<std::size_t>(s * layout.phaseLength)) ||
      !offsets.Allocate(static_cast<std::size_t>(maxTaps)))
    return false;
  for (int64_t t = 0; t < n; ++t)
    phases[static_cast<std::size_t>((t % s) * layout.phaseLength + kGuard + t / s)] = x[t];
  layout.phases = phases.data();
  layout.offsets = offsets.data();
  return true;
}

void Convolve(const Layout& layout, const double* f, int64_t length, int64_t first, int64_t count, double* out,
              const NonFiniteTaps& nf) noexcept {
  if (layout.phases == nullptr)
    KernelScalar(layout, f, length, first, count, out, nf);
  else
    KernelVector(layout, f, length, first, count, out, nf);
}

// Outputs i0 .. i0 + count - 1 (count at most kBlock) of the convolution Convolve would give from
// first, for each i0 of starts, into out one window after another: the offsets formed once. Every output
// has the bits Convolve gives it (each sums its own taps in increasing order from +0).
void ConvolveWindows(const Layout& layout, const double* f, int64_t length, int64_t first, const int64_t* starts,
                     int32_t windows, int64_t count, double* out) noexcept {
  const int64_t n = layout.n, s = layout.s;
  if (layout.phases == nullptr) {
    for (int32_t w = 0; w < windows; ++w)
      KernelScalar(layout, f, length, first + starts[w] * s, count, out + w * count, NonFiniteTaps{});
    return;
  }
  int64_t* offsets = layout.offsets;
  for (int64_t k = 0; k < length; ++k) {
    const int64_t q = FloorDiv(first - k, s);
    offsets[k] = (first - k - q * s) * layout.phaseLength + q;
  }
  for (int32_t w = 0; w < windows; ++w) {
    const int64_t i0 = starts[w], t0 = first + i0 * s;
    const int64_t kA = std::max<int64_t>(0, t0 - (n - 1));
    const int64_t kB = std::min<int64_t>(length - 1, t0 + (count - 1) * s);
    const int32_t taps = kA <= kB ? static_cast<int32_t>(kB - kA + 1) : 0;
    kernels::FilterOffsets(out + w * count, count, f + kA, offsets + kA, taps, layout.phases + kGuard + i0);
  }
}

// ---- Resampling of the wavelet table ----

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
NonFiniteTaps FilterNonFinite(const int32_t* bad, int32_t nBad, int64_t C, double ah, int32_t M) noexcept {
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

// ---- The FFT path ----
//
// For a long filter the first differences of the convolution are formed at once as the convolution
// with the differenced filter g_k = f_k - f_{k-1} (f zero outside its taps), through complex FFTs of
// one power-of-two length L: the signal's transform once per call, and for each pair of scales one
// forward transform of g_A + i g_B, the product with the signal's, and one inverse, whose real and
// imaginary parts are the two scales' rows. L is long enough that the circular convolution equals the
// linear one at every needed position. The direct sums stay the definition: see cwt.h for when this
// path is taken and the bound it keeps.

// 0: by the cost rule; 1: direct sums only; 2: the FFT wherever it is allowed.
std::atomic<int> forcedPath{0};

// A scale goes to the FFT when its direct products (taps times outputs) exceed kFftCost * L * log2 L,
// about the work of its share of the transforms.
constexpr double kFftCost = 2.5;
// Signals with a largest magnitude, and filters with a sum of magnitudes, outside [2^-400, 2^400] stay
// on the direct sums.
constexpr double kFftSmallest = 0x1p-400, kFftLargest = 0x1p400;

// The transform length for needed positions t0 .. t1 of the convolution of n samples with taps + 1
// differenced taps, or 0 when it would exceed the longest transform.
int64_t FftLengthFor(int64_t n, int64_t taps, int64_t t0, int64_t t1) noexcept {
  const int64_t need = std::max({n, taps + 1, t1 + 1, n + taps - t0});
  int64_t L = 2;
  int p = 1;
  while (L < need) {
    L *= 2;
    if (++p > kernels::fft::kMaxLog2) return 0;
  }
  return L;
}

// Whether one scale (taps formed, t0 its first needed position) goes to the FFT, and its length.
int64_t FftChoice(int64_t n, int64_t taps, int64_t t0, int32_t N, int32_t d) noexcept {
  const int path = forcedPath.load(std::memory_order_relaxed);
  if (path == 1) return 0;
  const int64_t L = FftLengthFor(n, taps, t0, t0 + int64_t{N - 1} * d);
  if (L == 0) return 0;
  if (path == 2) return L;
  const double outputs = d == 1 ? N + 1.0 : 2.0 * N;
  int log2L = 0;
  while ((int64_t{1} << log2L) < L) ++log2L;
  return static_cast<double>(taps) * outputs > kFftCost * static_cast<double>(L) * log2L ? L : 0;
}

// The signal's transform and the work arrays of the FFT path.
struct FftBuffers {
  int64_t L = 0;
  kernels::fft::Plan plan;
  Scratch<double> block;
  double *xr = nullptr, *xi = nullptr, *zr = nullptr, *zi = nullptr;

  bool Prepare(const double* x, int64_t n, int64_t length) noexcept {
    L = length;
    // The four arrays in one block, each kPad values further along the cache sets than the last: at
    // power-of-two distances the stages' streams would all meet in the same sets.
    constexpr int64_t kPad = 72;
    if (!plan.Make(L) || !block.Allocate(static_cast<std::size_t>(4 * (L + kPad)))) return false;
    double* arrays[4];
    for (int a = 0; a < 4; ++a) arrays[a] = block.data() + a * (L + kPad);
    xr = arrays[0];
    xi = arrays[1];
    zr = arrays[2];
    zi = arrays[3];
    // 1 / L is a power of two: the scaling of the inverse, folded into the signal's transform.
    const double scale = 1.0 / static_cast<double>(L);
    for (int64_t t = 0; t < L; ++t) {
      xr[t] = t < n ? x[t] * scale : 0.0;
      xi[t] = 0.0;
    }
    plan.Forward(xr, xi);
    return true;
  }

  // Rows A (real part) and B (imaginary part) of the differenced filters gA, gB (countA, countB
  // values; countB 0 for none), each read at t0 + i*step for i < N into outA, outB.
  void Pair(const double* gA, int64_t countA, int64_t t0A, double* outA, const double* gB, int64_t countB, int64_t t0B,
            double* outB, int32_t N, int32_t d) noexcept {
    plan.Convolve(gA, countA, gB, countB, {xr, xi}, zr, zi);
    for (int32_t i = 0; i < N; ++i) outA[i] = zr[t0A + int64_t{i} * d];
    if (countB > 0)
      for (int32_t i = 0; i < N; ++i) outB[i] = zi[t0B + int64_t{i} * d];
  }
};

// Rows from the FFT whose largest magnitude is at least kFftTrust * sum|f| * max|x| (before the gain)
// are kept as they are: over every input measured the FFT rows differ from the direct sums by at most
// 2.2e-14 * sum|f| * max|x|. Any other row is compared with the direct sums at kCheckWindows windows of
// kCheckWindow outputs (spread evenly, and one where the signal is largest) and kept only if every one
// of those is within kFftCheck of its largest magnitude; otherwise the scale is summed directly.
constexpr double kFftTrust = 1.0 / 16;
constexpr double kFftCheck = 2.5e-13;
// Windows of 15 outputs: with the one more that step 1 needs, 16 sums, one pass of the vector kernel.
constexpr int32_t kCheckWindows = 6, kCheckWindow = 15;

// The largest |row[i]| (finite values: the same whatever the order), four running maxima at a time.
double LargestMagnitude(const double* row, int32_t N) noexcept {
  double m[4] = {0, 0, 0, 0};
  int32_t i = 0;
  for (; i + 4 <= N; i += 4)
    for (int u = 0; u < 4; ++u) m[u] = std::max(m[u], std::fabs(row[i + u]));
  for (; i < N; ++i) m[0] = std::max(m[0], std::fabs(row[i]));
  return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

}  // namespace

int32_t WaveletTableCount(int32_t type, int32_t m) noexcept { return type == kUserDefined ? m : kBuiltInTableSize; }

int32_t TransformRows(int32_t n, int32_t d) noexcept { return d >= 1 && n >= 0 ? n / d : 0; }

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
  for (int32_t q = 0; q < count; ++q) out[q] = ResampleIndex(ramp[static_cast<std::size_t>(q)], ah, M);
  return kOk;
}

int32_t ConvolveSampled(const double* x, int32_t n, const double* f, int32_t length, double* out, int32_t o,
                        int32_t s) noexcept {
  if (n < 1 || length < 1) return kEmptyInput;
  if (s < 1) return kCwtStep;
  const int64_t count = (int64_t{n} + length - 1) / s;
  Scratch<double> phases;
  Scratch<int64_t> offsets;
  Layout layout;
  if (!BuildLayout(x, n, s, length, phases, offsets, layout)) return kNoMemory;
  Convolve(layout, f, length, o, count, out, ScanNonFinite(f, length));
  return kOk;
}

int32_t ContinuousWaveletTransform(const double* x, int32_t n, const Wavelet& wavelet, const double* scales, int32_t S,
                                   int32_t d, double* out, WaveletTable table) noexcept {
  const int32_t type = wavelet.type, m = wavelet.count;
  const double* w = wavelet.samples;
  const double delta = wavelet.delta;
  if (n < 1) return kEmptyInput;
  if (d < 1) return kCwtStep;
  if (static_cast<uint32_t>(type) > 3u) return kBadWaveletType;
  // One sample leaves the grid step undefined (a ramp from 0 to delta cannot hold a single point).
  if (type == kUserDefined && (w == nullptr || m < 2 || !(delta > 0))) return kUserWavelet;
  if (S < 0) S = 0;
  const int32_t M = WaveletTableCount(type, m);

  // The abscissae and the running integral of the wavelet.
  Scratch<double> userAbscissae, userIntegral;
  const double* xs;
  const double* psi;
  if (type == kUserDefined) {
    if (!userAbscissae.Allocate(static_cast<std::size_t>(m)) || !userIntegral.Allocate(static_cast<std::size_t>(m)))
      return kNoMemory;
    if (const int32_t code = Ramp(m, 0.0, delta * m, 0, userAbscissae.data(), 0)) return code;
    if (const int32_t code = RunningSum(w, m, userIntegral.data())) return code;
    for (int32_t i = 0; i < m; ++i) userIntegral[static_cast<std::size_t>(i)] *= delta;
    xs = userAbscissae.data();
    psi = userIntegral.data();
  } else {
    xs = kBuiltInAbscissae[type];
    psi = kBuiltInIntegrals[type];
  }

  // Grid: support width X and step h of the abscissae measured from the first.
  Scratch<double> z;
  if (!z.Allocate(static_cast<std::size_t>(M))) return kNoMemory;
  for (int32_t i = 0; i < M; ++i) z[static_cast<std::size_t>(i)] = xs[i] - xs[0];
  double X = 0;
  if (const int32_t code = MaxMin(z.data(), M, &X, nullptr, nullptr, nullptr)) return code;
  const double h = z[1];

  // Every scale is checked before anything is computed. Only the taps that meet the signal for some
  // needed output are formed: for scale k they are firstTap .. lastTap of the C + 1 taps.
  const int32_t N = TransformRows(n, d);
  const int64_t p0Offset = 0, p1Offset = int64_t{N - 1} * d + 1;
  int64_t maxTaps = 0;
  for (int32_t k = 0; k < S; ++k) {
    const ScaleGrid g = ScaleGridOf(scales[k], X, n);
    if (g.C < 0) return kEmptyInput;
    const int64_t firstTap = std::max<int64_t>(0, g.E + p0Offset - (n - 1)),
                  lastTap = std::min<int64_t>(g.C, g.E + p1Offset);
    maxTaps = std::max(maxTaps, lastTap - firstTap + 1);
  }
  if (maxTaps > INT32_MAX) return kNoMemory;

  // Table positions that hold non-finite values (only a caller's wavelet can have them).
  Scratch<int32_t> bad;
  int32_t nBad = 0;
  for (int32_t i = 0; i < M; ++i) nBad += std::isfinite(psi[i]) ? 0 : 1;
  if (nBad > 0) {
    if (!bad.Allocate(static_cast<std::size_t>(nBad))) return kNoMemory;
    int32_t b = 0;
    for (int32_t i = 0; i < M; ++i)
      if (!std::isfinite(psi[i])) bad[static_cast<std::size_t>(b++)] = i;
  }

  if (N > 0 && S > 0) {
    const std::size_t rowsN = static_cast<std::size_t>(N);
    // The taps of scale k: f_k = psi[j(C - k)] for k = firstTap .. lastTap, and the first convolution
    // position its rows need, relative to firstTap.
    struct ScaleTaps {
      double a = 0, ah = 0;
      int64_t C = 0, E = 0, firstTap = 0;
      int32_t taps = 0;
    };
    auto tapsOf = [&](int32_t k) {
      ScaleTaps st;
      st.a = scales[k];
      const ScaleGrid g = ScaleGridOf(st.a, X, n);
      st.C = g.C;
      st.E = g.E;
      st.firstTap = std::max<int64_t>(0, g.E + p0Offset - (n - 1));
      st.taps = static_cast<int32_t>(std::min<int64_t>(g.C, g.E + p1Offset) - st.firstTap + 1);
      st.ah = st.a * h;
      return st;
    };
    // The indices C - lastTap .. C - firstTap resampled, then reversed, into filter.
    auto formFilter = [&](const ScaleTaps& st, double* work, double* filter) -> int32_t {
      const int64_t lastTap = st.firstTap + st.taps - 1;
      if (const int32_t code =
              Ramp(st.taps, static_cast<double>(st.C - lastTap), static_cast<double>(st.C - st.firstTap), 0, work, 0))
        return code;
      for (int32_t q = 0; q < st.taps; ++q) work[q] = psi[ResampleIndex(work[q], st.ah, M)];
      ReverseFloat64(work, filter, st.taps);
      return kOk;
    };

    // The FFT path needs finite samples of moderate size and a finite wavelet table.
    double signalMaxAbs = 0;
    int32_t signalLargestAt = 0;
    bool fftAllowed = nBad == 0 && forcedPath.load(std::memory_order_relaxed) != 1;
    for (int32_t t = 0; t < n && fftAllowed; ++t) {
      if (!std::isfinite(x[t])) fftAllowed = false;
      if (std::fabs(x[t]) > signalMaxAbs) {
        signalMaxAbs = std::fabs(x[t]);
        signalLargestAt = t;
      }
    }
    fftAllowed = fftAllowed && signalMaxAbs >= kFftSmallest && signalMaxAbs <= kFftLargest;
    int64_t fftL = 0;
    if (fftAllowed)
      for (int32_t k = 0; k < S; ++k) {
        const ScaleTaps st = tapsOf(k);
        fftL = std::max(fftL, FftChoice(n, st.taps, st.E - st.firstTap + 1, N, d));
      }

    // Scales are transformed kScales at a time and written straight into their columns of out, a line
    // of kScales neighbouring values per time. For the direct sums y of each holds y[E .. E+N] for step
    // 1, else u (y[E + i*d]) and then v (y[E + 1 + i*d]); for the FFT the N differences themselves.
    constexpr int32_t kScales = 8;
    const std::size_t yCount = d == 1 ? rowsN + 1 : 2 * rowsN;
    Scratch<double> ramp, filter, y, phases, pending;
    Scratch<int64_t> offsets;
    Layout layout;
    FftBuffers buffers;
    if (!ramp.Allocate(static_cast<std::size_t>(maxTaps)) || !filter.Allocate(static_cast<std::size_t>(maxTaps) + 1) ||
        !y.Allocate(static_cast<std::size_t>(std::min(kScales, S)) * yCount) ||
        !BuildLayout(x, n, d, maxTaps, phases, offsets, layout))
      return kNoMemory;
    if (fftL > 0 && (!pending.Allocate(static_cast<std::size_t>(maxTaps) + 1) || !buffers.Prepare(x, n, fftL)))
      return kNoMemory;

    // Direct sums of one scale into yk.
    auto direct = [&](const ScaleTaps& st, double* yk) -> int32_t {
      if (const int32_t code = formFilter(st, ramp.data(), filter.data())) return code;
      NonFiniteTaps nf;
      if (nBad > 0) {
        nf = FilterNonFinite(bad.data(), nBad, st.C, st.ah, M);
        nf.lo -= st.firstTap;
        nf.hi -= st.firstTap;
      }
      // y, the full convolution, at the positions r_i needs; positions shifted by the taps left out.
      if (d == 1) {
        Convolve(layout, filter.data(), st.taps, st.E - st.firstTap, N + 1, yk, nf);
      } else {
        Convolve(layout, filter.data(), st.taps, st.E - st.firstTap, N, yk, nf);
        Convolve(layout, filter.data(), st.taps, st.E + 1 - st.firstTap, N, yk + rowsN, nf);
      }
      return kOk;
    };

    for (int32_t k0 = 0; k0 < S; k0 += kScales) {
      const int32_t scalesHere = std::min(kScales, S - k0);
      double gains[kScales];
      bool differenced[kScales];
      // The scale waiting for a partner in the FFT: its index in the block, differenced filter and sum |f|.
      int32_t waiting = -1;
      int64_t waitingCount = 0;
      double absSums[kScales];
      auto runPair = [&](int32_t kkA, int32_t kkB, const double* gB, int64_t countB) -> int32_t {
        const ScaleTaps A = tapsOf(k0 + kkA);
        double* yA = y.data() + static_cast<std::size_t>(kkA) * yCount;
        double* yB = kkB >= 0 ? y.data() + static_cast<std::size_t>(kkB) * yCount : nullptr;
        int64_t t0B = 0;
        if (kkB >= 0) {
          const ScaleTaps B = tapsOf(k0 + kkB);
          t0B = B.E - B.firstTap + 1;
        }
        buffers.Pair(pending.data(), waitingCount, A.E - A.firstTap + 1, yA, gB, countB, t0B, yB, N, d);
        for (const int32_t kk : {kkA, kkB}) {
          if (kk < 0) continue;
          double* yk = y.data() + static_cast<std::size_t>(kk) * yCount;
          const double largest = LargestMagnitude(yk, N);
          if (largest >= kFftTrust * absSums[kk] * signalMaxAbs) continue;
          const ScaleTaps st = tapsOf(k0 + kk);
          bool kept = largest > 0;
          if (kept) {
            if (const int32_t code = formFilter(st, ramp.data(), filter.data())) return code;
            const int32_t count = std::min(kCheckWindow, N);
            // Windows 0 .. kCheckWindows-1 spread over the row; the last where the signal is largest.
            int64_t starts[kCheckWindows + 1];
            for (int32_t w = 0; w <= kCheckWindows; ++w) {
              const int64_t i0 =
                  w < kCheckWindows ? int64_t{N - count} * w / (kCheckWindows - 1) : signalLargestAt / d - count / 2;
              starts[w] = std::clamp<int64_t>(i0, 0, N - count);
            }
            double u[(kCheckWindows + 1) * (kCheckWindow + 1)], v[(kCheckWindows + 1) * kCheckWindow];
            const int64_t at = st.E - st.firstTap;
            const int64_t uCount = d == 1 ? count + 1 : count;
            ConvolveWindows(layout, filter.data(), st.taps, at, starts, kCheckWindows + 1, uCount, u);
            if (d > 1) ConvolveWindows(layout, filter.data(), st.taps, at + 1, starts, kCheckWindows + 1, count, v);
            for (int32_t w = 0; w <= kCheckWindows; ++w)
              for (int32_t i = 0; i < count; ++i) {
                const double* uw = u + w * uCount;
                const double next = d == 1 ? uw[i + 1] : v[w * count + i];
                kept = kept && std::fabs((next - uw[i]) - yk[starts[w] + i]) <= kFftCheck * largest;
              }
          }
          if (kept) continue;
          differenced[kk] = false;
          if (const int32_t code = direct(st, yk)) return code;
        }
        return kOk;
      };
      for (int32_t kk = 0; kk < scalesHere; ++kk) {
        const int32_t k = k0 + kk;
        const ScaleTaps st = tapsOf(k);
        double* yk = y.data() + static_cast<std::size_t>(kk) * yCount;
        gains[kk] = -std::sqrt(st.a);
        differenced[kk] = fftL > 0 && FftChoice(n, st.taps, st.E - st.firstTap + 1, N, d) > 0;
        if (!differenced[kk]) {
          if (const int32_t code = direct(st, yk)) return code;
          continue;
        }
        // g_k = f_k - f_{k-1}, k = 0 .. taps, f zero outside its taps.
        double* g = waiting < 0 ? pending.data() : filter.data();
        if (const int32_t code = formFilter(st, ramp.data(), g)) return code;
        double absSum = 0, previous = 0;
        for (int32_t q = 0; q < st.taps; ++q) {
          const double v = g[q];
          absSum += std::fabs(v);
          g[q] = v - previous;
          previous = v;
        }
        g[st.taps] = -previous;
        absSums[kk] = absSum;
        // A caller's wavelet may hold values that would overflow or underflow in the transforms.
        if (!(absSum >= kFftSmallest && absSum <= kFftLargest)) {
          differenced[kk] = false;
          if (const int32_t code = direct(st, yk)) return code;
          continue;
        }
        if (waiting < 0) {
          waiting = kk;
          waitingCount = st.taps + 1;
          continue;
        }
        const int32_t kkA = waiting;
        waiting = -1;
        if (const int32_t code = runPair(kkA, kk, g, st.taps + 1)) return code;
      }
      if (waiting >= 0)
        if (const int32_t code = runPair(waiting, -1, nullptr, 0)) return code;

      // r_i = gain * (y[E + 1 + i*d] - y[E + i*d]) at (i, k) of out; the FFT rows hold the differences.
      const std::size_t next = d == 1 ? 1 : rowsN;
      const double* rows[kScales];
      bool anyDirect = false, anyDifferenced = false;
      for (int32_t kk = 0; kk < scalesHere; ++kk) {
        rows[kk] = y.data() + static_cast<std::size_t>(kk) * yCount;
        anyDirect = anyDirect || !differenced[kk];
        anyDifferenced = anyDifferenced || differenced[kk];
      }
      if (!anyDirect && scalesHere == kScales) {
        // The common block of eight FFT rows, with every row and gain held in registers.
        static_assert(kScales == 8);
        const double *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4], *r5 = rows[5],
                     *r6 = rows[6], *r7 = rows[7];
        const double g0 = gains[0], g1 = gains[1], g2 = gains[2], g3 = gains[3], g4 = gains[4], g5 = gains[5],
                     g6 = gains[6], g7 = gains[7];
        double* to = out + k0;
        for (std::size_t i = 0; i < rowsN; ++i, to += S) {
          to[0] = g0 * r0[i];
          to[1] = g1 * r1[i];
          to[2] = g2 * r2[i];
          to[3] = g3 * r3[i];
          to[4] = g4 * r4[i];
          to[5] = g5 * r5[i];
          to[6] = g6 * r6[i];
          to[7] = g7 * r7[i];
        }
        continue;
      }
      for (std::size_t i = 0; i < rowsN; ++i) {
        double* to = out + i * static_cast<std::size_t>(S) + k0;
        if (!anyDirect)
          for (int32_t kk = 0; kk < scalesHere; ++kk) to[kk] = gains[kk] * rows[kk][i];
        else if (!anyDifferenced)
          for (int32_t kk = 0; kk < scalesHere; ++kk) to[kk] = gains[kk] * (rows[kk][i + next] - rows[kk][i]);
        else
          for (int32_t kk = 0; kk < scalesHere; ++kk)
            to[kk] = differenced[kk] ? gains[kk] * rows[kk][i] : gains[kk] * (rows[kk][i + next] - rows[kk][i]);
      }
    }
  }

  std::memcpy(table.abscissae, xs, static_cast<std::size_t>(M) * sizeof(double));
  if (type == kUserDefined)
    for (int32_t i = 0; i < M; ++i) table.values[i] = delta * w[i];
  else
    std::memcpy(table.values, psi, static_cast<std::size_t>(M) * sizeof(double));
  return kOk;
}

namespace testing {
void ForcePlainLoop(bool plain) noexcept { forcedPlainLoop.store(plain, std::memory_order_relaxed); }
void ForceTransformPath(int path) noexcept { forcedPath.store(path, std::memory_order_relaxed); }
}  // namespace testing

}  // namespace wvk
