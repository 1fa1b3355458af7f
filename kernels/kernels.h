// The library's vector kernels: one table of functions per instruction set, grouped by family.
//
// The best set the processor has is chosen once, on first use. Sets: scalar (always built), SSE2, AVX2
// and AVX-512F. No file is built for the build machine's own set: each vector file marks its functions
// for its set, and the table in use is chosen at run time.
// The scalar table is kernels/scalar.cpp; every vector table is kernels/vector_table.h's one template
// over that set's vector type (kernels/<set>.cpp). A kernel's loops live in its family's files:
// kernels/scalar_<family>.h (the scalar loops, which also finish the vector kernels' last outputs) and
// kernels/lanes_<family>.h (the same loops over a vector type).
//
// Every kernel works across independent outputs: lane k of a vector holds output k and receives the same
// operations, in the same order, as the scalar loop gives it (separate multiply and add, never fused),
// so every table gives the same bits. Sums start from +0.0 and add their products in tap order.
// Outputs must not overlap the inputs. Pointers need only the alignment of double.
#ifndef WVK_KERNELS_KERNELS_H
#define WVK_KERNELS_KERNELS_H

#include <cstdint>

namespace wvk::kernels {

// One band of a synthesis sum for SynthesizeOne: count taps and the row each multiplies.
struct BandRows {
  const double* taps = nullptr;
  const double* const* rows = nullptr;
  int32_t count = 0;
};

// One band of two classes that meet the same rows, for SynthesizeSharedRows and SynthesizeSharedClasses:
// the count rows and the taps of each class over them (taps0 for the first class, taps1 for the second).
struct SharedBandRows {
  const double* const* rows = nullptr;
  const double* taps0 = nullptr;
  const double* taps1 = nullptr;
  int32_t count = 0;
};

// One residue class of a two-band synthesis for SynthesizeClasses: the taps and rows of its two bands.
struct ClassRows {
  const double* tapsA = nullptr;
  const double* const* rowsA = nullptr;
  int32_t countA = 0;
  const double* tapsB = nullptr;
  const double* const* rowsB = nullptr;
  int32_t countB = 0;
};

// One window of the offset filter over several windows: its outputs, where its samples start, and the taps it sums
// (first .. first + count - 1 of the shared taps and offsets).
struct OffsetWindow {
  double* out = nullptr;
  const double* base = nullptr;
  int32_t first = 0;
  int32_t count = 0;
};

// The samples of one block of a decimation, any alignment, and those of the next block, which the kernel fetches
// into cache while it filters.
struct DecimationInput {
  const unsigned char* z = nullptr;
  int64_t count = 0;
  const unsigned char* next = nullptr;
  int64_t nextCount = 0;
};

// Filters over rows of samples (one row per tap) or at offsets into one array.
struct FilterKernels {
  // out[i] = 0 + taps[0] * rows[0][i] + taps[1] * rows[1][i] + ... + taps[count-1] * rows[count-1][i].
  void (*rows)(double* out, int64_t n, const double* taps, const double* const* rows, int32_t count) noexcept;
  // The same for two tap sets over the same rows (each row loaded once): outA with tapsA, outB with tapsB.
  void (*rowsPair)(double* outA, double* outB, int64_t n, const double* tapsA, const double* tapsB,
                   const double* const* rows, int32_t count) noexcept;
  // out[i] = 0 + taps[0] * base[offsets[0] + i] + ... + taps[count-1] * base[offsets[count-1] + i].
  void (*offsets)(double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
                  const double* base) noexcept;
  // A decimation by factor where the set has a form for it (false otherwise, nothing written; n = 0 only asks):
  // the 8 bytes at out + 8i (any alignment) receive 0 + taps[0] * z[factor*i] + ... + taps[count-1] *
  // z[factor*i + count-1] for i < n, z being in.z's in.count doubles (at least factor*(n-1) + count), while
  // in.next's in.nextCount doubles are fetched into cache. scratch holds 9 n + 8 count + 136 doubles.
  bool (*decimate)(unsigned char* out, int64_t n, int32_t factor, const double* taps, int32_t count, DecimationInput in,
                   double* scratch) noexcept;
  // For each of nWindows windows w, n outputs with w's own taps, in increasing t from +0:
  //   w.out[i] = 0 + sum_{t = w.first .. w.first + w.count - 1} taps[t] * w.base[offsets[t] + i],
  // the bits offsets gives each window alone; the windows' sums run side by side where their taps meet.
  void (*offsetWindows)(const OffsetWindow* windows, int32_t nWindows, int64_t n, const double* taps,
                        const int64_t* offsets) noexcept;
  // The residue classes of an interpolation by factor (1 <= factor <= 4) over nq neighbouring positions, sharing
  // each sample load between the classes, written interleaved to out (any alignment, factor * nq doubles):
  //   output q*factor + r = 0 + sum_{k = first[r] .. classTaps-1} taps[k*factor + r] * x[q + k],  in increasing k,
  // first[r] being 0 or 1 (a class with one tap fewer skips k = 0).
  void (*interpolateClasses)(unsigned char* out, int64_t nq, int32_t factor, const double* taps, const int32_t* first,
                             int32_t classTaps, const double* x) noexcept;
};

// Copies between host data (any alignment) and the library's arrays.
struct CopyKernels {
  // dst[i] = the double at src + 8i, src at any alignment. (The C library's copy is slow on some
  // processors when source and destination are differently aligned, as a host's packed data is.)
  void (*in)(double* dst, const unsigned char* src, int64_t n) noexcept;
  // The reverse: src[i] to the 8 bytes at dst + 8i, dst at any alignment.
  void (*out)(unsigned char* dst, const double* src, int64_t n) noexcept;
  // lines whole 64-byte lines from src (any alignment) to dst (aligned to 64 bytes), with stores that
  // bypass the caches where the vector set has them, then, when fence is set, a fence that orders them
  // before what follows (one after the last lines of a run: a fence waits for the stores to drain).
  // Outputs formed a chunk at a time thus go to a host block in whole lines, none written in parts.
  void (*streamLines)(unsigned char* dst, const unsigned char* src, int64_t lines, bool fence) noexcept;
  // The n doubles at src (any alignment) as samples at .. at + n - 1 of a stretch kept as its factor phases:
  // sample k goes to phases[(k mod factor) * stride + k / factor]. Vector moves for factor = 2 and 4.
  void (*splitPhases)(const unsigned char* src, int64_t n, int32_t factor, int64_t at, double* phases,
                      int64_t stride) noexcept;
  // even[k] = src[2k] and odd[k] = src[2k + 1] for the pairs of src's n values; an odd n's last value
  // goes to even.
  void (*deinterleave)(const double* src, int64_t n, double* even, double* odd) noexcept;
  // Rows into columns, scaled: out[i * stride + r] = gains[r] * rows[r][i] for r < count (at most 8)
  // and i < n (a matrix's columns from its rows; stride at least count).
  void (*scaledColumns)(double* out, int64_t stride, const double* const* rows, const double* gains, int32_t count,
                        int64_t n) noexcept;
};

// Two-band synthesis: each output the sum of its class's low-band sum and high-band sum.
struct SynthesisKernels {
  // out[i] = (0 + sum_t a.taps[t] * a.rows[t][i]) + (0 + sum_t b.taps[t] * b.rows[t][i]), each sum in tap
  // order.
  void (*one)(double* out, int64_t n, BandRows a, BandRows b) noexcept;
  // Both residue classes at once: for i < n and r = 0, 1, out[2i + r] = one's value of class c[r] at i,
  // stored interleaved from registers; the same 2n values also go to copy when it is not null.
  void (*classes)(double* out, double* copy, int64_t n, const ClassRows* c) noexcept;
  // Two of one's sums over the same rows, each row value loaded once for both:
  //   out0[i] = (0 + sum_t a.taps0[t] * a.rows[t][i]) + (0 + sum_t b.taps0[t] * b.rows[t][i]),
  //   out1[i] the same with a.taps1 and b.taps1.
  void (*sharedRows)(double* out0, double* out1, int64_t n, SharedBandRows a, SharedBandRows b) noexcept;
  // sharedRows' two sums as the two classes of one output, stored interleaved: out[2i] = out0's value
  // at i, out[2i + 1] = out1's; the same 2n values also go to copy when it is not null.
  void (*sharedClasses)(double* out, double* copy, int64_t n, SharedBandRows a, SharedBandRows b) noexcept;
};

// A split complex array, read only.
struct SplitSpectrum {
  const double* re = nullptr;
  const double* im = nullptr;
};

// The FFT's stages (kernels/fft.h holds the plans that call them).
struct FftKernels {
  // In-place complex transforms of L = 2^p values (L >= 2) held as split arrays re and im, with the
  // twiddle table of kernels/fft.h (w = (wr[m + j], wi[m + j]) for pair j of the stage of half-span m).
  // forward: the radix-2 decimation-in-frequency stages m = L/2, L/4, ..., 1, each pair a, c becoming
  // a + c and (a - c) * w; the result in bit-reversed order. inverse: from bit-reversed order, the
  // decimation-in-time stages m = 1, 2, ..., L/2 with t = c * conj(w), a and c becoming a + t and
  // a - t; unscaled. The stages of half-spans 1, 2 and 4, whose twiddles are 1, -i and (+-1 - i) /
  // sqrt 2, take shorter forms without the products by 1 and 0. Every value takes the same operations
  // on every set (kernels/scalar_fft.h holds them); stages may be fused and vectors transposed, which
  // changes no value.
  void (*forward)(double* re, double* im, int64_t L, const double* wr, const double* wi) noexcept;
  void (*inverse)(double* re, double* im, int64_t L, const double* wr, const double* wi) noexcept;
  // (zr[i], zi[i]) = (ar*br - ai*bi, ar*bi + ai*br) for i < n; z may be a (in place).
  void (*multiply)(double* zr, double* zi, const double* ar, const double* ai, const double* br, const double* bi,
                   int64_t n) noexcept;
  // multiply of a and b into re, im (a may be re, im), then inverse: the same values, in fewer passes.
  void (*productInverse)(double* re, double* im, SplitSpectrum a, SplitSpectrum b, int64_t L, const double* wr,
                         const double* wi) noexcept;
  // The radix-3 and radix-5 steps of a 3 * span or 5 * span value transform over its parts of span
  // values (kernels/scalar_fft.h, RadixThree and RadixFive).
  void (*radix3)(double* re, double* im, int64_t span, const double* tw, int64_t stride, bool inverse) noexcept;
  void (*radix5)(double* re, double* im, int64_t span, const double* tw, int64_t stride, bool inverse) noexcept;
};

// Denoising: the threshold rules' arithmetic.
struct ShrinkKernels {
  // out[i] = y * y with y = x[i] / sigma (the quotient formed once, as divided).
  void (*scaledSquares)(double* out, int64_t n, const double* x, double sigma) noexcept;
  // risk[i] = ((count - 2 v) + ((count - v) * squares[i] + sums[i])) / count with v = first + i, first
  // and count whole numbers (so v, 2 v and the differences are exact): the risks of soft thresholding
  // at sorted squares whose running sums are sums.
  void (*sureRisks)(double* risk, int64_t n, const double* squares, const double* sums, double first,
                    double count) noexcept;
  // Thresholding (out may be x): soft (soft != 0) a = |v| - t, a = 0 where a <= 0 (a NaN kept), the
  // sign of v put back (-a where v < 0), and +0 where v == 0; hard: +0 where |v| <= t, else v.
  void (*shrink)(double* out, int64_t n, const double* x, double t, int32_t soft) noexcept;
  // The largest |x[i]|, NaNs skipped (+0 when there is none): the same in any order.
  double (*largestMagnitude)(const double* x, int64_t n) noexcept;
};

// The packets' entropies and the logarithm they are built on.
struct EntropyKernels {
  // 0 + the terms of s = v[i] * v[i] added in index order, skipping s = 0: s * ln s when weighted, ln s
  // otherwise, each logarithm with std::log's bits (the entropies' sums, in one pass).
  double (*sumLogTerms)(const double* v, int64_t n, int32_t weighted) noexcept;
  // The natural logarithm: out[i] has the bits of std::log(x[i]) for every x (kernels/lanes_entropy.h);
  // the sums' logarithm alone, whose bits the tests pin down.
  void (*logs)(double* out, const double* x, int64_t n) noexcept;
};

struct Kernels {
  FilterKernels filter;
  CopyKernels copy;
  SynthesisKernels synthesis;
  FftKernels fft;
  ShrinkKernels shrink;
  EntropyKernels entropy;
};

enum class Isa { kScalar, kSse2, kAvx2, kAvx512 };
// Every set, narrowest first (for tests that run a routine on each set the processor has).
inline constexpr Isa kEveryIsa[] = {Isa::kScalar, Isa::kSse2, Isa::kAvx2, Isa::kAvx512};

// The kernels in use: the widest set the processor has, unless a test forced another.
const Kernels& Active() noexcept;
// The table of one set, or null when this build or this processor lacks it.
const Kernels* KernelsFor(Isa isa) noexcept;

// ---- Filter ----
inline void FilterRows(double* out, int64_t n, const double* taps, const double* const* rows, int32_t count) noexcept {
  Active().filter.rows(out, n, taps, rows, count);
}
inline void FilterRowsPair(double* outA, double* outB, int64_t n, const double* tapsA, const double* tapsB,
                           const double* const* rows, int32_t count) noexcept {
  Active().filter.rowsPair(outA, outB, n, tapsA, tapsB, rows, count);
}
inline void FilterOffsets(double* out, int64_t n, const double* taps, const int64_t* offsets, int32_t count,
                          const double* base) noexcept {
  Active().filter.offsets(out, n, taps, offsets, count, base);
}
inline bool Decimate(unsigned char* out, int64_t n, int32_t factor, const double* taps, int32_t count,
                     DecimationInput in, double* scratch) noexcept {
  return Active().filter.decimate(out, n, factor, taps, count, in, scratch);
}
inline void FilterOffsetWindows(const OffsetWindow* windows, int32_t nWindows, int64_t n, const double* taps,
                                const int64_t* offsets) noexcept {
  Active().filter.offsetWindows(windows, nWindows, n, taps, offsets);
}
inline void InterpolateClasses(unsigned char* out, int64_t nq, int32_t factor, const double* taps, const int32_t* first,
                               int32_t classTaps, const double* x) noexcept {
  Active().filter.interpolateClasses(out, nq, factor, taps, first, classTaps, x);
}

inline double LargestMagnitude(const double* x, int64_t n) noexcept { return Active().shrink.largestMagnitude(x, n); }

// ---- Copy ----
inline void CopyIn(double* dst, const unsigned char* src, int64_t n) noexcept { Active().copy.in(dst, src, n); }
inline void CopyOut(unsigned char* dst, const double* src, int64_t n) noexcept { Active().copy.out(dst, src, n); }
inline void StreamLines(unsigned char* dst, const unsigned char* src, int64_t lines, bool fence) noexcept {
  Active().copy.streamLines(dst, src, lines, fence);
}
inline void SplitPhases(const unsigned char* src, int64_t n, int32_t factor, int64_t at, double* phases,
                        int64_t stride) noexcept {
  Active().copy.splitPhases(src, n, factor, at, phases, stride);
}
inline void Deinterleave(const double* src, int64_t n, double* even, double* odd) noexcept {
  Active().copy.deinterleave(src, n, even, odd);
}
inline void ScaledColumns(double* out, int64_t stride, const double* const* rows, const double* gains, int32_t count,
                          int64_t n) noexcept {
  Active().copy.scaledColumns(out, stride, rows, gains, count, n);
}

// ---- Synthesis ----
inline void SynthesizeOne(double* out, int64_t n, BandRows a, BandRows b) noexcept {
  Active().synthesis.one(out, n, a, b);
}
inline void SynthesizeClasses(double* out, double* copy, int64_t n, const ClassRows* c) noexcept {
  Active().synthesis.classes(out, copy, n, c);
}
inline void SynthesizeSharedRows(double* out0, double* out1, int64_t n, SharedBandRows a, SharedBandRows b) noexcept {
  Active().synthesis.sharedRows(out0, out1, n, a, b);
}
inline void SynthesizeSharedClasses(double* out, double* copy, int64_t n, SharedBandRows a, SharedBandRows b) noexcept {
  Active().synthesis.sharedClasses(out, copy, n, a, b);
}

// ---- Shrink ----
inline void ScaledSquares(double* out, int64_t n, const double* x, double sigma) noexcept {
  Active().shrink.scaledSquares(out, n, x, sigma);
}
inline void SureRisks(double* risk, int64_t n, const double* squares, const double* sums, double first,
                      double count) noexcept {
  Active().shrink.sureRisks(risk, n, squares, sums, first, count);
}
inline void Shrink(double* out, int64_t n, const double* x, double t, int32_t soft) noexcept {
  Active().shrink.shrink(out, n, x, t, soft);
}

// ---- Entropy ----
inline double SumLogTerms(const double* v, int64_t n, int32_t weighted) noexcept {
  return Active().entropy.sumLogTerms(v, n, weighted);
}

namespace testing {
// Uses the kernels of one set from now on; false (and no change) when the set is not available.
bool ForceIsa(Isa isa) noexcept;
// Returns to the choice made from the processor's features.
void ResetIsa() noexcept;
}  // namespace testing

// The tables, for the dispatch.
namespace detail {
extern const Kernels kScalar;
const Kernels* Sse2Kernels() noexcept;    // null where not built
const Kernels* Avx2Kernels() noexcept;    // null where not built
const Kernels* Avx512Kernels() noexcept;  // null where not built
}  // namespace detail

}  // namespace wvk::kernels

#endif
