#include "denoise/denoise.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/codes.h"
#include "core/scratch.h"
#include "denoise/levels.h"
#include "denoise/threshold.h"
#include "kernels/kernels.h"
#include "numeric/arrays.h"

namespace wvk {
namespace {

// sqrt(2.220446049250313e-16), the square root of the float64 epsilon.
constexpr double kSqrtEpsilon = 0x1p-26;

// log2 n rounded to the nearest integer, halves up, from ln n / ln 2.
int32_t RoundedLog2(int32_t n) noexcept {
  const double v = std::log(static_cast<double>(n)) / std::log(2.0);
  const double whole = std::floor(v);
  return static_cast<int32_t>(whole) + (v - whole >= 0.5 ? 1 : 0);
}

}  // namespace

int64_t ShrinkWork(int32_t S, const int32_t* table, int32_t M) noexcept {
  int64_t longest = 0;
  for (int32_t k = 0; k < S && k < M - 2; ++k) longest = std::max<int64_t>(longest, table[S - k]);
  return 2 * int64_t{std::max(S, 0)} + 2 * longest;
}

int32_t ShrinkLevels(int32_t S, const double* A, int32_t N, const int32_t* table, int32_t M, int32_t rule, int32_t soft,
                     int32_t scaling, double* B) noexcept {
  return ShrinkLevels(S, A, N, table, M, rule, soft, scaling, B, nullptr, nullptr);
}

int32_t ShrinkLevels(int32_t S, const double* A, int32_t N, const int32_t* table, int32_t M, int32_t rule, int32_t soft,
                     int32_t scaling, double* B, double* work, uint32_t* buckets) noexcept {
  // The segments 0 .. S-1 lie side by side, segment S-1 first.
  int32_t longest = 0;
  int32_t first = N, end = 0;
  for (int32_t k = 0; k < S; ++k) {
    Segment s;
    if (const int32_t code = FindSegment(table, M, N, k, &s)) return code;
    longest = std::max(longest, s.count);
    first = std::min(first, s.offset);
    end = std::max(end, s.offset + s.count);
  }
  // work: the noise scales of the segments, their largest values (found with a noise scale per
  // segment), then room for two segments (the scaled squares and the sort's scratch; first the
  // median's copy of the magnitudes).
  Scratch<double> ownWork;
  Scratch<uint32_t> ownBuckets;
  if (work == nullptr) {
    if (!ownWork.Allocate(static_cast<std::size_t>(ShrinkWork(S, table, M)))) return kNoMemory;
    if (longest >= kBucketedSelection && scaling != kScalingNone && !ownBuckets.Allocate(kMedianBuckets))
      return kNoMemory;
    work = ownWork.data();
    buckets = ownBuckets.data();
  }
  double* sigma = work;
  double* largestOf = work + std::max(S, 0);
  double* values = work + 2 * std::max(S, 0);
  for (int32_t k = 0; k < S; ++k) sigma[k] = 1.0;

  // Rules 2 and 3 depend on the count alone; the others need each segment's largest value too.
  const bool byCount = rule == kRuleUniversal || rule == kRuleMinimax;
  // Any failure of a noise estimate (an empty segment) is reported as missing working memory.
  switch (scaling) {
    case kScalingNone:
      break;
    case kScalingFinest: {
      const int32_t finest = 0;
      double scale = 1.0;
      if (EstimateNoise(A, N, table, M, &finest, 1, &scale, values, buckets) != kOk) return kNoMemory;
      for (int32_t k = 0; k < S; ++k) sigma[k] = scale;
      break;
    }
    case kScalingPerLevel:
      for (int32_t k = 0; k < S; ++k)
        if (EstimateNoise(A, N, table, M, &k, 1, &sigma[k], values, buckets, byCount ? nullptr : &largestOf[k]) != kOk)
          return kNoMemory;
      break;
    default:
      return kBadSelector;
  }

  // B = A outside the segments that are replaced below.
  if (B != A) {
    if (S < 1) { first = end = N; }
    std::memcpy(B, A, static_cast<std::size_t>(first) * sizeof(double));
    std::memcpy(B + end, A + end, static_cast<std::size_t>(N - end) * sizeof(double));
  }

  // Rules 2 and 3 depend on the count alone: the whole array's count N, the same for every segment.
  double common = 0.0;
  if (byCount)
    if (const int32_t code = SelectScaledThreshold(A, N, 1.0, rule, nullptr, &common)) return code;

  for (int32_t k = 0; k < S; ++k) {
    Segment s;
    FindSegment(table, M, N, k, &s);
    const double* x = A + s.offset;
    const double sk = sigma[k];
    double t = common;
    if (!byCount) {
      // The largest value came with the segment's own noise scale, else it is found here.
      double largest = 0.0;
      if (scaling == kScalingPerLevel)
        largest = largestOf[k];
      else if (const int32_t code = MaxMin(x, s.count, &largest, nullptr, nullptr, nullptr))
        return code;
      // A noise scale negligible beside the values leaves the segment unthresholded. So does a noise
      // scale of 0 under SURE: the scaled values would hold 0/0, whose NaN threshold times 0 would turn
      // every nonzero value of a finite signal into NaN (the heuristic rule gives the universal
      // threshold times 0 there, which is 0 already; an unknown rule is still reported).
      if (sk < kSqrtEpsilon * largest || (sk == 0.0 && rule == kRuleSure)) {
        t = 0.0;
      } else if (const int32_t code = SelectScaledThreshold(x, s.count, sk, rule, values, buckets, &t)) {
        return code;
      }
    }
    if (const int32_t code = ApplyThreshold(x, s.count, t * sk, soft, B + s.offset)) return code;
  }
  return kOk;
}

int32_t DenoiseSignal(const double* signal, int32_t n, int32_t L, int32_t rule, int32_t soft, int32_t scaling,
                      int32_t mode, FilterBankView bank, int32_t phase, int32_t approximation,
                      UnalignedSink out) noexcept {
  return DenoiseSignal(UnalignedSamples::Of(signal, n), L, rule, soft, scaling, mode, bank, phase, approximation, out);
}

int32_t DenoiseSignal(UnalignedSamples signal, int32_t L, int32_t rule, int32_t soft, int32_t scaling, int32_t mode,
                      FilterBankView bank, int32_t phase, int32_t approximation, UnalignedSink out) noexcept {
  const int32_t n = signal.count;
  if (n < 1) return kEmptyInput;
  if (L <= 0) L = FloorLog2(n);
  if (phase < 0) return kPhase;
  phase %= 2;
  L = std::min(L, RoundedLog2(n));

  const int32_t F = ExtensionLength(bank.analysis);
  const int64_t count = CoefficientCount(n, L, F, phase);
  // A coefficient array beyond int32 counts cannot be had, like any other that memory cannot hold.
  if (count > INT32_MAX) return kNoMemory;
  const auto N = static_cast<int32_t>(count);

  // One coefficient array serves as both A and B: thresholding a segment in place reads only that
  // segment, and the noise scales are estimated before any segment changes. The length table is
  // kept behind a leading 0, which makes it the extended table of L + 3 entries.
  Scratch<double> coefficients;
  Scratch<int32_t> extended;
  if (!coefficients.Allocate(static_cast<std::size_t>(N))) return kNoMemory;
  if (!extended.Allocate(static_cast<std::size_t>(std::max(L, 0)) + 3)) return kNoMemory;
  double* A = coefficients.data();
  int32_t* table = extended.data() + 1;
  extended[0] = 0;
  if (L < 1) return DecomposeLevels(nullptr, n, bank.analysis, L, mode, phase, A, N, table, L + 2);

  // The steps run one after another, so two work arrays serve them all, which keeps the memory that
  // a call touches to about three times the signal: the first holds the aligned copy of the signal
  // (or the chunks it is read in) during the decomposition, the shrinkage's scratch, then the last
  // level of the reconstruction;
  // the second the approximations between the levels, then the other levels' reconstructions.
  // The level table is known before the decomposition fills it.
  table[L + 1] = n;
  {
    int64_t size = n;
    for (int32_t j = 1; j <= L; ++j) table[L + 1 - j] = static_cast<int32_t>(size = LevelSize(size, F, phase));
    table[0] = table[1];
  }
  const WorkSizes decomposition = DecompositionWork(n, F, L, phase, N);
  const WorkSizes reconstruction = ReconstructionWork(table, L + 2, bank.synthesis, phase);
  const int64_t shrink = ShrinkWork(L + 1, extended.data(), L + 3);
  const int64_t first = std::max({int64_t{n}, shrink, reconstruction.first});
  const int64_t second = std::max(decomposition.first + decomposition.second, reconstruction.second);
  Scratch<double> work1, work2;
  Scratch<uint32_t> buckets;
  if (!work1.Allocate(static_cast<std::size_t>(first)) || !work2.Allocate(static_cast<std::size_t>(second)))
    return kNoMemory;
  if (scaling != kScalingNone && shrink >= kBucketedSelection && !buckets.Allocate(kMedianBuckets)) return kNoMemory;

  if (const int32_t code = DecomposeLevels(signal, bank.analysis, L, mode, phase, A, N, table, L + 2, work2.data(),
                                           work2.data() + decomposition.first, work1.data()))
    return code;

  if (static_cast<uint32_t>(approximation) > kApproximationZeroed) return kBadSelector;
  // Thresholding the approximation too makes it one more segment, that of the extended table.
  if (approximation == kApproximationThresholded) {
    if (const int32_t code =
            ShrinkLevels(L + 1, A, N, extended.data(), L + 3, rule, soft, scaling, A, work1.data(), buckets.data()))
      return code;
  } else if (const int32_t code =
                 ShrinkLevels(L, A, N, table, L + 2, rule, soft, scaling, A, work1.data(), buckets.data())) {
    return code;
  }
  if (approximation == kApproximationZeroed) std::memset(A, 0, static_cast<std::size_t>(table[0]) * sizeof(double));

  return ReconstructLevels(A, N, table, L + 2, bank.synthesis, phase, out, work1.data(), work2.data());
}

}  // namespace wvk
