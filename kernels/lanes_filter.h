// The filter kernels over a vector type V, the last outputs through kernels/scalar_filter.h's loops.
// Blocks of Unroll vectors keep Unroll independent sums per tap in registers. kernels/vector_table.h lists what
// V provides and alone includes this file, inside a set's target region.
#ifndef WVK_KERNELS_LANES_FILTER_H
#define WVK_KERNELS_LANES_FILTER_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernels/kernels.h"
#include "kernels/scalar_filter.h"

namespace wvk::kernels::lanes {

// acc[u] += sum over t of taps[t] * rows[t][i + u * kLanes ..], tap by tap.
template <class V, int Unroll>
__attribute__((always_inline)) inline void AddRows(V* acc, int64_t i, const double* taps, const double* const* rows,
                                                   int32_t count) noexcept {
  for (int32_t t = 0; t < count; ++t) {
    const V c = V::Set1(taps[t]);
    const double* r = rows[t] + i;
#pragma GCC unroll 8
    for (int u = 0; u < Unroll; ++u) acc[u] = V::Add(acc[u], V::Mul(c, V::Load(r + u * V::kLanes)));
  }
}

template <class V, int Unroll>
__attribute__((always_inline)) inline void FilterRowsBlock(double* out, int64_t i, const double* taps,
                                                           const double* const* rows, int32_t count) noexcept {
  V acc[Unroll];
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) acc[u] = V::Zero();
  AddRows<V, Unroll>(acc, i, taps, rows, count);
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) V::Store(out + i + u * V::kLanes, acc[u]);
}

template <class V, int Unroll>
void FilterRows(double* out, int64_t n, const double* taps, const double* const* rows, int32_t count) noexcept {
  int64_t i = 0;
  for (; i + Unroll * V::kLanes <= n; i += Unroll * V::kLanes) FilterRowsBlock<V, Unroll>(out, i, taps, rows, count);
  for (; i + V::kLanes <= n; i += V::kLanes) FilterRowsBlock<V, 1>(out, i, taps, rows, count);
  scalar::FilterRowsFrom(i, out, n, taps, rows, count);
}

// a[u] += sum over t of tapsA[t] * rows[t][i + u * kLanes ..] and b[u] the same with tapsB, each row
// value loaded once for both.
template <class V, int Unroll>
__attribute__((always_inline)) inline void AddRows2(V* a, V* b, int64_t i, const double* tapsA, const double* tapsB,
                                                    const double* const* rows, int32_t count) noexcept {
  for (int32_t t = 0; t < count; ++t) {
    const V ca = V::Set1(tapsA[t]), cb = V::Set1(tapsB[t]);
    const double* r = rows[t] + i;
#pragma GCC unroll 8
    for (int u = 0; u < Unroll; ++u) {
      const V x = V::Held(V::Load(r + u * V::kLanes));
      a[u] = V::Add(a[u], V::Mul(ca, x));
      b[u] = V::Add(b[u], V::Mul(cb, x));
    }
  }
}

template <class V, int Unroll>
__attribute__((always_inline)) inline void FilterRowsPairBlock(double* outA, double* outB, int64_t i,
                                                               const double* tapsA, const double* tapsB,
                                                               const double* const* rows, int32_t count) noexcept {
  V a[Unroll], b[Unroll];
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) a[u] = b[u] = V::Zero();
  AddRows2<V, Unroll>(a, b, i, tapsA, tapsB, rows, count);
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) {
    V::Store(outA + i + u * V::kLanes, a[u]);
    V::Store(outB + i + u * V::kLanes, b[u]);
  }
}

template <class V, int Unroll>
void FilterRowsPair(double* outA, double* outB, int64_t n, const double* tapsA, const double* tapsB,
                    const double* const* rows, int32_t count) noexcept {
  int64_t i = 0;
  for (; i + Unroll * V::kLanes <= n; i += Unroll * V::kLanes)
    FilterRowsPairBlock<V, Unroll>(outA, outB, i, tapsA, tapsB, rows, count);
  for (; i + V::kLanes <= n; i += V::kLanes) FilterRowsPairBlock<V, 1>(outA, outB, i, tapsA, tapsB, rows, count);
  scalar::FilterRowsPairFrom(i, outA, outB, n, tapsA, tapsB, rows, count);
}

