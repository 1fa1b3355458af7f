// One-level two-band analysis and synthesis of a line, and the pass that forms both bands at once.
#include "filters/onelevel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/codes.h"
#include "core/scratch.h"
#include "filters/extension.h"
#include "filters/interpolation.h"
#include "filters/multirate.h"
#include "kernels/kernels.h"

namespace wvk {
namespace {

// Both bands of one level in one pass over z = ends.left (L = length - 1 values), x, ends.right (L
// values), with the aligned taps of both filters (length each): each block of outputs splits the
// stretch of z that it reads into its two phases once, and both filters run over it, every sample
// loaded once for the two sums. Each output is the sum that DecimateFilter forms for
// its filter (out[i] = sum_j h[length-1-j] z[ph + 2i + j], j increasing from +0.0), and the outputs
// past the last complete filter position are 0.
int32_t DecimatePair(const unsigned char* x, int32_t n, const double* tapsA, const double* tapsB, int32_t length,
                     CallerExtension ends, int32_t phase, OneLevelBands out) noexcept {
  const int32_t L = length - 1;
  const double *left = ends.left, *right = ends.right;
  // Blocks of 256 outputs, measured faster than 512: the two phase rows then lie 2 KiB apart rather
  // than about a page (where stores to one can stall loads from the other), and a block's stretch and
  // sums fill a quarter of the first-level cache.
  constexpr int64_t kPerBlock = 256;
  const int32_t ph = phase % 2;
  const int64_t Lz = 2 * int64_t{L} + n;
  const int64_t span = Lz - length - ph;
  const int64_t complete = span >= 0 ? span / 2 + 1 : 0;
  const int64_t countA = std::clamp<int64_t>(complete, 0, out.countA);
  const int64_t countB = std::clamp<int64_t>(complete, 0, out.countB);
  const int64_t count = std::max(countA, countB);
  const int64_t phaseRoom = kPerBlock + (length - 1) / 2 + 1;
  Scratch<double> taps, phases;
  Scratch<const double*> rows;
  if (!taps.Allocate(2 * static_cast<std::size_t>(length)) ||
      !phases.Allocate(static_cast<std::size_t>(2 * phaseRoom)) || !rows.Allocate(static_cast<std::size_t>(length)))
    return kNoMemory;
  double* const hrA = taps.data();
  double* const hrB = taps.data() + length;
  // Tap j meets sample ph + 2i + j of z: sample i + j / 2 of phase j mod 2 of the block's stretch.
  for (int32_t j = 0; j < length; ++j) {
    hrA[j] = tapsA[length - 1 - j];
    hrB[j] = tapsB[length - 1 - j];
    rows[static_cast<std::size_t>(j)] = phases.data() + (j % 2) * phaseRoom + j / 2;
  }
  if (out.countA > countA)
    std::memset(out.a + countA, 0, static_cast<std::size_t>(out.countA - countA) * sizeof(double));
  if (out.countB > countB)
    std::memset(out.b + countB, 0, static_cast<std::size_t>(out.countB - countB) * sizeof(double));

  const struct {
    const unsigned char* data;
    int64_t begin, end;
  } parts[] = {{reinterpret_cast<const unsigned char*>(left), 0, L},
               {x, L, int64_t{L} + n},
               {reinterpret_cast<const unsigned char*>(right), int64_t{L} + n, Lz}};
  for (int64_t i0 = 0; i0 < count; i0 += kPerBlock) {
    const int64_t m = std::min(count - i0, kPerBlock);
    const int64_t start = ph + 2 * i0, len = (m - 1) * 2 + length;
    for (const auto& part : parts) {
      const int64_t a = std::max(start, part.begin), b = std::min(start + len, part.end);
      if (a < b) kernels::SplitPhases(part.data + (a - part.begin) * 8, b - a, 2, a - start, phases.data(), phaseRoom);
    }
    // The signal's stretch of the next block is asked for now, so that it arrives while this block's
    // sums are formed (the sums take about as long as reading the samples from memory).
    const int64_t from = std::clamp<int64_t>(start + len - L, 0, n);
    const int64_t to = std::clamp<int64_t>(start + len - L + 2 * kPerBlock, 0, n);
    for (int64_t k = from * 8; k < to * 8; k += 64) __builtin_prefetch(x + k);
    const int64_t na = std::clamp<int64_t>(countA - i0, 0, m), nb = std::clamp<int64_t>(countB - i0, 0, m);
    if (na == nb) {
      kernels::FilterRowsPair(out.a + i0, out.b + i0, na, hrA, hrB, rows.data(), length);
    } else {
      kernels::FilterRows(out.a + i0, na, hrA, rows.data(), length);
      kernels::FilterRows(out.b + i0, nb, hrB, rows.data(), length);
    }
  }
  return kOk;
}

// The checks, the aligned taps and the extensions shared by both entry points; extend(L, ext) forms the
// signal's own extensions (L values each side, left then right) for the modes other than the caller's.
template <class Extend>
int32_t AnalyseBytes(const unsigned char* x, int32_t n, FilterPairView pair, int32_t mode, int32_t phase,
                     OneLevelBands out, CallerExtension given, Extend extend) noexcept {
  if (n < 1) return kEmptyInput;
  if (pair.first.length < 1 || pair.second.length < 1) return kEmptyFilter;
  if (phase < 0) return kPhase;
  const int32_t L = ExtensionLength(pair);
  if (L == INT32_MAX) return kEmptyInput;  // L + 1 taps must stay a 32-bit count
  const auto alignedTaps = static_cast<std::size_t>(L) + 1;

  Scratch<double> alignedB, alignedA;
  if (!alignedB.Allocate(alignedTaps) || !alignedA.Allocate(alignedTaps)) return kNoMemory;
  AlignFilterPair(pair, L + 1, alignedA.data(), alignedB.data());

  const double* left = given.left;
  const double* right = given.right;
  Scratch<double> extension;
  if (mode == kExtendCaller) {
    // Without the caller's extensions only a pair that needs none can be served.
    if (L > 0 && (left == nullptr || right == nullptr)) return kBadExtensionMode;
  } else {
    if (!extension.Allocate(2 * static_cast<std::size_t>(L))) return kNoMemory;
    double* ext = extension.data();
    if (const int32_t code = extend(L, ext)) return code;
    left = ext;
    right = L > 0 ? ext + L : nullptr;
  }
  return DecimatePair(x, n, alignedA.data(), alignedB.data(), L + 1, {left, right}, phase, out);
}

// A copy written past the caches while its values are formed a chunk at a time, in whole 64-byte lines of
// its block: the bytes of a line that a chunk leaves unfinished wait for the next chunk (a line written in
// parts costs a read of it from memory); the first line's part and the last line's go with plain stores.
class LineStream {
 public:
  explicit LineStream(unsigned char* to) noexcept : to_(to) {}
  // Writes what it can of the count bytes at from (those still waiting, then the chunk's) and returns
  // the number of the last ones that still wait.
  int64_t Write(const unsigned char* from, int64_t count) noexcept {
    if (!started_) {
      const auto head =
          std::min<int64_t>(count, static_cast<int64_t>((64 - reinterpret_cast<std::uintptr_t>(to_) % 64) % 64));
      std::memcpy(to_, from, static_cast<std::size_t>(head));
      to_ += head;
      from += head;
      count -= head;
      started_ = true;
    }
    const int64_t lines = count / 64;
    kernels::StreamLines(to_, from, lines, false);
    to_ += 64 * lines;
    return count - 64 * lines;
  }
  // The last waiting bytes, after the fence that orders the lines before whatever the caller does next.
  void Finish(const unsigned char* from, int64_t count) noexcept {
    kernels::StreamLines(to_, from, 0, true);
    std::memcpy(to_, from, static_cast<std::size_t>(count));
  }

