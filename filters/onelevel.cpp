#include "filters/onelevel.h"

#include <algorithm>
#include <cstdint>

#include "core/codes.h"
#include "core/scratch.h"
#include "filters/extension.h"
#include "filters/interpolation.h"
#include "filters/multirate.h"

namespace wvk {

int32_t AnalyseOneLevel(const double* x, int32_t n, FilterPairView pair, int32_t mode, int32_t phase, OneLevelBands out,
                        CallerExtension given) noexcept {
  const int32_t lengthA = pair.first.length, lengthB = pair.second.length;
  const double* leftIn = given.left;
  const double* rightIn = given.right;
  if (n < 1) return kEmptyInput;
  if (lengthA < 1 || lengthB < 1) return kEmptyFilter;
  if (phase < 0) return kPhase;
  const int32_t L = ExtensionLength(pair);
  if (L == INT32_MAX) return kEmptyInput;  // L + 1 taps must stay a 32-bit count
  const auto S = static_cast<std::size_t>(L) + 1;

  Scratch<double> alignedB, alignedA;
  if (!alignedB.Allocate(S) || !alignedA.Allocate(S)) return kNoMemory;
  AlignFilterPair(pair, L + 1, alignedA.data(), alignedB.data());

  const double* left = leftIn;
  const double* right = rightIn;
  Scratch<double> extension;
  if (mode == kExtendCaller) {
    // Without the caller's extensions only a pair that needs none can be served.
    if (L > 0 && (leftIn == nullptr || rightIn == nullptr)) return kBadExtensionMode;
  } else {
    if (!extension.Allocate(2 * static_cast<std::size_t>(L))) return kNoMemory;
    double* ext = extension.data();
    if (const int32_t code = ExtendBoundaries(x, n, mode, L, ext, L > 0 ? ext + L : nullptr)) return code;
    left = ext;
    right = L > 0 ? ext + L : nullptr;
  }

  if (const int32_t code =
          DecimateFilter(x, n, {alignedA.data(), L + 1}, {left, L, right, L}, 2, phase, out.a, out.countA))
    return code;
  return DecimateFilter(x, n, {alignedB.data(), L + 1}, {left, L, right, L}, 2, phase, out.b, out.countB);
}

int64_t SynthesisCount(int32_t countA, int32_t countB, FilterPairView pair, int32_t phase) noexcept {
  const int64_t L = ExtensionLength(pair);
  const int64_t d = ((phase % 2) + 2) % 2;
  return std::min(2 * int64_t{countA} - L + d, 2 * int64_t{countB} - L + d);
}

int32_t SynthesiseOneLevel(const double* a, int32_t countA, const double* b, int32_t countB, FilterPairView pair,
                           int32_t phase, double* out) noexcept {
  const int32_t lengthA = pair.first.length, lengthB = pair.second.length;
  if (countA < 1 || countB < 1 || lengthA < 1 || lengthB < 1) return kEmptyInput;
  if (phase < 0) return kPhase;
  const int32_t d = phase % 2;
  const int32_t L = ExtensionLength(pair);
  if (L == INT32_MAX) return kEmptyInput;  // L + 1 taps must stay a 32-bit count
  const int64_t cA = 2 * int64_t{countA} - L + d;
  const int64_t cB = 2 * int64_t{countB} - L + d;
  if (cA < 1 || cB < 1) return kUpsampleEmpty;
  // Band outputs beyond 32-bit counts cannot be described to the interpolation.
  if (cA > INT32_MAX || cB > INT32_MAX) return kEmptyInput;
  const int64_t N = std::min(cA, cB);
  const auto S = static_cast<std::size_t>(L) + 1;

  Scratch<double> alignedB, alignedA;
  if (!alignedB.Allocate(S) || !alignedA.Allocate(S)) return kNoMemory;
  AlignFilterPair(pair, L + 1, alignedA.data(), alignedB.data());

  // The two interpolations are formed a chunk of outputs at a time, so that their sums stay in cache;
  // each output is the same as from whole interpolations.
  constexpr int64_t kChunk = 8192;
  const int64_t chunk = std::min(N, kChunk);
  Scratch<double> uA, uB;
  if (!uA.Allocate(static_cast<std::size_t>(chunk)) || !uB.Allocate(static_cast<std::size_t>(chunk))) return kNoMemory;
  const UnalignedSamples bandA = UnalignedSamples::Of(a, countA), bandB = UnalignedSamples::Of(b, countB);
  for (int64_t i0 = 0; i0 < N; i0 += chunk) {
    const auto n = static_cast<int32_t>(std::min(chunk, N - i0));
    const auto first = static_cast<int32_t>(i0);
    if (const int32_t code = InterpolateClassesTogether(bandA, {alignedA.data(), L + 1}, 2, d, static_cast<int32_t>(cA),
                                                        first, UnalignedSink::Of(uA.data(), n)))
      return code;
    if (const int32_t code = InterpolateClassesTogether(bandB, {alignedB.data(), L + 1}, 2, d, static_cast<int32_t>(cB),
                                                        first, UnalignedSink::Of(uB.data(), n)))
      return code;
    for (int32_t k = 0; k < n; ++k) out[i0 + k] = uA[static_cast<std::size_t>(k)] + uB[static_cast<std::size_t>(k)];
  }
  return kOk;
}

}  // namespace wvk
