// One-level two-band analysis and synthesis, the step of every discrete wavelet transform here.
#ifndef WVK_FILTERS_ONELEVEL_H
#define WVK_FILTERS_ONELEVEL_H

#include <cstdint>

namespace wvk {

// Extends x by L = ExtensionLength(nA, nB) samples on each side (leftIn/rightIn in mode 4), filters
// with both aligned filters and keeps every second output from phase mod 2: countA values in outA
// (filter A), countB in outB (filter B). Callers ask for ceil((n + L - phase) / 2) values each.
int32_t AnalyseOneLevel(const double* x, int32_t n, const double* fA, int32_t nA, const double* fB, int32_t nB,
                        const double* leftIn, const double* rightIn, int32_t mode, int32_t phase, double* outA,
                        int32_t countA, double* outB, int32_t countB) noexcept;

// Upsamples a and b by 2, filters them with the aligned synthesis filters and adds them into out,
// which must have room for min(2 na, 2 nb) - L + phase mod 2 values. outRoom is not consulted.
int32_t SynthesiseOneLevel(const double* a, int32_t na, const double* b, int32_t nb, const double* gA, int32_t mA,
                           const double* gB, int32_t mB, int32_t phase, double* out, int32_t outRoom) noexcept;

// Length of the synthesis output: min(2 na - L + d, 2 nb - L + d), d = phase mod 2.
int64_t SynthesisCount(int32_t na, int32_t nb, int32_t mA, int32_t mB, int32_t phase) noexcept;

}  // namespace wvk

#endif
