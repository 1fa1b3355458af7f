// Multi-level decomposition into a packed coefficient array and the reconstruction from it (levels.h).
#include "denoise/levels.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "core/codes.h"
#include "core/scratch.h"
#include "filters/extension.h"
#include "filters/onelevel.h"
#include "kernels/kernels.h"

namespace wvk {

int64_t LevelSize(int64_t n, int32_t L, int32_t phase) noexcept {
  const int64_t v = n + L - phase;  // at least 0 for n >= 1, phase 0 or 1
  return v <= 0 ? 0 : (v + 1) / 2;
}

int64_t CoefficientCount(int32_t n, int32_t levels, int32_t L, int32_t phase) noexcept {
  if (n < 1 || levels < 1) return 0;
  phase %= 2;
  int64_t size = n, total = 0;
  for (int32_t j = 1; j <= levels; ++j) {
    size = LevelSize(size, L, phase);
    total += size;
    if (total > INT64_MAX / 4) return INT64_MAX / 4;  // far beyond any array; saturates
  }
  return total + size;
}

WorkSizes DecompositionWork(int32_t n0, int32_t L, int32_t levels, int32_t phase, int32_t N) noexcept {
  // The approximations between the levels alternate between two work arrays, each as long as the
  // longest it takes (sizes can grow when the filters are longer than the signal). The last
  // approximation is written straight into its place in the coefficient array.
  WorkSizes room;
  int64_t size = n0, total = 0;
  for (int32_t j = 1; j < levels; ++j) {
    size = LevelSize(size, L, phase % 2);
    total += size;
    if (total > N) break;
    int64_t& r = j % 2 ? room.first : room.second;
    r = std::max(r, size);
  }
  return room;
}

namespace {

// The first level of a signal kept at any alignment, read a chunk at a time into an aligned buffer
// with the chunk's neighbours on each side, so that the signal is never copied whole: each chunk is
// analysed with those neighbours as the caller's extensions (the signal's own extensions at its ends),
// which gives every output the samples, and so the sum, that the analysis of the whole signal gives
// it. Used for the modes whose extensions depend only on the L samples at each end (zero, symmetric,
// periodic; they need no scratch of their own) and signals long beside L.
constexpr int64_t kChunkSamples = 16384;

bool AnalysedInChunks(int32_t n, int32_t L, int32_t mode) noexcept {
  return (mode == kExtendZero || mode == kExtendSymmetric || mode == kExtendPeriodic) && n >= 4 * kChunkSamples &&
         int64_t{L} <= kChunkSamples / 8;
}

// The chunks' buffer holds the signal's ends (2L values), its extensions (2L), then a chunk between
// its neighbours (kChunkSamples + 2L): less than the signal's length whenever the chunks serve.

int32_t AnalyseInChunks(UnalignedSamples x, FilterPairView pair, int32_t mode, int32_t phase, OneLevelBands out,
                        double* buffer) noexcept {
  const int64_t n = x.count;
  // Samples first .. first + count - 1 to dst with the vector copy (the C library's is slow between
  // differently aligned blocks).
  const auto copy = [&x](double* dst, int64_t first, int64_t count) noexcept {
    if (count > 0) kernels::CopyIn(dst, x.bytes + 8 * first, count);
  };
  const int32_t L = ExtensionLength(pair);
  // The signal's extensions, from a stand-in made of its first and last L samples: for these modes
  // the extensions of the two are the same.
  double* const ends = buffer;
  double* const left = buffer + 2 * L;
  double* const right = buffer + 3 * L;
  copy(ends, 0, L);
  copy(ends + L, n - L, L);
  if (L > 0)
    if (const int32_t code = ExtendBoundaries(ends, 2 * L, mode, L, left, right)) return code;
  // Each chunk with its neighbours after the extensions: [L before | chunk | L after].
  double* const z = buffer + 4 * L;
  for (int64_t s0 = 0; s0 < n; s0 += kChunkSamples) {
    const int64_t c = std::min(kChunkSamples, n - s0);
    const bool last = s0 + c == n;
    // Outputs s0/2 .. : half the chunk, or for the last chunk every remaining one.
    const int64_t i0 = s0 / 2;
    const int64_t count = last ? std::max<int64_t>(out.countA, out.countB) - i0 : c / 2;
    double* const chunkLeft = z;
    double* const samples = z + L;
    double* const chunkRight = z + L + c;
    if (s0 == 0)
      std::copy(left, left + L, chunkLeft);
    else
      copy(chunkLeft, s0 - L, L);
    copy(samples, s0, c);
    if (last) {
      std::copy(right, right + L, chunkRight);
    } else {
      const int64_t inside = std::min<int64_t>(L, n - (s0 + c));
      copy(chunkRight, s0 + c, inside);
      if (inside < L) std::copy(right, right + (L - inside), chunkRight + inside);
    }
    const int32_t na = static_cast<int32_t>(std::clamp<int64_t>(out.countA - i0, 0, count));
    const int32_t nb = static_cast<int32_t>(std::clamp<int64_t>(out.countB - i0, 0, count));
    if (const int32_t code = AnalyseOneLevel(samples, static_cast<int32_t>(c), pair, kExtendCaller, phase,
                                             {out.a + i0, na, out.b + i0, nb}, {chunkLeft, chunkRight}))
      return code;
  }
  return kOk;
}

// The decomposition of signal (aligned) or, when signal is null, of input, read into the first work
// array (n0 values) whole or in chunks.
int32_t Decompose(const double* signal, UnalignedSamples input, FilterPairView analysis, int32_t levels, int32_t mode,
                  int32_t phase, PackedLevelsOut out, DenoiseWorkspace& workspace) noexcept {
  const int32_t n0 = input.count;
  if (n0 < 1) return kEmptyInput;
  if (analysis.first.length < 1 || analysis.second.length < 1) return kEmptyFilter;
  if (phase < 0) return kPhase;
  if (levels < 1) return kNegativeLevels;
  if (int64_t{out.tableCount} < int64_t{levels} + 2) return kEmptyInput;
  phase %= 2;
  const int32_t L = ExtensionLength(analysis);
  const int32_t N = out.N;
  int32_t* const table = out.table;

  // Odd levels' approximations in the second array's front, even levels' behind them.
  const WorkSizes room = DecompositionWork(n0, L, levels, phase, N);
  if (!workspace.Reserve({signal == nullptr ? n0 : 0, room.first + room.second})) return kNoMemory;
  double* const work[2] = {workspace.second() + room.first, workspace.second()};
  double* const first = workspace.first();

  table[levels + 1] = n0;
  // A signal at any alignment is analysed in chunks, or copied whole into first.
  const bool chunked = signal == nullptr && AnalysedInChunks(n0, L, mode);
  const double* current = signal;
  if (signal == nullptr && !chunked) {
    kernels::CopyIn(first, input.bytes, n0);
    current = first;
  }
  int32_t count = n0;
  int64_t total = 0;
  for (int32_t j = 1; j <= levels; ++j) {
    const int64_t size = LevelSize(count, L, phase);
    total += size;
    if (total > N) return kEmptyInput;
    const auto nj = static_cast<int32_t>(size);
    table[levels + 1 - j] = nj;
    // The detail of level j lies just in front of the detail of level j - 1; detail 1 ends the array.
    double* detail = out.coefficients + (N - total);
    double* approximation;
    if (j == levels) {
      if (total + size > N) return kEmptyInput;
      approximation = detail - nj;
    } else {
      approximation = work[j % 2];
    }
    const OneLevelBands bands{approximation, nj, detail, nj};
    if (const int32_t code = j == 1 && chunked ? AnalyseInChunks(input, analysis, mode, phase, bands, first)
                                               : AnalyseOneLevel(current, count, analysis, mode, phase, bands))
      return code;
    current = approximation;
    count = nj;
  }
  table[0] = count;
  return kOk;
}

}  // namespace

int32_t DecomposeLevels(const double* signal, int32_t n0, FilterPairView analysis, int32_t levels, int32_t mode,
                        int32_t phase, PackedLevelsOut out, DenoiseWorkspace& work) noexcept {
  return Decompose(signal, {nullptr, n0}, analysis, levels, mode, phase, out, work);
}

int32_t DecomposeLevels(UnalignedSamples signal, FilterPairView analysis, int32_t levels, int32_t mode, int32_t phase,
                        PackedLevelsOut out, DenoiseWorkspace& work) noexcept {
  return Decompose(nullptr, signal, analysis, levels, mode, phase, out, work);
}

WorkSizes ReconstructionWork(const int32_t* table, int32_t M, FilterPairView synthesis, int32_t phase) noexcept {
  // Two work arrays take the levels' outputs in turn, the last level's in the first; each is as long as
  // the longest output it takes (a longer one than the synthesis can form is refused by it before it
  // writes), so the second is about half as long as the first.
  WorkSizes room;
  const int32_t J = M - 2;
  if (M < 1 || table[0] < 0) return room;
  const int64_t d = ((phase % 2) + 2) % 2;
  const int64_t Ls = ExtensionLength(synthesis);
  int64_t c = table[0];
  for (int32_t i = 1; i <= J; ++i) {
    const int64_t e = std::min(2 * c - Ls + d, 2 * int64_t{table[i]} - Ls + d);
    if (e <= 0 || e > INT32_MAX || table[i] < 0) break;
    int64_t& r = (J - i) % 2 == 0 ? room.first : room.second;
    r = std::max(r, e);
    c = e;
  }
  return room;
}

namespace {

// The last level of a long reconstruction a chunk of outputs at a time, each chunk synthesised from
// the stretch of the bands that its outputs and a few more read, into a buffer that stays in cache,
// then copied out: so the outputs past out.count are never formed and the level's output never
// passes through a buffer of its whole length. An output reads the same band values, and so forms
// the same sums, whether the synthesis runs over the whole bands or a stretch that holds every value
// it reads (for the outputs near the stretch's ends that is not so, and those are not kept).
constexpr int64_t kOutputsPerChunk = 16384;

bool SynthesisedInChunks(int64_t count, int64_t e) noexcept { return count >= 4 * kOutputsPerChunk && count <= e; }

int32_t SynthesiseInChunks(const double* a, int32_t countA, const double* b, int32_t countB, FilterPairView pair,
                           int32_t phase, UnalignedSink out, double* buffer) noexcept {
  const int64_t L = ExtensionLength(pair);
  // Output i reads a[j] and b[j] for ceil((i - d) / 2) <= j <= floor((L + i - d) / 2), d = phase mod 2.
  for (int64_t o0 = 0; o0 < out.count; o0 += kOutputsPerChunk) {
    const int64_t o1 = std::min<int64_t>(out.count, o0 + kOutputsPerChunk);
    const int64_t q0 = std::max<int64_t>(0, o0 / 2 - 2);
    const int64_t q1 = (L + o1 - 1) / 2 + 2;
    const auto nA = static_cast<int32_t>(std::min<int64_t>(q1, countA) - q0);
    const auto nB = static_cast<int32_t>(std::min<int64_t>(q1, countB) - q0);
    // The stretch's output k is output k + 2 q0.
    if (const int32_t code = SynthesiseOneLevel(a + q0, nA, b + q0, nB, pair, phase, buffer)) return code;
    kernels::CopyOut(out.bytes + 8 * o0, buffer + (o0 - 2 * q0), o1 - o0);
  }
  return kOk;
}

}  // namespace

int32_t ReconstructLevels(PackedLevels levels, FilterPairView synthesis, int32_t phase, UnalignedSink out,
                          DenoiseWorkspace& workspace) noexcept {
  const auto [coefficients, N, table, M] = levels;
  if (N < 1 || M < 1) return kEmptyInput;
  if (synthesis.first.length < 1 || synthesis.second.length < 1) return kEmptyFilter;
  if (phase < 0) return kPhase;
  const int32_t J = M - 2;
  // The table must describe values that the array holds.
  int64_t held = 0;
  for (int32_t i = 0; i <= std::max(J, 0); ++i) {
    if (table[i] < 0) return kEmptyInput;
    held += table[i];
  }
  if (held > N) return kEmptyInput;

  const int64_t d = phase % 2;
  const int64_t Ls = ExtensionLength(synthesis);
  if (!workspace.Reserve(ReconstructionWork(table, M, synthesis, phase))) return kNoMemory;
  double* const work[2] = {workspace.first(), workspace.second()};

  // The approximation is read where it lies.
  const double* current = coefficients;
  int64_t c = table[0];
  int64_t at = table[0];
  for (int32_t i = 1; i <= J; ++i) {
    const int32_t f = table[i];
    const int64_t e = std::min(2 * c - Ls + d, 2 * int64_t{f} - Ls + d);
    if (e <= 0) return kEmptyInput;
    if (i == J && SynthesisedInChunks(out.count, e))
      return SynthesiseInChunks(current, static_cast<int32_t>(c), coefficients + at, f, synthesis, phase, out, work[0]);
    double* next = work[(J - i) % 2];
    if (const int32_t code =
            SynthesiseOneLevel(current, static_cast<int32_t>(c), coefficients + at, f, synthesis, phase, next))
      return code;
    current = next;
    c = e;
    at += f;
  }
  if (out.count > c) return kEmptyInput;
  kernels::CopyOut(out.bytes, current, out.count);
  return kOk;
}

}  // namespace wvk
