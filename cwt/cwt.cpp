// The continuous wavelet transform (cwt/cwt.h): checks, then each block of scales through the direct sums or the FFT
// rows, written into its columns.
#include "cwt/cwt.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/codes.h"
#include "core/scratch.h"
#include "cwt/direct.h"
#include "cwt/fft_rows.h"
#include "cwt/scale_cache.h"
#include "cwt/scale_filter.h"
#include "cwt/tables.h"
#include "kernels/kernels.h"

namespace wvk {
namespace {

using cwt::ScaleTaps;

// Scales are transformed kScales at a time and written straight into their columns of out, a line of
// kScales neighbouring values per time.
constexpr int32_t kScales = 8;
// A scale set's spectra are kept only up to this size (beyond it they are formed on every call).
constexpr double kSpectraBytes = 16.0 * (1 << 20);

// One call's work arrays and the state of the block of scales in hand. For the direct sums the row y
// of a scale holds y[E .. E+N] for step 1, else u (y[E + i*step]) and then v (y[E + 1 + i*step]); for
// the FFT the N differences themselves.
struct Transform {
  const double* x = nullptr;
  int32_t n = 0, step = 1, N = 0;
  const double* scales = nullptr;
  const cwt::WaveletGrid* grid = nullptr;
  cwt::Layout layout;
  cwt::SignalRange signal;
  int64_t fftL = 0;
  std::size_t yCount = 0;
  Scratch<double> ramp, filter, y, phases, pending;
  Scratch<int64_t> offsets;
  cwt::FftRows fft;
  // The scale set's formed filters (and spectra): the thread's cached set, or own.
  cwt::ScaleSet* set = nullptr;
  cwt::ScaleSet own;
  bool keepSpectra = false;
  Scratch<double> formed;  // the filter formed last (formedK), for sets that do not hold them
  int32_t formedK = -1;
  int32_t error = kOk;
  // The block in hand: gains, which rows are FFT differences, their sum |f|, and the scale waiting for
  // a partner in the FFT (its index in the block) with its pair's number in the call.
  double gains[kScales] = {};
  const double* rowAt[kScales] = {};  // each row's values: its y row, or (step 1) its FFT slot
  bool differenced[kScales] = {};
  double absSums[kScales] = {};
  int32_t waiting = -1;
  int32_t pairs = 0;

  ScaleTaps Taps(int32_t k) const noexcept { return cwt::TapsOf(scales[k], *grid, n, N, step); }
  double* Row(int32_t kk) noexcept { return y.data() + static_cast<std::size_t>(kk) * yCount; }

  // Scale k's formed filter: the set's, or (a set too large to hold them) formed here on demand.
  const double* Filter(int32_t k) noexcept {
    if (set->held) return set->Filter(k);
    if (formedK != k) {
      if (const int32_t code = cwt::FormFilter(Taps(k), *grid, ramp.data(), formed.data())) error = code;
      formedK = k;
    }
    return formed.data();
  }
  double AbsSum(int32_t k) noexcept { return set->held ? set->AbsSum(k) : cwt::AbsSum(Filter(k), Taps(k).taps); }

  // The work arrays, the scale set (cacheable: from and into the thread's cache) and, for the FFT
  // rows, the signal's spectrum and room for the set's spectra.
  int32_t Allocate(int64_t maxTaps, int32_t S, const cwt::ScaleSetKey& key, bool cacheable) noexcept {
    const auto rowsN = static_cast<std::size_t>(N);
    yCount = step == 1 ? rowsN + 1 : 2 * rowsN;
    if (!ramp.Allocate(static_cast<std::size_t>(maxTaps)) || !filter.Allocate(static_cast<std::size_t>(maxTaps) + 1) ||
        !y.Allocate(static_cast<std::size_t>(std::min(kScales, S)) * yCount) ||
        !cwt::BuildLayout(x, n, step, maxTaps, phases, offsets, layout))
      return kNoMemory;
    set = cwt::FindOrForm(key, *grid, cacheable, ramp.data(), own);
    if (set == nullptr || (!set->held && !formed.Allocate(static_cast<std::size_t>(maxTaps)))) return kNoMemory;
    if (fftL == 0) return kOk;
    // At most four pairs in each block of eight scales.
    const int32_t maxPairs = 4 * ((S + kScales - 1) / kScales);
    keepSpectra = cacheable && set->uses >= 2 && static_cast<double>(fftL) * 16.0 * maxPairs <= kSpectraBytes;
    if (keepSpectra && !set->PrepareSpectra(fftL, maxPairs)) return kNoMemory;
    if (!pending.Allocate(static_cast<std::size_t>(maxTaps) + 1) ||
        !fft.Prepare(x, n, fftL, keepSpectra ? &set->plan : nullptr))
      return kNoMemory;
    if (keepSpectra) cwt::TrimCache();
    return kOk;
  }

