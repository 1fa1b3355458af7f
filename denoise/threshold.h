// The threshold rules of wavelet shrinkage: the four rules and soft or hard thresholding (the noise
// scale is in median.h, SURE in sure.h, the segments of a packed array in workspace.h).
//
// Every routine allocates its own scratch (released on every path) and returns 0, an internal code or
// a negative numeric support code (core/codes.h).
#ifndef WVK_DENOISE_THRESHOLD_H
#define WVK_DENOISE_THRESHOLD_H

#include <cstddef>
#include <cstdint>

namespace wvk {

// Threshold rules.
enum ThresholdRule : int32_t {
  kRuleSure = 0,           // minimises Stein's unbiased estimate of the risk of soft thresholding
  kRuleHeuristicSure = 1,  // universal for data that look like pure noise, else min(SURE, universal)
  kRuleUniversal = 2,      // sqrt(2 ln n)
  kRuleMinimax = 3,        // 0.3936 + 0.1829 log2 n for n > 32, else 0
};

// The threshold of rule for the n values (meant for data of unit noise scale), written to *threshold.
// Rules 0 and 1 of values that hold a NaN: rule 0 gives NaN (no risk is then a number; likewise when
// no risk is a number for other reasons, as for one infinite value), and rule 1, whose comparisons are
// false for NaN, gives the universal threshold. Codes: -20061 for a rule outside 0 .. 3 (nothing
// written); -20003 for n < 1; -20001 without scratch (rules 0 and 1).
int32_t SelectThreshold(const double* values, int32_t n, int32_t rule, double* threshold) noexcept;

// SelectThreshold of the values x[i] / sigma (each quotient formed exactly so), with the caller's
// scratch work of 2n values for rules 0 and 1 (unused by rules 2 and 3) and buckets of kMedianBuckets
// counts or null: with buckets, rules 0 and 1 of at least kBucketedSelection values and a positive
// finite sigma sort the magnitudes bucket by bucket. Allocates nothing.
int32_t SelectScaledThreshold(const double* x, int32_t n, double sigma, int32_t rule, double* work, uint32_t* buckets,
                              double* threshold) noexcept;

// out = thresholded copy of the n values: soft (soft != 0) out = sign(x) max(|x| - t, 0), where a
// negative x shrunk to zero gives -0 and x = +-0 gives +0; hard out = x except +0 where |x| <= t.
// NaN values stay NaN; a NaN threshold keeps every value (hard) or turns every nonzero value into NaN
// (soft). out may equal values. Code -20003 for n < 1.
int32_t ApplyThreshold(const double* values, int32_t n, double threshold, int32_t soft, double* out) noexcept;

}  // namespace wvk

#endif
