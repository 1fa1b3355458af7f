// One-dimensional denoising by wavelet shrinkage: decomposition over several levels, thresholding of
// the details (and optionally of the approximation) with a rule, a noise scaling and soft or hard
// thresholding, and reconstruction to the signal's length.
#ifndef WVK_DENOISE_DENOISE_H
#define WVK_DENOISE_DENOISE_H

#include <cstdint>

#include "core/samples.h"
#include "denoise/workspace.h"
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

// How segments are thresholded: the rule (ThresholdRule), soft (nonzero) or hard, and the noise
// scaling (NoiseScaling).
struct ShrinkSettings {
  int32_t rule = 0;
  int32_t soft = 1;
  int32_t scaling = kScalingNone;
};

// B = A (A.N values, described by A.table of A.M entries) with segments 0 .. S-1 thresholded: per
// segment k a noise scale sigma_k (by the scaling), a threshold t (rules 2 and 3: of the whole array's
// count N; rules 0 and 1: of the segment's values divided by sigma_k, or 0 when sigma_k < 2^-26 times
// the segment's largest value, or for rule 0 when sigma_k is 0), then ApplyThreshold with t sigma_k,
// soft or hard. B may be A's coefficients. The scratch (ShrinkWork's sizes, and the buckets for a
// segment of kBucketedSelection values or more under a noise scaling) comes from work.
// Codes: -20061 for a scaling outside 0 .. 2 or a rule outside 0 .. 3 (when a rule is evaluated);
// those of PackedLevels::FindSegment for segments the table does not describe; -20001 when a noise
// estimate fails (an empty segment among them) or without scratch; -20003 for an empty segment
// otherwise.
int32_t ShrinkLevels(int32_t S, PackedLevels A, ShrinkSettings settings, double* B, DenoiseWorkspace& work) noexcept;
// The scratch of ShrinkLevels: two segments' values in the first array (the scaled squares and the
// sort's scratch; first the median's copy of the magnitudes), the segments' noise scales and largest
// values in the second.
WorkSizes ShrinkWork(int32_t S, const int32_t* table, int32_t M) noexcept;

// What DenoiseSignal does: `levels` levels (0 or less: floor(log2 n); at most log2 n rounded half up),
// the shrinkage, the extension mode and the phase of both transforms, and the approximation's
// treatment (ApproximationTreatment).
struct DenoiseSettings {
  int32_t levels = 0;
  ShrinkSettings shrink;
  int32_t mode = 0;
  int32_t phase = 0;
  int32_t approximation = kApproximationKept;
};

// The whole pipeline for signal (n = signal.count samples, at any alignment; read once, into an
// aligned copy) into out (out.count = n): the analysis pair of bank decomposes, ShrinkLevels
// thresholds, the approximation is treated, and the synthesis pair of bank reconstructs; one workspace
// serves every step.
// Codes: 1 for n < 1; 16 for phase < 0; -20001 when the coefficients cannot be counted in 32 bits;
// those of DecomposeLevels (12 for a signal of one sample); -20061 for a treatment outside 0 .. 2; those
// of ShrinkLevels and ReconstructLevels; -20001 without scratch. out is written only on success, but
// for a failure for want of scratch in a long reconstruction's last level (see ReconstructLevels).
int32_t DenoiseSignal(UnalignedSamples signal, FilterBankView bank, DenoiseSettings settings,
                      UnalignedSink out) noexcept;

}  // namespace wvk

#endif
