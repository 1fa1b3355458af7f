// The denoising pipeline and the shrinkage of the segments of a packed array (denoise.h).
#include "denoise/denoise.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/codes.h"
#include "core/scratch.h"
#include "denoise/levels.h"
#include "denoise/median.h"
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

WorkSizes ShrinkWork(int32_t S, const int32_t* table, int32_t M) noexcept {
  int64_t longest = 0;
  for (int32_t k = 0; k < S && k < M - 2; ++k) longest = std::max<int64_t>(longest, table[S - k]);
  return {2 * longest, 2 * int64_t{std::max(S, 0)}};
}

int32_t ShrinkLevels(int32_t S, PackedLevels levels, ShrinkSettings settings, double* B,
                     DenoiseWorkspace& work) noexcept {
  const double* const A = levels.coefficients;
  const int32_t N = levels.N;
  const auto [rule, soft, scaling] = settings;
  // The segments 0 .. S-1 lie side by side, segment S-1 first.
  int32_t longest = 0;
  int32_t first = N, end = 0;
  for (int32_t k = 0; k < S; ++k) {
    Segment s;
    if (const int32_t code = levels.FindSegment(k, &s)) return code;
    longest = std::max(longest, s.count);
    first = std::min(first, s.offset);
    end = std::max(end, s.offset + s.count);
  }
  // The second array: the noise scales of the segments, then their largest values (found with a
  // noise scale per segment); the first: room for two segments.
  if (!work.Reserve(ShrinkWork(S, levels.table, levels.M), longest >= kBucketedSelection && scaling != kScalingNone))
    return kNoMemory;
  double* sigma = work.second();
  double* largestOf = work.second() + std::max(S, 0);
  double* values = work.first();
  uint32_t* buckets = work.buckets();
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
      if (EstimateNoise(levels, &finest, 1, &scale, nullptr, work) != kOk) return kNoMemory;
      for (int32_t k = 0; k < S; ++k) sigma[k] = scale;
      break;
    }
    case kScalingPerLevel:
      for (int32_t k = 0; k < S; ++k)
        if (EstimateNoise(levels, &k, 1, &sigma[k], byCount ? nullptr : &largestOf[k], work) != kOk) return kNoMemory;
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
    if (const int32_t code = SelectScaledThreshold(A, N, 1.0, rule, nullptr, nullptr, &common)) return code;

  for (int32_t k = 0; k < S; ++k) {
    Segment s;
    levels.FindSegment(k, &s);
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

int32_t DenoiseSignal(UnalignedSamples signal, FilterBankView bank, DenoiseSettings settings,
                      UnalignedSink out) noexcept {
  const int32_t n = signal.count;
  if (n < 1) return kEmptyInput;
  int32_t levels = settings.levels > 0 ? settings.levels : FloorLog2(n);
  int32_t phase = settings.phase;
  const int32_t mode = settings.mode;
  if (phase < 0) return kPhase;
  phase %= 2;
  levels = std::min(levels, RoundedLog2(n));

  const int32_t L = ExtensionLength(bank.analysis);
  const int64_t count = CoefficientCount(n, levels, L, phase);
  // A coefficient array beyond int32 counts cannot be had, like any other that memory cannot hold.
  if (count > INT32_MAX) return kNoMemory;
  const auto N = static_cast<int32_t>(count);

  // One coefficient array serves as both A and B: thresholding a segment in place reads only that
  // segment, and the noise scales are estimated before any segment changes. The length table is
  // kept behind a leading 0, which makes it the extended table of levels + 3 entries.
  Scratch<double> coefficients;
  Scratch<int32_t> extended;
  if (!coefficients.Allocate(static_cast<std::size_t>(N))) return kNoMemory;
  if (!extended.Allocate(static_cast<std::size_t>(std::max(levels, 0)) + 3)) return kNoMemory;
  double* A = coefficients.data();
  int32_t* table = extended.data() + 1;
  extended[0] = 0;
  const PackedLevelsOut packed{A, N, table, levels + 2};
  DenoiseWorkspace work;
  if (levels < 1) return DecomposeLevels(nullptr, n, bank.analysis, levels, mode, phase, packed, work);

  // The steps run one after another, so the workspace's two arrays serve them all, which keeps the
  // memory that a call touches to about three times the signal: the first holds the aligned copy of
  // the signal (or the chunks it is read in) during the decomposition, the shrinkage's scratch, then
  // the last level of the reconstruction; the second the approximations between the levels, the
  // noise scales, then the other levels' reconstructions. The level table is known before the
  // decomposition fills it.
  table[levels + 1] = n;
  {
    int64_t size = n;
    for (int32_t j = 1; j <= levels; ++j)
      table[levels + 1 - j] = static_cast<int32_t>(size = LevelSize(size, L, phase));
    table[0] = table[1];
  }
  const WorkSizes decomposition = DecompositionWork(n, L, levels, phase, N);
  const WorkSizes reconstruction = ReconstructionWork(table, levels + 2, bank.synthesis, phase);
  const WorkSizes shrink = ShrinkWork(levels + 1, extended.data(), levels + 3);
  const int64_t first = std::max({int64_t{n}, shrink.first, reconstruction.first});
  const int64_t second = std::max({decomposition.first + decomposition.second, shrink.second, reconstruction.second});
  const int32_t scaling = settings.shrink.scaling;
  if (!work.Reserve({first, second}, scaling != kScalingNone && shrink.first + shrink.second >= kBucketedSelection))
    return kNoMemory;

  if (const int32_t code = DecomposeLevels(signal, bank.analysis, levels, mode, phase, packed, work)) return code;

  const int32_t approximation = settings.approximation;
  if (static_cast<uint32_t>(approximation) > kApproximationZeroed) return kBadSelector;
  // Thresholding the approximation too makes it one more segment, that of the extended table.
  if (approximation == kApproximationThresholded) {
    if (const int32_t code = ShrinkLevels(levels + 1, {A, N, extended.data(), levels + 3}, settings.shrink, A, work))
      return code;
  } else if (const int32_t code = ShrinkLevels(levels, {A, N, table, levels + 2}, settings.shrink, A, work)) {
    return code;
  }
  if (approximation == kApproximationZeroed) std::memset(A, 0, static_cast<std::size_t>(table[0]) * sizeof(double));

  return ReconstructLevels({A, N, table, levels + 2}, bank.synthesis, phase, out, work);
}

}  // namespace wvk
