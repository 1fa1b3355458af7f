// filters/multirate.h: the decimation and interpolation filters over unaligned host samples.
#include "filters/multirate.h"

#include <algorithm>
#include <cmath>

#include "core/codes.h"
#include "core/scratch.h"
#include "filters/interpolation.h"
#include "kernels/kernels.h"

namespace wvk {
namespace {

int32_t Mod(int32_t a, int32_t m) noexcept {
  const int32_t r = a % m;
  return r < 0 ? r + m : r;
}

// Outputs are produced in blocks small enough for the block and the filter to stay in L1.
constexpr int64_t kBlock = 512;
// The largest factor a vector set decimates by in segments (the divisors of its lane count).
constexpr int64_t kSegmentFactors = 8;
// Outputs per block there: a multiple of every lane count times 12 (the vectors one step of the kernel fills),
// and not of 512, so that the segments' samples, 8 * kSegmentBlock bytes apart, fall in different cache sets.
constexpr int64_t kSegmentBlock = 576;
// The longest filter decimated in segments: each segment repeats the samples its last outputs share with the next
// one's first, length / factor per phase, which for longer filters costs more than the aligned loads save.
constexpr int32_t kSegmentTaps = 256;

}  // namespace

int64_t DecimationCount(int32_t n, int32_t nLeading, int32_t factor, int32_t phase) noexcept {
  const double q = (static_cast<double>(n) + nLeading - phase) / factor;
  return static_cast<int64_t>(std::ceil(q));
}

int64_t InterpolationCount(int32_t n, int32_t length, int32_t factor, int32_t phase) noexcept {
  return int64_t{n} * factor - length + phase + 1;
}

int32_t DecimateFilter(const double* x, int32_t nx, Filter h, const Padding& padding, int32_t factor, int32_t phase,
                       double* out, int32_t nOut) noexcept {
  return DecimateFilter(UnalignedSamples::Of(x, nx), h, padding, factor, phase, UnalignedSink::Of(out, nOut));
}

int32_t DecimateFilter(UnalignedSamples x, Filter filter, const Padding& padding, int32_t factor, int32_t phase,
                       UnalignedSink out) noexcept {
  const double* h = filter.taps;
  const int32_t length = filter.length;
  const double* p = padding.leading;
  const double* q = padding.trailing;
  const int32_t np = padding.leadingCount, nq = padding.trailingCount;
  const int32_t nOut = out.count;
  const int32_t nx = x.count;
  if (nx < 1 || np < 0 || nq < 0 || length < 1) return kEmptyInput;
  const int64_t f = factor;
  const int32_t ph = Mod(phase, factor);
  const int64_t Lz = int64_t{np} + nx + nq;
  const int64_t span = Lz - length - ph;
  const int64_t complete = span >= 0 ? span / f + 1 : 0;
  const int64_t count = std::min<int64_t>(complete, nOut);

  // z = p, x, q is never formed whole: each block of outputs copies the stretch of z it reads and
  // splits it into its factor phases, so that the samples one tap meets at consecutive outputs are
  // contiguous and the stretch stays in cache. Outputs per block: as many as keep the stretch near
  // kStretch samples, at least one.
  constexpr int64_t kStretch = 2048;
  // Small factors may have a vector form of their own (kernels::Decimate), with its own layout in segments.
  bool segments = f <= kSegmentFactors && length <= kSegmentTaps &&
                  kernels::Decimate(nullptr, 0, factor, nullptr, length, {}, nullptr);
  const int64_t perBlock = segments ? kSegmentBlock : std::clamp<int64_t>(kStretch / f, 1, kBlock);
  const int64_t stretch = (perBlock - 1) * f + length;
  const int64_t phaseRoom = perBlock + (length - 1) / f + 1;
  // Outputs that are not aligned for float64 are formed in a block and copied out.
  double* const direct = out.Aligned();
  Scratch<double> hr, linear, phases, block, segmentScratch;
  Scratch<int64_t> offsets;
  if (!hr.Allocate(static_cast<std::size_t>(length)) || !offsets.Allocate(static_cast<std::size_t>(length)) ||
      !linear.Allocate(static_cast<std::size_t>(f > 1 ? 0 : stretch)) ||
      !block.Allocate(static_cast<std::size_t>(direct != nullptr ? 0 : perBlock)) ||
      (f > 1 && !phases.Allocate(static_cast<std::size_t>(std::min(f, stretch) * phaseRoom))) ||
      (segments && !segmentScratch.Allocate(static_cast<std::size_t>(9 * perBlock + 8 * int64_t{length} + 136))))
    return kNoMemory;
  // Tap j meets sample ph + i*factor + j of z: sample i + j / f of phase j mod f of the block's stretch.
  for (int32_t j = 0; j < length; ++j) {
    hr[static_cast<std::size_t>(j)] = h[length - 1 - j];
    offsets[static_cast<std::size_t>(j)] = f > 1 ? (j % f) * phaseRoom + j / f : j;
  }

  // z[start .. start + len) from its three parts, copied as it is (f = 1) or split into its f phases:
  // sample k of the stretch is sample k / f of phase k mod f.
  auto copyZ = [&](int64_t start, int64_t len) {
    const struct {
      UnalignedSamples data;
      int64_t begin, end;
    } parts[] = {{UnalignedSamples::Of(p, np), 0, np},
                 {x, np, int64_t{np} + nx},
                 {UnalignedSamples::Of(q, nq), int64_t{np} + nx, Lz}};
    for (const auto& part : parts) {
      const int64_t a = std::max(start, part.begin), b = std::min(start + len, part.end);
      if (a >= b) continue;
      const unsigned char* from = part.data.bytes + (a - part.begin) * 8;
      if (f == 1)
        kernels::CopyIn(linear.data() + (a - start), from, b - a);
      else
        kernels::SplitPhases(from, b - a, factor, a - start, phases.data(), phaseRoom);
    }
  };

  // Outputs past the last complete filter position stay 0; the others are written block by block.
  if (nOut > count) out.Zero(count, nOut - count);
  for (int64_t i0 = 0; i0 < count; i0 += perBlock) {
    const int64_t n = std::min(count - i0, perBlock);
    const int64_t len = (n - 1) * f + length;
    // A block whose stretch lies in x is read where it lies, by the segment form where the set has one.
    const int64_t start = ph + i0 * f - np;
    if (segments && start >= 0 && start + len <= nx) {
      const int64_t next = std::min<int64_t>(start + perBlock * f, nx);
      const kernels::DecimationInput in{x.bytes + start * 8, nx - start, x.bytes + next * 8,
                                        std::min<int64_t>(stretch, nx - next)};
      // The next block's outputs are fetched for writing while this one is formed.
      const int64_t ahead = std::min<int64_t>(perBlock, count - i0 - n);
      for (int64_t b = 0; b < ahead * 8; b += 64) __builtin_prefetch(out.bytes + (i0 + n) * 8 + b, 1, 2);
      segments = kernels::Decimate(out.bytes + i0 * 8, n, factor, hr.data(), length, in, segmentScratch.data());
      if (segments) continue;
    }
    copyZ(ph + i0 * f, len);
    const double* zr = linear.data();
    // out[i] = sum over j of hr[j] * z[ph + i*factor + j], in increasing j from 0.
    double* const sums = direct != nullptr ? direct + i0 : block.data();
    kernels::FilterOffsets(sums, n, hr.data(), offsets.data(), length, f > 1 ? phases.data() : zr);
    if (direct == nullptr) kernels::CopyOut(out.bytes + i0 * 8, block.data(), n);
  }
  return kOk;
}

int32_t InterpolateFilter(const double* x, int32_t nx, Filter h, int32_t factor, int32_t phase, double* out,
                          int32_t nOut) noexcept {
  return InterpolateFilter(UnalignedSamples::Of(x, nx), h, factor, phase, UnalignedSink::Of(out, nOut));
}

int32_t InterpolateFilter(UnalignedSamples xs, Filter h, int32_t factor, int32_t phase, UnalignedSink out) noexcept {
  return InterpolateClassesTogether(xs, h, factor, phase, out.count, 0, out);
}

int32_t InterpolateRange(UnalignedSamples xs, Filter filter, int32_t factor, int32_t phase, int32_t nOut, int32_t first,
                         UnalignedSink out) noexcept {
  const double* h = filter.taps;
  const int32_t length = filter.length;
  const int32_t nx = xs.count;
  if (nx < 1 || length < 1) return kEmptyInput;
  const int32_t ph = Mod(phase, factor);
  if (int64_t{nOut} != int64_t{nx} * factor + ph - length + 1) return kUpsampleEmpty;
  if (first < 0 || out.count < 0 || int64_t{first} + out.count > nOut) return kEmptyInput;
  const int64_t s = (factor - ph) % factor;
  if (out.count == 0) return kOk;

  // out[i] is the convolution of h with the upsampled x at t = length - 1 + i - s: the sum over j of
  // x[j] * h[t - j*factor], in increasing j. Outputs whose t has residue r modulo factor meet only the
  // taps g_r[u] = h[r + u*factor]; with t = q*factor + r the sum runs over j = q - u, u from its largest
  // valid value down to its smallest. Each residue class is thus a plain convolution of x with g_r.
  // Chunks of q run over all classes in turn, so that the outputs they write stay in cache; each chunk
  // first copies the samples it meets, x[q0 - (K - 1) .. q1], into an aligned window.
  struct Class {
    int64_t K, qFirst, qLast, interiorFirst, interiorLast, tapStart;
  };
  const int64_t classes = std::min<int64_t>(factor, length);
  Scratch<Class> table;
  // Taps per class: K_r = ceil((length - r) / factor), the largest for class 0.
  const int64_t kMax = (length + factor - 1) / factor;
  Scratch<double> block, taps, window;
  Scratch<int64_t> offsets;
  if (!table.Allocate(static_cast<std::size_t>(classes)) || !block.Allocate(static_cast<std::size_t>(kBlock)) ||
      !taps.Allocate(static_cast<std::size_t>(length)) || !offsets.Allocate(static_cast<std::size_t>(length)) ||
      !window.Allocate(static_cast<std::size_t>(kBlock + kMax - 1)))
    return kNoMemory;
  // With factor <= length every output is written below (an output that meets no tap gets an empty sum);
  // otherwise the residue classes without a tap are never visited and stay 0. Filled only now, so that
  // a failed allocation leaves out as it was.
  if (factor > length) out.Zero(0, out.count);
  // Output first + i is at t = length - 1 - s + first + i; out[i] receives it.
  const int64_t tFirst = int64_t{length} - 1 - s + first, tLast = tFirst + out.count - 1;
  const int64_t lo = std::max<int64_t>(tFirst, 0);
  int64_t qMin = INT64_MAX, qMax = -1, tapStart = 0;
  for (int64_t r = 0; r < classes; ++r) {
    Class& c = table[static_cast<std::size_t>(r)];
    c.K = (length - r + factor - 1) / factor;
    // q runs over the t = q*factor + r with lo <= t <= tLast.
    c.qFirst = lo <= r ? 0 : (lo - r + factor - 1) / factor;
    c.qLast = tLast < r ? -1 : (tLast - r) / factor;
    c.interiorFirst = std::max(c.qFirst, c.K - 1);
    c.interiorLast = std::min<int64_t>(c.qLast, nx - 1);
    // Interior taps in summing order: tap t is g_r[K - 1 - t] on x[q - (K - 1 - t)].
    c.tapStart = tapStart;
    for (int64_t t = 0; t < c.K; ++t) {
      taps[static_cast<std::size_t>(tapStart + t)] = h[r + (c.K - 1 - t) * factor];
      offsets[static_cast<std::size_t>(tapStart + t)] = t - (c.K - 1);
    }
    tapStart += c.K;
    if (c.qFirst <= c.qLast) {
      qMin = std::min(qMin, c.qFirst);
      qMax = std::max(qMax, c.qLast);
    }
  }

  for (int64_t q0 = qMin; q0 <= qMax; q0 += kBlock) {
    const int64_t q1 = std::min(qMax, q0 + kBlock - 1);
    // Sample j of x is x[j - w0]; the chunk reads j from max(0, q0 - (K - 1)) to min(q1, nx - 1).
    const int64_t w0 = std::max<int64_t>(0, q0 - (kMax - 1)), w1 = std::min<int64_t>(q1, nx - 1);
    if (w0 <= w1) xs.CopyTo(window.data(), w0, w1 - w0 + 1);
    const double* const x = window.data();
    for (int64_t r = 0; r < classes; ++r) {
      const Class& c = table[static_cast<std::size_t>(r)];
      const int64_t a = std::max(q0, c.qFirst), b = std::min(q1, c.qLast);
      if (a > b) continue;
      // The out index of q is q*factor + r - tFirst; it is formed whole, because r - tFirst alone may be
      // negative and a pointer before out would be undefined.
      const int64_t shift = r - tFirst;
      auto edge = [&](int64_t q) {
        const int64_t uHigh = std::min(c.K - 1, q), uLow = std::max<int64_t>(0, q - (nx - 1));
        double sum = 0.0;
        for (int64_t u = uHigh; u >= uLow; --u) sum += x[q - u - w0] * h[r + u * factor];
        out.Store(q * factor + shift, sum);
      };
      const int64_t ia = std::max(a, c.interiorFirst), ib = std::min(b, c.interiorLast);
      if (ia > ib) {
        for (int64_t q = a; q <= b; ++q) edge(q);
        continue;
      }
      for (int64_t q = a; q < ia; ++q) edge(q);
      const int64_t n = ib - ia + 1;
      kernels::FilterOffsets(block.data(), n, taps.data() + c.tapStart, offsets.data() + c.tapStart,
                             static_cast<int32_t>(c.K), x + (ia - w0));
      for (int64_t k = 0; k < n; ++k) out.Store((ia + k) * factor + shift, block[static_cast<std::size_t>(k)]);
      for (int64_t q = ib + 1; q <= b; ++q) edge(q);
    }
  }
  return kOk;
}

}  // namespace wvk