template <class V, int Unroll>
__attribute__((always_inline)) inline void FilterOffsetsBlock(double* out, int64_t i, const double* taps,
                                                              const int64_t* offsets, int32_t count,
                                                              const double* base) noexcept {
  V acc[Unroll];
#pragma GCC unroll 16
  for (int u = 0; u < Unroll; ++u) acc[u] = V::Zero();
  for (int32_t t = 0; t < count; ++t) {
    const V c = V::Set1(taps[t]);
    const double* r = base + offsets[t] + i;
#pragma GCC unroll 16
    for (int u = 0; u < Unroll; ++u) acc[u] = V::Add(acc[u], V::Mul(c, V::Load(r + u * V::kLanes)));
  }
#pragma GCC unroll 16
  for (int u = 0; u < Unroll; ++u) V::Store(out + i + u * V::kLanes, acc[u]);
}

template <class V, int Unroll>
void FilterOffsets(double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
                   const double* base) noexcept {
  int64_t i = 0;
  for (; i + Unroll * V::kLanes <= n; i += Unroll * V::kLanes)
    FilterOffsetsBlock<V, Unroll>(out, i, taps, offsets, count, base);
  // Four independent sums per tap at least where they fit: one alone waits on every add.
  if constexpr (Unroll > 4)
    for (; i + 4 * V::kLanes <= n; i += 4 * V::kLanes) FilterOffsetsBlock<V, 4>(out, i, taps, offsets, count, base);
  for (; i + V::kLanes <= n; i += V::kLanes) FilterOffsetsBlock<V, 1>(out, i, taps, offsets, count, base);
  scalar::FilterOffsetsFrom(i, out, n, taps, offsets, count, base);
}

// Decimation by a factor D that divides kLanes, over the block's outputs cut into kLanes segments of s: lane k of
// vector m holds output m + k s. The samples are laid out to match, w[(b * rows + p) * kLanes + k] =
// z[D (p + k s) + b], so that tap j = a D + b of every lane of vector m is the aligned vector at
// w + (b * rows + m + a) * kLanes.

// w's vectors of every phase from the kLanes segments' samples: one transpose gives kLanes / D vectors of each
// phase where the samples all lie in z, each sample goes alone (0 past z's end) where they do not.
template <class V, int D>
void SegmentPhases(double* w, int64_t rows, int64_t s, const DecimationInput& in) noexcept {
  constexpr int G = V::kLanes, P = G / D;
  // Vectors p .. p + P - 1 are whole in z while D (p + (G - 1) s) + G <= in.count.
  const int64_t last = in.count >= G ? (in.count - G) / D - (G - 1) * s : -1;
  const int64_t whole = std::clamp<int64_t>(last + 1, 0, rows - P + 1);
  const int64_t segment = D * s * 8;
  int64_t p = 0;
  for (; p < whole; p += P) {
    const unsigned char* const from = in.z + D * p * 8;
    V r[G];
#pragma GCC unroll 8
    for (int k = 0; k < G; ++k) r[k] = V::LoadBytes(from + k * segment);
    V::template SplitRows<G>(r);
#pragma GCC unroll 8
    for (int e = 0; e < G; ++e) V::Store(w + ((e % D) * rows + p + e / D) * G, r[e]);
  }
  for (; p < rows; ++p) {
    for (int b = 0; b < D; ++b)
      for (int k = 0; k < G; ++k) {
        const int64_t at = D * (p + k * s) + b;
        double v = 0.0;
        if (at < in.count) std::memcpy(&v, in.z + at * 8, 8);
        w[(b * rows + p) * G + k] = v;
      }
  }
}

// Unroll vectors from m on: acc[u] += taps[t] * (vector m + u + t / D of phase t mod D), t increasing.
template <class V, int D, int Unroll>
__attribute__((always_inline)) inline void SegmentBlock(double* sums, int64_t m, const double* taps, int32_t count,
                                                        const double* w, int64_t rows) noexcept {
  constexpr int G = V::kLanes;
  V acc[Unroll];
#pragma GCC unroll 16
  for (int u = 0; u < Unroll; ++u) acc[u] = V::Zero();
  for (int32_t t = 0; t < count; ++t) {
    const V c = V::Set1(taps[t]);
    const double* r = w + ((t % D) * rows + m + t / D) * G;
#pragma GCC unroll 16
    for (int u = 0; u < Unroll; ++u) acc[u] = V::Add(acc[u], V::Mul(c, V::Load(r + u * G)));
  }
#pragma GCC unroll 16
  for (int u = 0; u < Unroll; ++u) V::Store(sums + (m + u) * G, acc[u]);
}