  // Direct sums of scale k into yk: y, the full convolution, at the positions the row needs.
  void Direct(int32_t k, const ScaleTaps& st, double* yk) noexcept {
    const cwt::NonFiniteTaps nf = cwt::FilterNonFinite(st, *grid);
    const int64_t at = st.E - st.firstTap;  // positions shifted by the taps left out
    if (step == 1) {
      cwt::Convolve(layout, Filter(k), st.taps, at, N + 1, yk, nf);
    } else {
      cwt::Convolve(layout, Filter(k), st.taps, at, N, yk, nf);
      cwt::Convolve(layout, Filter(k), st.taps, at + 1, N, yk + N, nf);
    }
  }

  // The FFT rows of the waiting scale kkA and (kkB >= 0) of kkB, from the pair's spectrum (kept from an
  // earlier call, or formed now from the differenced filters); a row that fails its check is summed
  // directly instead.
  // A pair's row of scale kk from its convolution z, read at t0 + i*step: in place for step 1, else
  // gathered into its y row.
  void FftRow(int32_t kk, const double* z, int64_t t0) noexcept {
    if (step == 1) {
      rowAt[kk] = z + t0;
      return;
    }
    double* yk = Row(kk);
    const int64_t stride = step;
    for (int64_t i = 0; i < N; ++i) yk[i] = z[t0 + i * stride];
    rowAt[kk] = yk;
  }

  void Pair(int32_t k0, int32_t kkA, int32_t kkB) noexcept {
    const int32_t p = pairs++;
    const int slot = p % cwt::FftRows::kSlots;  // at most four pairs in a block: each has its own
    const ScaleTaps A = Taps(k0 + kkA);
    ScaleTaps B;
    if (kkB >= 0) B = Taps(k0 + kkB);
    const bool kept = keepSpectra && set->ready[static_cast<std::size_t>(p)] != 0;
    if (!kept) {
      cwt::Difference(Filter(k0 + kkA), A.taps, pending.data());
      if (kkB >= 0) cwt::Difference(Filter(k0 + kkB), B.taps, filter.data());
      fft.FilterSpectrum(slot, pending.data(), A.taps + 1, filter.data(), kkB >= 0 ? B.taps + 1 : 0,
                         keepSpectra ? set->SpectrumRe(p) : nullptr, keepSpectra ? set->SpectrumIm(p) : nullptr);
      if (keepSpectra) set->ready[static_cast<std::size_t>(p)] = 1;
    }
    fft.Convolutions(slot, kept ? cwt::Spectrum{set->SpectrumRe(p), set->SpectrumIm(p)} : cwt::Spectrum{});
    FftRow(kkA, fft.Real(slot), A.E - A.firstTap + 1);
    if (kkB >= 0) FftRow(kkB, fft.Imag(slot), B.E - B.firstTap + 1);
    const cwt::RowCheck check{&layout, signal, N, step};
    for (const int32_t kk : {kkA, kkB}) {
      if (kk < 0) continue;
      const ScaleTaps st = Taps(k0 + kk);
      if (cwt::KeepRow(check, st, Filter(k0 + kk), absSums[kk], rowAt[kk])) continue;
      differenced[kk] = false;
      Direct(k0 + kk, st, Row(kk));
    }
  }

  // Scale kk of the block at k0: its direct sums now, or waiting for a partner in the FFT (the second of
  // a pair runs the pair).
  void Scale(int32_t k0, int32_t kk) noexcept {
    const ScaleTaps st = Taps(k0 + kk);
    gains[kk] = -std::sqrt(st.a);
    differenced[kk] = fftL > 0 && cwt::FftChoice(n, st, N, step) > 0;
    if (differenced[kk]) {
      absSums[kk] = AbsSum(k0 + kk);
      differenced[kk] = cwt::UsableSum(absSums[kk]);
    }
    if (!differenced[kk]) return Direct(k0 + kk, st, Row(kk));
    if (waiting < 0) {
      waiting = kk;
      return;
    }
    const int32_t kkA = waiting;
    waiting = -1;
    Pair(k0, kkA, kk);
  }

