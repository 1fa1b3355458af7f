// The continuous transform's per-thread cache of scale sets (cwt/scale_cache.h) and DropTransformCache.
#include "cwt/scale_cache.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/codes.h"
#include "cwt/cwt.h"
#include "cwt/fft_rows.h"

namespace wvk::cwt {
namespace {

// At most four scale sets and 32 MiB per thread; a set's filters together at most 16 MiB.
constexpr int kEntries = 4;
constexpr std::size_t kBytes = std::size_t{32} << 20;
constexpr int64_t kHeldBytes = int64_t{16} << 20;

struct ThreadCache {
  ScaleSet sets[kEntries];
  uint64_t clock = 0;
};

static_assert(alignof(ThreadCache) <= alignof(std::max_align_t));

void FreeCache(void* cache) noexcept {
  static_cast<ThreadCache*>(cache)->~ThreadCache();
  std::free(cache);
}

// The calling thread's cache, made on first use; null when the thread cannot keep one (it is ending, or
// without memory): its calls then form their sets as for a caller's wavelet. The cache's own few hundred
// bytes are not a call's scratch: they come from the C library, so that every call of a thread makes
// the same scratch acquisitions.
ThreadCache* Cache(bool create) noexcept {
  if (void* held = ThreadObject(kTransformCacheObject)) return static_cast<ThreadCache*>(held);
  if (!create) return nullptr;
  void* block = std::malloc(sizeof(ThreadCache));
  if (block == nullptr) return nullptr;
  auto* cache = new (block) ThreadCache;
  if (!KeepThreadObject(kTransformCacheObject, cache, &FreeCache)) {
    FreeCache(cache);
    return nullptr;
  }
  return cache;
}

void Clear(ScaleSet& set) noexcept { set = ScaleSet{}; }

// Forms every scale's filter of key into set.
bool Form(const ScaleSetKey& key, const WaveletGrid& grid, double* work, ScaleSet& set) noexcept {
  Clear(set);
  const auto S = static_cast<std::size_t>(key.S);
  if (!set.scales.AllocateCopy(key.scales, S) || !set.filterAt.Allocate(S + 1)) return false;
  const int32_t N = TransformRows(key.n, key.step);
  int64_t total = 0;
  for (std::size_t k = 0; k < S; ++k) {
    set.filterAt[k] = total;
    total += TapsOf(key.scales[k], grid, key.n, N, key.step).taps;
  }
  set.filterAt[S] = total;
  set.type = key.type;
  set.n = key.n;
  set.step = key.step;
  set.path = key.path;
  set.S = key.S;
  set.uses = 1;
  set.held = total <= kHeldBytes / static_cast<int64_t>(sizeof(double));
  if (!set.held) return true;
  if (!set.filters.Allocate(static_cast<std::size_t>(total)) || !set.absSums.Allocate(S)) return false;
  for (std::size_t k = 0; k < S; ++k) {
    const ScaleTaps st = TapsOf(key.scales[k], grid, key.n, N, key.step);
    double* f = set.filters.data() + set.filterAt[k];
    if (FormFilter(st, grid, work, f) != kOk) return false;
    set.absSums[k] = AbsSum(f, st.taps);
  }
  return true;
}

}  // namespace

bool ScaleSet::Matches(const ScaleSetKey& key) const noexcept {
  return type == key.type && n == key.n && step == key.step && path == key.path && S == key.S &&
         (S == 0 || std::memcmp(scales.data(), key.scales, static_cast<std::size_t>(S) * sizeof(double)) == 0);
}

std::size_t ScaleSet::Bytes() const noexcept {
  return scales.size() * sizeof(double) + filterAt.size() * sizeof(int64_t) +
         (filters.size() + absSums.size()) * sizeof(double) +
         static_cast<std::size_t>(3 * plan.length()) * sizeof(double) + spectra.size() * sizeof(double) + ready.size();
}

bool ScaleSet::PrepareSpectra(int64_t L, int32_t count) noexcept {
  if (plan.length() == L && pairs >= count) return true;
  pairs = 0;
  ready.Reset();
  spectra.Reset();
  if (!plan.Make(L) || !spectra.Allocate(static_cast<std::size_t>(2 * L) * static_cast<std::size_t>(count)) ||
      !ready.AllocateZeroed(static_cast<std::size_t>(count))) {
    spectra.Reset();
    ready.Reset();
    return false;
  }
  pairs = count;
  return true;
}

ScaleSet* FindOrForm(const ScaleSetKey& key, const WaveletGrid& grid, bool cacheable, double* work,
                     ScaleSet& own) noexcept {
  ThreadCache* held = cacheable ? Cache(true) : nullptr;
  if (held == nullptr) return Form(key, grid, work, own) ? &own : nullptr;
  ThreadCache& cache = *held;
  ++cache.clock;
  // The set of key, else an empty slot, else the least recently used set.
  int slot = -1;
  for (int e = 0; e < kEntries; ++e) {
    ScaleSet& set = cache.sets[e];
    if (set.type >= 0 && set.Matches(key)) {
      set.lastUse = cache.clock;
      ++set.uses;
      return &set;
    }
    if (slot < 0 || (cache.sets[slot].type >= 0 && (set.type < 0 || set.lastUse < cache.sets[slot].lastUse))) slot = e;
  }
  ScaleSet& set = cache.sets[slot];
  if (!Form(key, grid, work, set)) {
    Clear(set);
    return nullptr;
  }
  if (!set.held) {
    // Nothing worth keeping: the set goes to own.
    own = std::move(set);
    Clear(set);
    return &own;
  }
  set.lastUse = cache.clock;
  TrimCache();
  return &set;
}

void TrimCache() noexcept {
  ThreadCache* held = Cache(false);
  if (held == nullptr) return;
  ThreadCache& cache = *held;
  for (;;) {
    std::size_t total = 0;
    int oldest = -1, live = 0;
    for (int e = 0; e < kEntries; ++e) {
      const ScaleSet& set = cache.sets[e];
      if (set.type < 0) continue;
      ++live;
      total += set.Bytes();
      if (oldest < 0 || set.lastUse < cache.sets[oldest].lastUse) oldest = e;
    }
    // The most recent set stays even alone beyond the bound: the call in hand is using it.
    if (total <= kBytes || live <= 1) return;
    Clear(cache.sets[oldest]);
  }
}

}  // namespace wvk::cwt

namespace wvk {
void DropTransformCache() noexcept {
  if (cwt::ThreadCache* cache = cwt::Cache(false))
    for (cwt::ScaleSet& set : cache->sets) cwt::Clear(set);
}
}  // namespace wvk