template <class V, int D, int Unroll>
void DecimateBy(unsigned char* out, int64_t n, const double* taps, int32_t count, DecimationInput in,
                double* scratch) noexcept {
  constexpr int G = V::kLanes;
  const int64_t s = (n + G - 1) / G, rows = s + (count - 1) / D + 1;
  // w from the first 64-byte line of scratch, so that its vectors lie within lines.
  double* const w = scratch + ((64 - (reinterpret_cast<std::uintptr_t>(scratch) & 63)) & 63) / 8;
  double* const sums = w + D * rows * G;
  SegmentPhases<V, D>(w, rows, s, in);
  // The next block's samples are fetched into cache a share before each group of vectors.
  const int64_t lines = in.nextCount > 0 ? (in.nextCount * 8 + 63) / 64 + 1 : 0;
  const int64_t groups = (s + Unroll - 1) / Unroll;
  int64_t m = 0, fetched = 0;
  auto fetch = [&](int64_t upTo) {
    for (; fetched < upTo; ++fetched)
      __builtin_prefetch(in.next + std::min(fetched * 64, (in.nextCount - 1) * 8), 0, 2);
  };
  for (int64_t g = 1; m + Unroll <= s; m += Unroll, ++g) {
    fetch(g * lines / groups);
    SegmentBlock<V, D, Unroll>(sums, m, taps, count, w, rows);
  }
  fetch(lines);
  if constexpr (Unroll > 4)
    for (; m + 4 <= s; m += 4) SegmentBlock<V, D, 4>(sums, m, taps, count, w, rows);
  for (; m < s; ++m) SegmentBlock<V, D, 1>(sums, m, taps, count, w, rows);
  // Back to output order: kLanes vectors m .. m + kLanes - 1 transposed are kLanes runs of outputs, one per
  // segment.
  m = 0;
  for (; m + G <= s; m += G) {
    V r[G];
#pragma GCC unroll 8
    for (int k = 0; k < G; ++k) r[k] = V::Load(sums + (m + k) * G);
    V::template SplitRows<G>(r);
#pragma GCC unroll 8
    for (int k = 0; k < G; ++k) {
      const int64_t o = m + k * s;
      if (o + G <= n) {
        V::StoreBytes(out + o * 8, r[k]);
      } else {
        double lane[G];
        V::Store(lane, r[k]);
        for (int e = 0; e < G && o + e < n; ++e) std::memcpy(out + (o + e) * 8, &lane[e], 8);
      }
    }
  }
  for (; m < s; ++m)
    for (int k = 0; k < G; ++k)
      if (m + k * s < n) std::memcpy(out + (m + k * s) * 8, sums + m * G + k, 8);
}

template <class V, int Unroll>
bool Decimate(unsigned char* out, int64_t n, int32_t factor, const double* taps, int32_t count, DecimationInput in,
              double* scratch) noexcept {
  constexpr int G = V::kLanes;
  if (factor < 2 || factor > G || G % factor != 0) return false;
  if (n <= 0) return true;
  if (factor == 2) {
    DecimateBy<V, 2, Unroll>(out, n, taps, count, in, scratch);
  } else if constexpr (G >= 4) {
    if (factor == 4)
      DecimateBy<V, 4, Unroll>(out, n, taps, count, in, scratch);
    else if constexpr (G >= 8)
      DecimateBy<V, 8, Unroll>(out, n, taps, count, in, scratch);
  }
  return true;
}

// acc[w][u] += taps[t] * win[w].base[offsets[t] + u * kLanes ..] for t0 <= t < t1, for the windows of mask
// (all of them when All), tap by tap.
template <class V, int Windows, int Vectors, bool All>
__attribute__((always_inline)) inline void AddWindowTaps(V (*acc)[Vectors], const OffsetWindow* win, int32_t t0,
                                                         int32_t t1, unsigned mask, const double* taps,
                                                         const int64_t* offsets) noexcept {
  for (int32_t t = t0; t < t1; ++t) {
    const V c = V::Set1(taps[t]);
    const int64_t o = offsets[t];
#pragma GCC unroll 16
    for (int w = 0; w < Windows; ++w) {
      if (!All && ((mask >> w) & 1U) == 0) continue;
      const double* r = win[w].base + o;
#pragma GCC unroll 16
      for (int u = 0; u < Vectors; ++u) acc[w][u] = V::Add(acc[w][u], V::Mul(c, V::Load(r + u * V::kLanes)));
    }
  }
}