  // r_i = gain * (y[E + 1 + i*step] - y[E + i*step]) at (i, k) of out. The FFT rows hold the
  // differences; a direct row is differenced in place first (each value read before it is written), so
  // every row goes through the same vector kernel, with the same operations as the formula.
  void Write(int32_t k0, int32_t scalesHere, int32_t S, double* out) noexcept {
    const int64_t next = step == 1 ? 1 : N;
    const double* rows[kScales];
    for (int32_t kk = 0; kk < scalesHere; ++kk) {
      rows[kk] = rowAt[kk];
      if (differenced[kk]) continue;
      double* yk = Row(kk);
      for (int64_t i = 0; i < N; ++i) yk[i] = yk[i + next] - yk[i];
      rows[kk] = yk;
    }
    kernels::ScaledColumns(out + k0, S, rows, gains, scalesHere, N);
  }
};

}  // namespace

int32_t WaveletTableCount(int32_t type, int32_t m) noexcept { return type == kUserDefined ? m : kBuiltInTableSize; }

int32_t TransformRows(int32_t n, int32_t step) noexcept { return step >= 1 && n >= 0 ? n / step : 0; }

int32_t ConvolveSampled(const double* x, int32_t n, const double* f, int32_t length, double* out, int32_t o,
                        int32_t s) noexcept {
  if (n < 1 || length < 1) return kEmptyInput;
  if (s < 1) return kCwtStep;
  const int64_t count = (int64_t{n} + length - 1) / s;
  Scratch<double> phases;
  Scratch<int64_t> offsets;
  cwt::Layout layout;
  if (!cwt::BuildLayout(x, n, s, length, phases, offsets, layout)) return kNoMemory;
  cwt::Convolve(layout, f, length, o, count, out, cwt::ScanNonFinite(f, length));
  return kOk;
}

int32_t ContinuousWaveletTransform(const double* x, int32_t n, const Wavelet& wavelet, const double* scales, int32_t S,
                                   int32_t step, double* out, WaveletTable table) noexcept {
  const int32_t type = wavelet.type, m = wavelet.count;
  if (n < 1) return kEmptyInput;
  if (step < 1) return kCwtStep;
  if (static_cast<uint32_t>(type) > 3u) return kBadWaveletType;
  // One sample leaves the grid step undefined (a ramp from 0 to delta cannot hold a single point).
  if (type == kUserDefined && (wavelet.samples == nullptr || m < 2 || !(wavelet.delta > 0))) return kUserWavelet;
  if (S < 0) S = 0;
  cwt::WaveletGrid grid;
  if (const int32_t code = cwt::PrepareGrid(wavelet, grid)) return code;

  // Every scale is checked before anything is computed.
  Transform t;
  t.x = x;
  t.n = n;
  t.step = step;
  t.N = TransformRows(n, step);
  t.scales = scales;
  t.grid = &grid;
  int64_t maxTaps = 0;
  for (int32_t k = 0; k < S; ++k) {
    if (ScaleGridOf(scales[k], grid.X, n).C < 0) return kEmptyInput;
    maxTaps = std::max<int64_t>(maxTaps, t.Taps(k).taps);
  }
  if (maxTaps > INT32_MAX) return kNoMemory;

  if (t.N > 0 && S > 0) {
    t.signal = cwt::RangeOf(x, n, grid);
    if (t.signal.fftAllowed)
      for (int32_t k = 0; k < S; ++k) t.fftL = std::max(t.fftL, cwt::FftChoice(n, t.Taps(k), t.N, step));
    const cwt::ScaleSetKey key{type, n, step, testing::TransformPath(), scales, S};
    if (const int32_t code = t.Allocate(maxTaps, S, key, type != kUserDefined && grid.nBad == 0)) return code;
    for (int32_t k0 = 0; k0 < S; k0 += kScales) {
      const int32_t scalesHere = std::min(kScales, S - k0);
      t.waiting = -1;
      for (int32_t kk = 0; kk < scalesHere; ++kk) t.Scale(k0, kk);
      if (t.waiting >= 0) t.Pair(k0, t.waiting, -1);
      t.Write(k0, scalesHere, S, out);
    }
    if (t.error != kOk) return t.error;
  }

  const int32_t M = grid.M;
  std::memcpy(table.abscissae, grid.xs, static_cast<std::size_t>(M) * sizeof(double));
  if (type == kUserDefined)
    for (int32_t i = 0; i < M; ++i) table.values[i] = wavelet.delta * wavelet.samples[i];
  else
    std::memcpy(table.values, grid.psi, static_cast<std::size_t>(M) * sizeof(double));
  return kOk;
}

}  // namespace wvk