 private:
  unsigned char* to_;
  bool started_ = false;
};

// A copy aligned for doubles is written by the kernel in the same pass; any other is written a chunk of
// pairs at a time, from the outputs just formed while they are still in the first-level cache (in the
// stage, after kRoom values of room for a line's waiting bytes, when out is not written). A copy larger
// than a core's caches (from 2 MiB) is written past them (LineStream): nothing here reads it again, and
// the stores then cost no reads of the lines they fill.
constexpr int64_t kCopyPairs = 1024, kStreamFrom = int64_t{1} << 18, kRoom = 8;

// The fused pairs of a synthesis: count output pairs from output at on, streamed as above when stream is set.
struct PairRun {
  int64_t at, count;
  bool stream;
};
// Where they go: out (unless to the copy alone), the copy, and the stage of a copy alone not aligned for doubles.
struct PairOutputs {
  double* out;
  UnalignedSink copy;
  bool copyOnly;
  double* stage;
};

// Both classes of every pair from the kernel, the rows advanced past each chunk; shared when both classes
// meet the same rows.
void FusedPairs(const kernels::ClassRows* classes, std::span<const double*> rows, bool shared, PairRun run,
                PairOutputs o) noexcept {
  const UnalignedSink copy = o.copy;
  const bool copyOnly = o.copyOnly, stream = run.stream;
  double* const out = o.out;
  double* const direct = copy.Aligned();
  const bool staged = copy.bytes != nullptr && direct == nullptr;
  const int64_t at = run.at, pairs = run.count, step = staged ? kCopyPairs : pairs;
  LineStream lines(staged ? copy.bytes + at * 8 : nullptr);
  int64_t waiting = 0;  // bytes formed before the chunk's that LineStream has not written
  for (int64_t p0 = 0; p0 < pairs; p0 += step) {
    const int64_t n = std::min(step, pairs - p0), first = at + 2 * p0;
    // Copy alone: the kernel writes the aligned copy or the stage in place of out.
    double* const to = !copyOnly ? out + first : staged ? o.stage + kRoom : direct + first;
    double* const alsoTo = !copyOnly && direct != nullptr ? direct + first : nullptr;
    if (shared) {
      // Each row value is loaded once for both classes.
      kernels::SynthesizeSharedClasses(to, alsoTo, n,
                                       {classes[0].rowsA, classes[0].tapsA, classes[1].tapsA, classes[0].countA},
                                       {classes[0].rowsB, classes[0].tapsB, classes[1].tapsB, classes[0].countB});
    } else {
      kernels::SynthesizeClasses(to, alsoTo, n, classes);
    }
    if (staged && stream) {
      // The waiting bytes lie just before the chunk's: in out as formed, or moved before the stage's.
      auto* const chunkBytes = reinterpret_cast<unsigned char*>(to);
      waiting = lines.Write(chunkBytes - waiting, waiting + 16 * n);
      if (copyOnly)
        std::memmove(chunkBytes - waiting, chunkBytes + 16 * n - waiting, static_cast<std::size_t>(waiting));
    } else if (staged) {
      copy.Store(first, to, 2 * n);
    }
    for (const double*& row : rows) row += n;
  }
  if (staged && stream) {
    const auto* end = reinterpret_cast<const unsigned char*>(copyOnly ? o.stage + kRoom : out + at + 2 * pairs);
    lines.Finish(end - waiting, waiting);
  }
}

}  // namespace

int32_t AnalyseOneLevel(const double* x, int32_t n, FilterPairView pair, int32_t mode, int32_t phase, OneLevelBands out,
                        CallerExtension given) noexcept {
  return AnalyseBytes(
      reinterpret_cast<const unsigned char*>(x), n, pair, mode, phase, out, given,
      [&](int32_t L, double* ext) noexcept { return ExtendBoundaries(x, n, mode, L, ext, L > 0 ? ext + L : nullptr); });
}

int32_t AnalyseOneLevel(UnalignedSamples x, FilterPairView pair, int32_t mode, int32_t phase,
                        OneLevelBands out) noexcept {
  const int32_t n = x.count;
  return AnalyseBytes(x.bytes, n, pair, mode, phase, out, {}, [&](int32_t L, double* ext) noexcept -> int32_t {
    // Every mode extends from at most the L + 2 samples at each end (and from n only through them), so
    // a long signal's extensions are formed from a copy of its two ends alone, one as long as both.
    const int64_t h = int64_t{L} + 2;
    const int64_t kept = n > 2 * h ? 2 * h : n;
    Scratch<double> ends;
    if (!ends.Allocate(static_cast<std::size_t>(kept))) return kNoMemory;
    if (kept == n) {
      x.CopyTo(ends.data(), 0, n);
    } else {
      x.CopyTo(ends.data(), 0, h);
      x.CopyTo(ends.data() + h, n - h, h);
    }
    return ExtendBoundaries(ends.data(), static_cast<int32_t>(kept), mode, L, ext, L > 0 ? ext + L : nullptr);
  });
}

int64_t SynthesisCount(int32_t countA, int32_t countB, FilterPairView pair, int32_t phase) noexcept {
  const int64_t L = ExtensionLength(pair);
  const int64_t d = ((phase % 2) + 2) % 2;
  return std::min(2 * int64_t{countA} - L + d, 2 * int64_t{countB} - L + d);
}

int32_t SynthesiseOneLevel(const double* a, int32_t countA, const double* b, int32_t countB, FilterPairView pair,
                           int32_t phase, double* out, SynthesisExtras extras) noexcept {
  const UnalignedSink copy = extras.copy;
  const int64_t limit = extras.limit;
  const bool copyOnly = extras.copyOnly && copy.bytes != nullptr;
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
  const int64_t nOut = std::min({cA, cB, std::max<int64_t>(limit, 1)});
  const auto alignedTaps = static_cast<std::size_t>(L) + 1;

  Scratch<double> alignedB, alignedA;
  if (!alignedB.Allocate(alignedTaps) || !alignedA.Allocate(alignedTaps)) return kNoMemory;
  AlignFilterPair(pair, L + 1, alignedA.data(), alignedB.data());

  const UnalignedSamples bandA = UnalignedSamples::Of(a, countA), bandB = UnalignedSamples::Of(b, countB);
  // Outputs first .. first + n - 1 as the sum of the two interpolations, each formed on its own a chunk
  // at a time (so that their sums stay in cache): the outputs near the ends, and every output of a pair
  // too short for the fused form below.
  constexpr int64_t kChunk = 8192;
  Scratch<double> uA, uB;
  // uA and uB are allocated before anything is written, with room for the largest chunk.
  auto separately = [&](int64_t first, int64_t count) -> int32_t {
    const int64_t chunk = static_cast<int64_t>(uA.size());
    for (int64_t i0 = first; i0 < first + count; i0 += chunk) {
      const auto n = static_cast<int32_t>(std::min(chunk, first + count - i0));
      const auto at = static_cast<int32_t>(i0);
      if (const int32_t code = InterpolateClassesTogether(
              bandA, {alignedA.data(), L + 1}, 2, d, static_cast<int32_t>(cA), at, UnalignedSink::Of(uA.data(), n)))
        return code;
      if (const int32_t code = InterpolateClassesTogether(
              bandB, {alignedB.data(), L + 1}, 2, d, static_cast<int32_t>(cB), at, UnalignedSink::Of(uB.data(), n)))
        return code;
      // A copy-only synthesis sums into uA, which then goes to the copy.
      double* const sums = copyOnly ? uA.data() : out + i0;
      for (int32_t k = 0; k < n; ++k) sums[k] = uA[static_cast<std::size_t>(k)] + uB[static_cast<std::size_t>(k)];
      if (copy.bytes != nullptr) copy.Store(i0, sums, n);
    }
    return kOk;
  };

  // Output i is at t = tFirst + i of the upsampled bands' convolution; t = 2q + r belongs to class r,
  // whose K or K - 1 taps (index k, from start[r] to K - 1) meet a[q - (K - 1) + k] with tap
  // pA[r + 2 (K - 1 - k)], and the same for b. For the q where every tap of both classes meets both
  // bands, both classes of both bands are formed in one pass over the bands in place, each sum in the
  // order of the interpolation's (from +0.0, k increasing), the two bands' sums then added.
  const int64_t length = int64_t{L} + 1, s = (2 - d) % 2, K = (length + 1) / 2;
  const int64_t tFirst = length - 1 - s;
  const int64_t qa = std::max(K - 1, (tFirst + 1) / 2);
  const int64_t lastPair = tFirst + nOut - 2 >= 0 ? (tFirst + nOut - 2) / 2 : -1;  // the last pair within nOut
  const int64_t qb = std::min({int64_t{countA} - 1, int64_t{countB} - 1, lastPair});
  const bool fused = length >= 2 && qa <= qb;
  const int64_t middleFirst = fused ? 2 * qa - tFirst : nOut,
                middleEnd = fused ? middleFirst + 2 * (qb - qa + 1) : nOut;
  const int64_t chunk = std::min(std::max(middleFirst, nOut - middleEnd), kChunk);
  double* const direct = copy.Aligned();
  const bool staged = copy.bytes != nullptr && direct == nullptr;
  Scratch<double> taps, stage;
  Scratch<const double*> rows;
  if (!uA.Allocate(static_cast<std::size_t>(chunk)) || !uB.Allocate(static_cast<std::size_t>(chunk)) ||
      (fused && (!taps.Allocate(static_cast<std::size_t>(4 * K)) || !rows.Allocate(static_cast<std::size_t>(4 * K)))) ||
      (fused && copyOnly && staged && !stage.Allocate(kRoom + 2 * kCopyPairs)))
    return kNoMemory;
  if (const int32_t code = separately(0, middleFirst)) return code;
  if (const int32_t code = separately(middleEnd, nOut - middleEnd)) return code;
  if (!fused) return kOk;
  // Class r of pair q is output 2 q - tFirst + r: both classes come out of the kernel interleaved.
  kernels::ClassRows classes[2];
  for (int64_t r = 0; r < 2; ++r) {
    const int64_t start = K - (length - r + 1) / 2;
    double* tapsA = taps.data() + (2 * r) * K;
    double* tapsB = taps.data() + (2 * r + 1) * K;
    const double** rowsA = rows.data() + (2 * r) * K;
    const double** rowsB = rows.data() + (2 * r + 1) * K;
    for (int64_t k = start; k < K; ++k) {
      tapsA[k - start] = alignedA[static_cast<std::size_t>(r + 2 * (K - 1 - k))];
      tapsB[k - start] = alignedB[static_cast<std::size_t>(r + 2 * (K - 1 - k))];
      rowsA[k - start] = a + qa - (K - 1) + k;
      rowsB[k - start] = b + qa - (K - 1) + k;
    }
    const auto used = static_cast<int32_t>(K - start);
    classes[r] = {tapsA, rowsA, used, tapsB, rowsB, used};
  }
  const bool shared = length % 2 == 0;  // both classes then meet the same rows of each band
  FusedPairs(classes, {rows.data(), rows.size()}, shared, {2 * qa - tFirst, qb - qa + 1, nOut >= kStreamFrom},
             {out, copy, copyOnly, stage.data()});
  return kOk;
}

}  // namespace wvk
