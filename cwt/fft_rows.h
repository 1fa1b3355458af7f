// The FFT rows of the continuous transform: a long scale's row from an FFT convolution with its differenced filter,
// checked against the direct sums.
//
// For a long filter the first differences of the convolution are formed at once as the convolution
// with the differenced filter g_k = f_k - f_{k-1} (f zero outside its taps), through complex FFTs of
// one length L (2^p, 3 * 2^p or 5 * 2^p, the shortest that serves): the signal's transform once per
// call, and for each pair of scales one forward transform of g_A + i g_B, the product with the
// signal's, and one inverse, whose real and imaginary parts are the two scales' rows. L is long enough
// that the circular convolution equals the linear one at every needed position. The direct sums stay
// the definition: see cwt/cwt.h for when this path is taken and the bound it keeps.
#ifndef WVK_CWT_FFT_ROWS_H
#define WVK_CWT_FFT_ROWS_H

#include <cstdint>

#include "core/scratch.h"
#include "cwt/direct.h"
#include "cwt/scale_filter.h"
#include "kernels/fft.h"

namespace wvk::cwt {

using kernels::fft::Spectrum;

// The signal's largest magnitude and where it is first reached, and whether the FFT path may serve
// this call (finite samples of moderate size, a finite wavelet table, not forced off).
struct SignalRange {
  double maxAbs = 0;
  int32_t largestAt = 0;
  bool fftAllowed = false;
};
SignalRange RangeOf(const double* x, int32_t n, const WaveletGrid& grid) noexcept;

// The transform length one scale's row takes through the FFT, or 0 for the direct sums (by the cost
// rule, or as a test forced it).
int64_t FftChoice(int32_t n, const ScaleTaps& st, int32_t N, int32_t step) noexcept;

// sum |f| over the taps of a formed filter, in tap order; a scale whose sum lies outside the range the
// transforms keep stays on the direct sums (UsableSum false).
double AbsSum(const double* f, int32_t taps) noexcept;
bool UsableSum(double absSum) noexcept;
// The differenced filter g_k = f_k - f_{k-1}, k = 0 .. taps (taps + 1 values), f zero outside its taps.
void Difference(const double* f, int32_t taps, double* g) noexcept;

// One call's FFT rows: a plan of length L, the signal's spectrum, and kSlots work pairs, one for each
// pair of scales in a block, whose results stay readable until the slot is used again.
class FftRows {
 public:
  static constexpr int kSlots = 4;
  // plan: a plan of length L to use (a cached set's), or null for one made here.
  [[nodiscard]] bool Prepare(const double* x, int32_t n, int64_t L, const kernels::fft::Plan* plan) noexcept;
  // The spectrum of the pair gA + i gB (countA and countB values; countB 0 for none) into slot's work
  // arrays and, when keepRe is not null, a copy of it there.
  void FilterSpectrum(int slot, const double* gA, int64_t countA, const double* gB, int64_t countB, double* keepRe,
                      double* keepIm) noexcept;
  // The pair's convolutions in slot (A's in Real, B's in Imag): from the spectrum FilterSpectrum left
  // there (kept.re null) or from a copy it kept, its product with the signal's, inverted.
  void Convolutions(int slot, Spectrum kept) noexcept;
  const double* Real(int slot) const noexcept { return zr_[slot]; }
  const double* Imag(int slot) const noexcept { return zi_[slot]; }

 private:
  kernels::fft::Plan own_;
  const kernels::fft::Plan* plan_ = nullptr;
  Scratch<double> block_;
  double *xr_ = nullptr, *xi_ = nullptr;
  double* zr_[kSlots] = {};
  double* zi_[kSlots] = {};
};

// What the check of an FFT row compares with: the direct sums' layout, the signal's range and the
// output grid.
struct RowCheck {
  const Layout* layout = nullptr;
  SignalRange signal;
  int32_t N = 0;
  int32_t step = 1;
};

// Whether the FFT row y of scale st (formed filter f, sum |f| absSum) is kept: rows large against
// sum|f| * max|x| are, others only where a sample of windows agrees with the direct sums.
bool KeepRow(const RowCheck& check, const ScaleTaps& st, const double* f, double absSum, const double* y) noexcept;

}  // namespace wvk::cwt

#endif
