// One-dimensional denoising by wavelet shrinkage: decomposition over several levels, thresholding of
// the details (and optionally of the approximation) with a rule, a noise scaling and soft or hard
// thresholding, and reconstruction to the signal's length.
#ifndef WVK_DENOISE_DENOISE_H
#define WVK_DENOISE_DENOISE_H

#include <cstdint>

#include "core/samples.h"
#include "filters/filterbank.h"

namespace wvk {

// Noise scalings.
enum NoiseScaling : int32_t {
  kScalingNone = 0,      // sigma = 1 for every segment
  kScalingFinest = 1,    // one estimate from the finest detail, used for every segment
  kScalingPerLevel = 2,  // one estimate per segment
};

// Treatments of the final approximation.
enum ApproximationTreatment : int32_t {
  kApproximationKept = 0,
  kApproximationThresholded = 1,  // thresholded and noise-scaled as one more segment
  kApproximationZeroed = 2,
};

// B = A (N values, described by table of M entries) with segments 0 .. S-1 thresholded: per segment k
// a noise scale sigma_k (by the scaling), a threshold t (rules 2 and 3: of the whole array's count N;
// rules 0 and 1: of the segment's values divided by sigma_k, or 0 when sigma_k < 2^-26 times the
// segment's largest value, or for rule 0 when sigma_k is 0), then ApplyThreshold with t sigma_k, soft
// or hard. B may be A. Codes: -20061 for a scaling outside 0 .. 2 or a rule outside 0 .. 3 (when a
// rule is evaluated); those of FindSegment for segments the table does not describe; -20001 when a
// noise estimate fails (an empty segment among them) or without scratch; -20003 for an empty segment
// otherwise.
int32_t ShrinkLevels(int32_t S, const double* A, int32_t N, const int32_t* table, int32_t M, int32_t rule, int32_t soft,
                     int32_t scaling, double* B) noexcept;

// ShrinkLevels with the caller's scratch (work null: allocated here): work of ShrinkWork(S, table, M)
// values, buckets of kMedianBuckets counts or null.
int64_t ShrinkWork(int32_t S, const int32_t* table, int32_t M) noexcept;
int32_t ShrinkLevels(int32_t S, const double* A, int32_t N, const int32_t* table, int32_t M, int32_t rule, int32_t soft,
                     int32_t scaling, double* B, double* work, uint32_t* buckets) noexcept;

// The whole pipeline for signal (n samples) into out (out.count = n): L levels (0 or less: floor(log2
// n); at most log2 n rounded half up), the analysis pair of bank decomposes with the extension mode
// and the phase, ShrinkLevels with the rule, soft and the scaling, the approximation treatment, and
// the synthesis pair of bank reconstructs.
// Codes: 1 for n < 1; 16 for phase < 0; -20001 when the coefficients cannot be counted in 32 bits;
// those of DecomposeLevels (12 for a signal of one sample); -20061 for a treatment outside 0 .. 2; those of
// ShrinkLevels and ReconstructLevels; -20001 without scratch. out is written only on success, but
// for a failure for want of scratch in a long reconstruction's last level (see ReconstructLevels).
int32_t DenoiseSignal(const double* signal, int32_t n, int32_t L, int32_t rule, int32_t soft, int32_t scaling,
                      int32_t mode, FilterBankView bank, int32_t phase, int32_t approximation,
                      UnalignedSink out) noexcept;
// The same for a signal of signal.count samples at any alignment (read once, into an aligned copy).
int32_t DenoiseSignal(UnalignedSamples signal, int32_t L, int32_t rule, int32_t soft, int32_t scaling, int32_t mode,
                      FilterBankView bank, int32_t phase, int32_t approximation, UnalignedSink out) noexcept;

}  // namespace wvk

#endif
