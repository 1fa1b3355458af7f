// One-level two-band analysis and synthesis, the step of every discrete wavelet transform here.
//
// Both lay their two filters into common arrays of L + 1 taps with AlignFilterPair (the first array
// holds filter B, the second filter A), L = ExtensionLength of the two filter lengths, so that filters
// of different lengths stay aligned. Both allocate only their own scratch, free it on every path and
// may run on different lines at once. Only the parity of phase places the samples.
#ifndef WVK_FILTERS_ONELEVEL_H
#define WVK_FILTERS_ONELEVEL_H

#include <cstdint>

namespace wvk {

// Extends x (n samples) by L samples on each side (ExtendBoundaries in mode; in mode 4 leftIn and
// rightIn, L values each, are the extensions), filters the extended signal z = left, x, right with the
// aligned filters and keeps every second output from phase mod 2:
//   outA[i] = sum_{j=0..L} pA[L-j] * z[phase mod 2 + 2i + j]   (j increasing), i < countA,
// and outB likewise with pB into countB values; values past the last complete filter position are 0.
// Callers ask for countA = countB = ceil((n + L - phase) / 2).
// Codes, checked in this order: 1 for n < 1; 18 for nA < 1 or nB < 1; 16 for phase < 0; then -20001
// without scratch and the codes of ExtendBoundaries (1, 4, -20001). Mode 4 with a null leftIn or rightIn
// is 4 unless L is 0. After a failure past the checks outA may already be written.
int32_t AnalyseOneLevel(const double* x, int32_t n, const double* fA, int32_t nA, const double* fB, int32_t nB,
                        const double* leftIn, const double* rightIn, int32_t mode, int32_t phase, double* outA,
                        int32_t countA, double* outB, int32_t countB) noexcept;

// Upsamples a (na values) and b (nb values) by 2 with phase mod 2, filters them with the aligned
// synthesis filters gA and gB and adds them:
//   out[i] = sum_j a[j] pA[L + i - d - 2j] + sum_j b[j] pB[L + i - d - 2j],  d = phase mod 2,
// for i < N = SynthesisCount(na, nb, mA, mB, phase); out must have room for N values. outRoom is not
// consulted. Codes, in this order: 1 for na, nb, mA or mB below 1; 16 for phase < 0; -20008 when
// 2 na - L + d or 2 nb - L + d is below 1; -20001 without scratch (out untouched).
int32_t SynthesiseOneLevel(const double* a, int32_t na, const double* b, int32_t nb, const double* gA, int32_t mA,
                           const double* gB, int32_t mB, int32_t phase, double* out, int32_t outRoom) noexcept;

// Length of the synthesis output: min(2 na - L + d, 2 nb - L + d), d = phase mod 2 (64-bit, so no input
// overflows it; below 1 when the synthesis rejects the bands with -20008).
int64_t SynthesisCount(int32_t na, int32_t nb, int32_t mA, int32_t mB, int32_t phase) noexcept;

}  // namespace wvk

#endif
