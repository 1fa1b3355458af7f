// The continuous transform's per-thread cache of recent scale sets: each scale's formed filter and, for the FFT rows,
// the plan and the filters' spectra.
//
// A host usually calls the transform again and again with one scale set; the filters and spectra
// depend only on the wavelet type, the scales, the signal length, the output step and the path rule,
// so a later call with the same key reads them instead of forming them. What is read is what the call
// would have formed (the same operations on the same values), so a cached call gives the bits of an
// uncached one. Only the built-in wavelets are cached (a caller's samples are not part of the key).
// Every block comes from core/scratch (counted by its allocation hook); the cache keeps at most
// kEntries sets and kBytes in all per thread, drops the least recently used beyond that, and is freed
// when its thread ends or by DropTransformCache (cwt/cwt.h).
#ifndef WVK_CWT_SCALE_CACHE_H
#define WVK_CWT_SCALE_CACHE_H

#include <cstddef>
#include <cstdint>

#include "core/scratch.h"
#include "cwt/scale_filter.h"
#include "kernels/fft.h"

namespace wvk::cwt {

// What a scale set's filters and spectra depend on.
struct ScaleSetKey {
  int32_t type = 0;
  int32_t n = 0;
  int32_t step = 1;
  int32_t path = 0;  // the path rule in force (a test hook)
  const double* scales = nullptr;
  int32_t S = 0;
};

// One scale set: the formed filters of every scale, one after another, and, once the FFT rows need
// them, the plan and the spectra of the pairs (pair p at spectra + 2 p L: real parts, then imaginary).
struct ScaleSet {
  int32_t type = -1, n = 0, step = 1, path = 0, S = 0;
  uint64_t lastUse = 0;
  int32_t uses = 0;   // calls that found or formed it
  bool held = false;  // the filters are formed here (not for sets whose filters would be too large)
  Scratch<double> scales;
  Scratch<int64_t> filterAt;  // S + 1 offsets into filters
  Scratch<double> filters;
  Scratch<double> absSums;  // sum |f| of each filter, in tap order
  kernels::fft::Plan plan;
  int32_t pairs = 0;
  Scratch<double> spectra;
  Scratch<unsigned char> ready;  // per pair: its spectrum is formed

  bool Matches(const ScaleSetKey& key) const noexcept;
  std::size_t Bytes() const noexcept;
  double AbsSum(int32_t k) const noexcept { return absSums[static_cast<std::size_t>(k)]; }
  const double* Filter(int32_t k) const noexcept { return filters.data() + filterAt[static_cast<std::size_t>(k)]; }
  // The spectra of up to pairs pairs at length L (allocated once; false without scratch).
  [[nodiscard]] bool PrepareSpectra(int64_t L, int32_t pairs) noexcept;
  double* SpectrumRe(int32_t p) noexcept { return spectra.data() + 2 * p * plan.length(); }
  double* SpectrumIm(int32_t p) noexcept { return SpectrumRe(p) + plan.length(); }
};

// The scale set of key with every filter formed: from this thread's cache, or formed now into the
// cache (cacheable, built-in wavelets) or into own (any other). work holds the longest filter's taps.
// A set whose filters together would pass kHeldBytes goes to own without them (held false): the call
// then forms each filter where it needs it, as without a cache.
// Null without scratch. A set's spectra are worth keeping from its second call on (uses >= 2): a
// scale set used once pays for no copies.
ScaleSet* FindOrForm(const ScaleSetKey& key, const WaveletGrid& grid, bool cacheable, double* work,
                     ScaleSet& own) noexcept;

// Keeps the calling thread's cache within its bounds after a set grew (its spectra).
void TrimCache() noexcept;

}  // namespace wvk::cwt

#endif
