// The library's vector kernels: one table of functions per instruction set (scalar, always built; SSE2;
// AVX2), the best one the processor has chosen once on first use. No file is built for the build
// machine's own instruction set: the SSE2 and AVX2 files mark their functions for their set.
//
// Every kernel works across independent outputs: lane k of a vector holds output k and receives the same
// operations, in the same order, as the scalar loop gives it (separate multiply and add, never fused),
// so every table gives the same bits. Sums start from +0.0 and add their products in tap order.
// Outputs must not overlap the inputs. Pointers need only the alignment of double.
#ifndef WVK_NUMERIC_SIMD_H
#define WVK_NUMERIC_SIMD_H

#include <cstdint>

namespace wvk::simd {

struct Kernels {
  // out[i] = 0 + taps[0] * rows[0][i] + taps[1] * rows[1][i] + ... + taps[count-1] * rows[count-1][i].
  void (*dotRows)(double* out, int64_t n, const double* taps, const double* const* rows, int32_t count) noexcept;
  // The same for two tap sets over the same rows (each row loaded once): outA with tapsA, outB with tapsB.
  void (*dotRows2)(double* outA, double* outB, int64_t n, const double* tapsA, const double* tapsB,
                   const double* const* rows, int32_t count) noexcept;
  // out[i] = (0 + sum_t tapsA[t] * rowsA[t][i]) + (0 + sum_t tapsB[t] * rowsB[t][i]), each sum in tap order.
  void (*sumDotRows2)(double* out, int64_t n, const double* tapsA, const double* const* rowsA, int32_t countA,
                      const double* tapsB, const double* const* rowsB, int32_t countB) noexcept;
  // out[i] = 0 + taps[0] * base[offsets[0] + i] + ... + taps[count-1] * base[offsets[count-1] + i].
  void (*dotOffsets)(double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
                     const double* base) noexcept;
  // even[k] = src[2k] and odd[k] = src[2k + 1] for the pairs of src's n values; an odd n's last value
  // goes to even.
  void (*deinterleave)(const double* src, int64_t n, double* even, double* odd) noexcept;
  // out[2k] = even[k], out[2k + 1] = odd[k] for the n outputs (odd n: the last from even).
  void (*interleave)(double* out, int64_t n, const double* even, const double* odd) noexcept;
  // dst[i] = src[i] for i < n, with stores that bypass the caches where the vector set has them: for
  // outputs too large to stay in cache, which then cost no reads of the lines they fill.
  void (*streamCopy)(double* dst, const double* src, int64_t n) noexcept;
  // dst[i] = the double at src + 8i, src at any alignment. (The C library's copy is slow on some
  // processors when source and destination are differently aligned, as a host's packed data is.)
  void (*copyIn)(double* dst, const unsigned char* src, int64_t n) noexcept;
  // The n doubles at src (any alignment) as samples at .. at + n - 1 of a stretch kept as its f phases:
  // sample k goes to phases[(k mod f) * stride + k / f]. Vector moves for f = 2 and 4.
  void (*splitPhases)(const unsigned char* src, int64_t n, int32_t f, int64_t at, double* phases,
                      int64_t stride) noexcept;
  // The reverse: src[i] to the 8 bytes at dst + 8i, dst at any alignment.
  void (*copyOut)(unsigned char* dst, const double* src, int64_t n) noexcept;
  // The residue classes of an interpolation by f (1 <= f <= 4) over nq neighbouring positions, sharing
  // each sample load between the classes, written interleaved to out (any alignment, f * nq doubles):
  //   output q*f + r = 0 + sum_{k = first[r] .. K-1} taps[k*f + r] * x[q + k],  in increasing k,
  // first[r] being 0 or 1 (a class with one tap fewer skips k = 0).
  void (*interpolateClasses)(unsigned char* out, int64_t nq, int32_t f, const double* taps, const int32_t* first,
                             int32_t K, const double* x) noexcept;

  // The natural logarithm: out[i] has the bits of std::log(x[i]) for every x (numeric/simd_log.h).
  void (*logs)(double* out, const double* x, int64_t n) noexcept;
  // 0 + the terms of s = v[i] * v[i] added in index order, skipping s = 0: s * ln s when weighted, ln s
  // otherwise, each logarithm with std::log's bits (the entropies' sums, in one pass).
  double (*sumLogTerms)(const double* v, int64_t n, int32_t weighted) noexcept;
};

enum class Isa { kScalar, kSse2, kAvx2 };

// The kernels in use: the widest set the processor has, unless a test forced another.
const Kernels& Active() noexcept;
// The table of one set, or null when this build or this processor lacks it.
const Kernels* KernelsFor(Isa isa) noexcept;

inline void DotRows(double* out, int64_t n, const double* taps, const double* const* rows, int32_t count) noexcept {
  Active().dotRows(out, n, taps, rows, count);
}
inline void DotRows2(double* outA, double* outB, int64_t n, const double* tapsA, const double* tapsB,
                     const double* const* rows, int32_t count) noexcept {
  Active().dotRows2(outA, outB, n, tapsA, tapsB, rows, count);
}
inline void SumDotRows2(double* out, int64_t n, const double* tapsA, const double* const* rowsA, int32_t countA,
                        const double* tapsB, const double* const* rowsB, int32_t countB) noexcept {
  Active().sumDotRows2(out, n, tapsA, rowsA, countA, tapsB, rowsB, countB);
}
inline void DotOffsets(double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
                       const double* base) noexcept {
  Active().dotOffsets(out, n, taps, offsets, count, base);
}

inline void Deinterleave(const double* src, int64_t n, double* even, double* odd) noexcept {
  Active().deinterleave(src, n, even, odd);
}
inline void Interleave(double* out, int64_t n, const double* even, const double* odd) noexcept {
  Active().interleave(out, n, even, odd);
}

inline void InterpolateClasses(unsigned char* out, int64_t nq, int32_t f, const double* taps, const int32_t* first,
                               int32_t K, const double* x) noexcept {
  Active().interpolateClasses(out, nq, f, taps, first, K, x);
}
inline void CopyIn(double* dst, const unsigned char* src, int64_t n) noexcept { Active().copyIn(dst, src, n); }
inline void SplitPhases(const unsigned char* src, int64_t n, int32_t f, int64_t at, double* phases,
                        int64_t stride) noexcept {
  Active().splitPhases(src, n, f, at, phases, stride);
}
inline void CopyOut(unsigned char* dst, const double* src, int64_t n) noexcept { Active().copyOut(dst, src, n); }
inline void StreamCopy(double* dst, const double* src, int64_t n) noexcept { Active().streamCopy(dst, src, n); }

inline void Logs(double* out, const double* x, int64_t n) noexcept { Active().logs(out, x, n); }
inline double SumLogTerms(const double* v, int64_t n, int32_t weighted) noexcept {
  return Active().sumLogTerms(v, n, weighted);
}

namespace testing {
// Uses the kernels of one set from now on; false (and no change) when the set is not available.
bool ForceIsa(Isa isa) noexcept;
// Returns to the choice made from the processor's features.
void ResetIsa() noexcept;
}  // namespace testing

// The tables, for the dispatch; the vector files finish their last outputs with the scalar kernels.
namespace detail {
extern const Kernels kScalar;
const Kernels* Sse2Kernels() noexcept;  // null where not built
const Kernels* Avx2Kernels() noexcept;  // null where not built
}  // namespace detail

}  // namespace wvk::simd

#endif