// The first Vectors * kLanes outputs of Windows windows at once. The taps run in increasing t over the edges of the
// windows' ranges; between two edges the same windows add, so each output adds its own taps in increasing order
// from +0, as alone, and the windows' sums wait on no other.
template <class V, int Windows, int Vectors>
__attribute__((always_inline)) inline void OffsetWindowsBlock(const OffsetWindow* win, const double* taps,
                                                              const int64_t* offsets) noexcept {
  V acc[Windows][Vectors];
  int32_t edges[2 * Windows];
#pragma GCC unroll 16
  for (int w = 0; w < Windows; ++w) {
#pragma GCC unroll 16
    for (int u = 0; u < Vectors; ++u) acc[w][u] = V::Zero();
    edges[2 * w] = win[w].first;
    edges[2 * w + 1] = win[w].first + win[w].count;
  }
  std::sort(edges, edges + 2 * Windows);
  constexpr unsigned kAll = (1U << Windows) - 1;
  for (int e = 0; e + 1 < 2 * Windows; ++e) {
    const int32_t t0 = edges[e], t1 = edges[e + 1];
    if (t0 == t1) continue;
    unsigned mask = 0;
    for (int w = 0; w < Windows; ++w)
      if (win[w].first <= t0 && t0 < win[w].first + win[w].count) mask |= 1U << w;
    if (mask == kAll)
      AddWindowTaps<V, Windows, Vectors, true>(acc, win, t0, t1, mask, taps, offsets);
    else if (mask != 0)
      AddWindowTaps<V, Windows, Vectors, false>(acc, win, t0, t1, mask, taps, offsets);
  }
#pragma GCC unroll 16
  for (int w = 0; w < Windows; ++w)
#pragma GCC unroll 16
    for (int u = 0; u < Vectors; ++u) V::Store(win[w].out + u * V::kLanes, acc[w][u]);
}

// The last rest < Windows windows of a set, in one block of rest.
template <class V, int Windows, int Vectors>
__attribute__((always_inline)) inline void OffsetWindowsRest(const OffsetWindow* win, int32_t rest, const double* taps,
                                                             const int64_t* offsets) noexcept {
  if constexpr (Windows > 1) {
    if (rest == Windows - 1) return OffsetWindowsBlock<V, Windows - 1, Vectors>(win, taps, offsets);
    OffsetWindowsRest<V, Windows - 1, Vectors>(win, rest, taps, offsets);
  }
}

template <class V, int Windows, int Vectors>
void OffsetWindowsOf(const OffsetWindow* windows, int32_t nWindows, int64_t n, const double* taps,
                     const int64_t* offsets) noexcept {
  int32_t w = 0;
  for (; w + Windows <= nWindows; w += Windows) OffsetWindowsBlock<V, Windows, Vectors>(windows + w, taps, offsets);
  OffsetWindowsRest<V, Windows, Vectors>(windows + w, nWindows - w, taps, offsets);
  scalar::FilterOffsetWindowsFrom(int64_t{Vectors} * V::kLanes, windows, nWindows, n, taps, offsets);
}

// Windows of one to four whole vectors share the Accumulators independent sums between them; longer or shorter
// ones go one by one through FilterOffsets.
template <class V, int Accumulators>
void FilterOffsetWindows(const OffsetWindow* windows, int32_t nWindows, int64_t n, const double* taps,
                         const int64_t* offsets) noexcept {
  switch (n / V::kLanes) {
    case 1:
      return OffsetWindowsOf<V, Accumulators, 1>(windows, nWindows, n, taps, offsets);
    case 2:
      return OffsetWindowsOf<V, Accumulators / 2, 2>(windows, nWindows, n, taps, offsets);
    case 3:
      return OffsetWindowsOf<V, Accumulators / 3, 3>(windows, nWindows, n, taps, offsets);
    case 4:
      return OffsetWindowsOf<V, Accumulators / 4, 4>(windows, nWindows, n, taps, offsets);
    default:
      for (int32_t w = 0; w < nWindows; ++w) {
        const OffsetWindow& win = windows[w];
        FilterOffsets<V, Accumulators>(win.out, n, taps + win.first, offsets + win.first, win.count, win.base);
      }
  }
}

