// One-level two-band analysis and synthesis, the step of every discrete wavelet transform here.
//
// Both lay their two filters into common arrays of L + 1 taps with AlignFilterPair, L = ExtensionLength
// of the pair, so that filters of different lengths stay aligned. Both allocate only their own scratch, free it on
// every path and may run on different lines at once. Only the parity of phase places the samples.
#ifndef WVK_FILTERS_ONELEVEL_H
#define WVK_FILTERS_ONELEVEL_H

#include <cstdint>

#include "core/samples.h"
#include "filters/filterbank.h"

namespace wvk {

// The two bands that AnalyseOneLevel writes: a from the pair's first filter, b from its second.
struct OneLevelBands {
  double* a = nullptr;
  int32_t countA = 0;
  double* b = nullptr;
  int32_t countB = 0;
};

// The extensions that the caller supplies in mode 4, L values on each side.
struct CallerExtension {
  const double* left = nullptr;
  const double* right = nullptr;
};

// Extends x (n samples) by L samples on each side (ExtendBoundaries in mode; in mode 4 given.left and
// given.right are the extensions), filters the extended signal z = left, x, right with the aligned
// filters (pA from pair.first, pB from pair.second) and keeps every second output from phase mod 2:
//   out.a[i] = sum_{j=0..L} pA[L-j] * z[phase mod 2 + 2i + j]   (j increasing), i < out.countA,
// and out.b likewise with pB into out.countB values; values past the last complete filter position are 0.
// Callers ask for countA = countB = ceil((n + L - phase) / 2), or fewer for the first values alone.
// Codes, checked in this order: 1 for n < 1; 18 for an empty filter; 16 for phase < 0; then -20001
// without scratch and the codes of ExtendBoundaries (1, 4, -20001). Mode 4 with a null given.left or
// given.right is 4 unless L is 0. After a failure past the checks out.a may already be written.
int32_t AnalyseOneLevel(const double* x, int32_t n, FilterPairView pair, int32_t mode, int32_t phase, OneLevelBands out,
                        CallerExtension given = {}) noexcept;

// The same over samples at any alignment, such as a host's block, read in place (mode 4 serves only a
// pair with L = 0 here, as without given extensions): the same codes in the same order, the same bits.
int32_t AnalyseOneLevel(UnalignedSamples x, FilterPairView pair, int32_t mode, int32_t phase,
                        OneLevelBands out) noexcept;

// Upsamples a (countA values) and b (countB values) by 2 with phase mod 2, filters them with the aligned
// synthesis filters (pA from pair.first, pB from pair.second) and adds them:
//   out[i] = sum_j a[j] pA[L + i - d - 2j] + sum_j b[j] pB[L + i - d - 2j],  d = phase mod 2,
// for i < N = SynthesisCount(countA, countB, pair, phase); out must have room for N values.
// Codes, in this order: 1 for countA, countB or a filter length below 1; 16 for phase < 0; -20008 when
// 2 countA - L + d or 2 countB - L + d is below 1; -20001 without scratch (out untouched).
// When extras.copy is not empty (bytes not null) it receives the same N values in the same pass, at
// any alignment (for a caller that needs the result in two places, such as a host's block); it must
// have room for N values and overlap neither out nor the bands.
// Only the first min(N, extras.limit) values are formed and written (limit >= 1; out and copy then need
// room for that many), for a caller that keeps fewer than N. With extras.copyOnly and a copy the values
// go to the copy alone and out is never written (it may be null), for a caller that needs them only there.
struct SynthesisExtras {
  UnalignedSink copy;
  int64_t limit = INT64_MAX;
  bool copyOnly = false;
};
int32_t SynthesiseOneLevel(const double* a, int32_t countA, const double* b, int32_t countB, FilterPairView pair,
                           int32_t phase, double* out, SynthesisExtras extras = {}) noexcept;

// Length of the synthesis output: min(2 countA - L + d, 2 countB - L + d), d = phase mod 2 (64-bit, so no input
// overflows it; below 1 when the synthesis rejects the bands with -20008).
int64_t SynthesisCount(int32_t countA, int32_t countB, FilterPairView pair, int32_t phase) noexcept;

}  // namespace wvk

#endif
