// The scale filter of the continuous transform: the wavelet's grid and integral table, and each scale's taps resampled
// from it.
//
// At scale a the filter is f_k = psi[j(C - k)], k = 0 .. C, C = floor(a * X) (X the support width of the
// grid), j(i) = floor(i / (a h)) held to the table (h the grid step); the transform's centring offset is
// E = max(0, floor((C - 1) / 2)). Only the taps that meet the signal for some needed output are formed.
#ifndef WVK_CWT_SCALE_FILTER_H
#define WVK_CWT_SCALE_FILTER_H

#include <cstdint>

#include "core/scratch.h"
#include "cwt/cwt.h"
#include "cwt/direct.h"

namespace wvk::cwt {

// The wavelet's abscissae xs and running integral psi (M entries each), the support width X and the
// grid step h, and the sorted table positions that hold non-finite values (only a caller's wavelet
// can have them). The built-in types point at the built-in tables; the scratch holds a caller's.
struct WaveletGrid {
  const double* xs = nullptr;
  const double* psi = nullptr;
  int32_t M = 0;
  double X = 0;
  double h = 0;
  const int32_t* bad = nullptr;
  int32_t nBad = 0;
  Scratch<double> userAbscissae, userIntegral;
  Scratch<int32_t> badPositions;
};

// Fills grid for a checked wavelet (type 0 .. 3, a caller's with at least 2 samples and delta > 0):
// 0, or -20001 without scratch.
int32_t PrepareGrid(const Wavelet& wavelet, WaveletGrid& grid) noexcept;

// The taps of one scale for N outputs at the output step: f_k for k = firstTap .. firstTap + taps - 1,
// and the first convolution position its rows need relative to firstTap is E - firstTap.
struct ScaleTaps {
  double a = 0, ah = 0;
  int64_t C = 0, E = 0, firstTap = 0;
  int32_t taps = 0;
};
ScaleTaps TapsOf(double a, const WaveletGrid& grid, int32_t n, int32_t N, int32_t step) noexcept;

// The filter's taps into filter (st.taps values; work holds as many): the indices C - lastTap ..
// C - firstTap resampled, then reversed. 0 or a code of the ramp.
int32_t FormFilter(const ScaleTaps& st, const WaveletGrid& grid, double* work, double* filter) noexcept;

// The non-finite taps of the formed filter, in its own indices (from the grid's bad positions, without
// forming the filter).
NonFiniteTaps FilterNonFinite(const ScaleTaps& st, const WaveletGrid& grid) noexcept;

}  // namespace wvk::cwt

#endif