// StoreClasses<Factor> for a Factor that V has no shuffle for: the class vectors through memory, one double at a time.
template <class V, int Factor>
__attribute__((always_inline)) inline void StoreClassesByLane(unsigned char* out, const V* c) noexcept {
  double lanes[Factor][V::kLanes];
  for (int r = 0; r < Factor; ++r) V::Store(lanes[r], c[r]);
  for (int q = 0; q < V::kLanes; ++q)
    for (int r = 0; r < Factor; ++r) std::memcpy(out + (q * Factor + r) * 8, &lanes[r][q], 8);
}

// Factor classes, Unroll vectors of neighbouring q each: every sample vector is loaded once and meets the Factor
// taps of its k. V::StoreClasses writes Factor class vectors of kLanes q interleaved (Factor * kLanes doubles).
template <class V, int Factor, int Unroll>
__attribute__((always_inline)) inline void InterpolateBlock(unsigned char* out, int64_t q, const double* taps,
                                                            const int32_t* first, int32_t classTaps,
                                                            const double* x) noexcept {
  V acc[Factor][Unroll];
#pragma GCC unroll 8
  for (int r = 0; r < Factor; ++r)
#pragma GCC unroll 8
    for (int u = 0; u < Unroll; ++u) acc[r][u] = V::Zero();
  int32_t k = 0;
  if (classTaps > 0) {
    // k = 0 only for the classes with all their taps.
#pragma GCC unroll 8
    for (int u = 0; u < Unroll; ++u) {
      const V xv = V::Load(x + q + u * V::kLanes);
#pragma GCC unroll 8
      for (int r = 0; r < Factor; ++r)
        if (first[r] == 0) acc[r][u] = V::Add(acc[r][u], V::Mul(V::Set1(taps[r]), xv));
    }
    k = 1;
  }
  for (; k < classTaps; ++k) {
    V c[Factor];
#pragma GCC unroll 8
    for (int r = 0; r < Factor; ++r) c[r] = V::Set1(taps[k * Factor + r]);
#pragma GCC unroll 8
    for (int u = 0; u < Unroll; ++u) {
      const V xv = V::Load(x + q + k + u * V::kLanes);
#pragma GCC unroll 8
      for (int r = 0; r < Factor; ++r) acc[r][u] = V::Add(acc[r][u], V::Mul(c[r], xv));
    }
  }
#pragma GCC unroll 8
  for (int u = 0; u < Unroll; ++u) {
    V classes[Factor];
#pragma GCC unroll 8
    for (int r = 0; r < Factor; ++r) classes[r] = acc[r][u];
    if constexpr (Factor == 3)
      StoreClassesByLane<V, Factor>(out + (q + u * V::kLanes) * Factor * 8, classes);
    else
      V::template StoreClasses<Factor>(out + (q + u * V::kLanes) * Factor * 8, classes);
  }
}

template <class V, int Factor, int Unroll>
void InterpolateClassesOf(unsigned char* out, int64_t nq, const double* taps, const int32_t* first, int32_t classTaps,
                          const double* x) noexcept {
  int64_t q = 0;
  for (; q + Unroll * V::kLanes <= nq; q += Unroll * V::kLanes)
    InterpolateBlock<V, Factor, Unroll>(out, q, taps, first, classTaps, x);
  for (; q + V::kLanes <= nq; q += V::kLanes) InterpolateBlock<V, Factor, 1>(out, q, taps, first, classTaps, x);
  scalar::InterpolateClassesFrom(q, out, nq, Factor, taps, first, classTaps, x);
}

template <class V>
void InterpolateClasses(unsigned char* out, int64_t nq, int32_t factor, const double* taps, const int32_t* first,
                        int32_t classTaps, const double* x) noexcept {
  switch (factor) {
    case 1:
      return InterpolateClassesOf<V, 1, 4>(out, nq, taps, first, classTaps, x);
    case 2:
      return InterpolateClassesOf<V, 2, 4>(out, nq, taps, first, classTaps, x);
    case 3:
      return InterpolateClassesOf<V, 3, 2>(out, nq, taps, first, classTaps, x);
    default:
      return InterpolateClassesOf<V, 4, 2>(out, nq, taps, first, classTaps, x);
  }
}

}  // namespace wvk::kernels::lanes

#endif
