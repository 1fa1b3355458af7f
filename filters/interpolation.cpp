// filters/interpolation.h: interpolation by small factors with the residue classes formed together.
#include "filters/interpolation.h"

#include <algorithm>

#include "core/codes.h"
#include "core/scratch.h"
#include "filters/multirate.h"
#include "kernels/kernels.h"

namespace wvk {
namespace {

int64_t CeilDiv(int64_t a, int64_t b) noexcept { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
int64_t FloorDiv(int64_t a, int64_t b) noexcept { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Neighbouring q formed per pass, so that the window of samples they read stays in L1.
constexpr int64_t kChunk = 1024;

}  // namespace

int32_t InterpolateClassesTogether(UnalignedSamples xs, Filter filter, int32_t factor, int32_t phase, int32_t nOut,
                                   int32_t first, UnalignedSink out) noexcept {
  const double* h = filter.taps;
  const int32_t length = filter.length;
  const int32_t nx = xs.count;
  if (nx < 1 || length < 1 || factor < 2 || factor > 4 || length < factor)
    return InterpolateRange(xs, filter, factor, phase, nOut, first, out);
  const int32_t ph = ((phase % factor) + factor) % factor;
  if (int64_t{nOut} != int64_t{nx} * factor + ph - length + 1) return kUpsampleEmpty;
  if (first < 0 || out.count < 0 || int64_t{first} + out.count > nOut) return kEmptyInput;
  if (out.count == 0) return kOk;
  const int64_t f = factor, s = (f - ph) % f;

  // Output i of out is at t = tFirst + i; t = q*f + r belongs to class r, whose taps h[r + u*f] meet
  // x[q - u]. With K = ceil(length / f) taps for class 0 (and K or K - 1 for the others), summing index k
  // meets x[q - (K - 1) + k] with tap h[r + (K - 1 - k)*f]; a class with K - 1 taps starts at k = 1.
  const int64_t tFirst = int64_t{length} - 1 - s + first, tLast = tFirst + out.count - 1;
  const int64_t K = (length + f - 1) / f;
  // The q whose f outputs all lie in the range and meet every tap inside x.
  const int64_t qa = std::max(K - 1, CeilDiv(tFirst, f)), qb = std::min<int64_t>(nx - 1, FloorDiv(tLast - f + 1, f));
  if (qa > qb) return InterpolateRange(xs, filter, factor, phase, nOut, first, out);

  Scratch<double> taps, window;
  if (!taps.Allocate(static_cast<std::size_t>(K * f)) ||
      !window.Allocate(static_cast<std::size_t>(std::min(kChunk, qb - qa + 1) + K - 1)))
    return kNoMemory;
  int32_t start[4] = {0, 0, 0, 0};
  for (int64_t r = 0; r < f; ++r) {
    start[r] = static_cast<int32_t>(K - (length - r + f - 1) / f);
    for (int64_t k = 0; k < K; ++k) {
      const int64_t at = r + (K - 1 - k) * f;
      taps[static_cast<std::size_t>(k * f + r)] = at < length ? h[at] : 0.0;  // the skipped k = 0 of a short class
    }
  }

  // The outputs before and after the middle are InterpolateRange's.
  const int64_t middleFirst = qa * f - tFirst, middleCount = (qb - qa + 1) * f;
  if (middleFirst > 0) {
    const UnalignedSink head{out.bytes, static_cast<int32_t>(middleFirst)};
    if (const int32_t code = InterpolateRange(xs, filter, factor, phase, nOut, first, head)) return code;
  }
  const int64_t tailFirst = middleFirst + middleCount;
  if (tailFirst < out.count) {
    const UnalignedSink tail{out.bytes + tailFirst * 8, static_cast<int32_t>(out.count - tailFirst)};
    if (const int32_t code =
            InterpolateRange(xs, filter, factor, phase, nOut, static_cast<int32_t>(first + tailFirst), tail))
      return code;
  }
  for (int64_t q0 = qa; q0 <= qb; q0 += kChunk) {
    const int64_t n = std::min(kChunk, qb - q0 + 1);
    kernels::CopyIn(window.data(), xs.bytes + (q0 - (K - 1)) * 8, n + K - 1);
    kernels::InterpolateClasses(out.bytes + (middleFirst + (q0 - qa) * f) * 8, n, factor, taps.data(), start,
                                static_cast<int32_t>(K), window.data());
  }
  return kOk;
}

}  // namespace wvk
