// The FFT rows of the continuous transform: a long scale's row from an FFT convolution with its differenced filter, checked against the direct sums.
//
// For a long filter the first differences of the convolution are formed at once as the convolution
// with the differenced filter g_k = f_k - f_{k-1} (f zero outside its taps), through complex FFTs of
// one power-of-two length L: the signal's transform once per call, and for each pair of scales one
// forward transform of g_A + i g_B, the product with the signal's, and one inverse, whose real and
// imaginary parts are the two scales' rows. L is long enough that the circular convolution equals the
// linear one at every needed position. The direct sums stay the definition: see cwt/cwt.h for when
// this path is taken and the bound it keeps.
#ifndef WVK_CWT_FFT_ROWS_H
#define WVK_CWT_FFT_ROWS_H

#include <cstdint>

#include "core/scratch.h"
#include "cwt/direct.h"
#include "cwt/scale_filter.h"
#include "kernels/fft.h"

namespace wvk::cwt {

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

// Forms the differenced filter of st into g (st.taps + 1 values; work holds st.taps) and returns
// sum |f|; a scale whose sum lies outside the range the transforms keep stays on the direct sums
// (false in usable). 0 or a code of the ramp.
int32_t DifferencedFilter(const ScaleTaps& st, const WaveletGrid& grid, double* work, double* g, double* absSum,
                          bool* usable) noexcept;

// One call's FFT rows: the plan and the signal's spectrum for one length L.
class FftRows {
 public:
  [[nodiscard]] bool Prepare(const double* x, int32_t n, int64_t L) noexcept;
  // Rows A (from gA, countA values) and B (from gB, countB values; 0 for none), the convolutions read
  // at t0 + i*step for i < N, into outA and outB.
  struct Filter {
    const double* g = nullptr;
    int64_t count = 0;
    int64_t t0 = 0;
    double* out = nullptr;
  };
  void Pair(Filter A, Filter B, int32_t N, int32_t step) noexcept;

 private:
  kernels::fft::Plan plan_;
  Scratch<double> block_;
  double *xr_ = nullptr, *xi_ = nullptr, *zr_ = nullptr, *zi_ = nullptr;
};

// What the check of an FFT row compares with: the direct sums' layout, the signal's range and the
// output grid.
struct RowCheck {
  const Layout* layout = nullptr;
  SignalRange signal;
  int32_t N = 0;
  int32_t step = 1;
};

// Whether the FFT row y of scale st (sum |f| absSum) is kept: rows large against sum|f| * max|x| are,
// others only where a sample of windows agrees with the direct sums (formed with work and filter, taps
// values each). 0 or a code of the ramp.
int32_t KeepRow(const RowCheck& check, const ScaleTaps& st, const WaveletGrid& grid, double absSum, const double* y,
                double* work, double* filter, bool* kept) noexcept;

}  // namespace wvk::cwt

#endif
