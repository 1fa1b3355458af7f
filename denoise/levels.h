// Multi-level decomposition into one packed coefficient array, and the reconstruction from it.
//
// With J = `levels` levels of a signal of n_0 samples, L = ExtensionLength of the analysis filters and
// p the phase (0 or 1), level j has n_j = ceil((n_{j-1} + L - p) / 2) approximation and detail values.
// Coefficient array (N = n_1 + ... + n_J + n_J values):
//   [approximation J | detail J | detail J-1 | ... | detail 1]
// Length table (J + 2 entries): [n_J, n_J, n_{J-1}, ..., n_1, n_0].
#ifndef WVK_DENOISE_LEVELS_H
#define WVK_DENOISE_LEVELS_H

#include <cstdint>

#include "core/samples.h"
#include "denoise/workspace.h"
#include "filters/filterbank.h"

namespace wvk {

// n_j of a level whose input has n samples (64-bit, so that no input overflows it).
int64_t LevelSize(int64_t n, int32_t L, int32_t phase) noexcept;

// N for `levels` levels of n samples (phase taken modulo 2); 0 for levels < 1 or n < 1.
int64_t CoefficientCount(int32_t n, int32_t levels, int32_t L, int32_t phase) noexcept;

// Decomposes signal (n0 samples) over `levels` levels with the analysis pair (first: low-pass, gives
// the approximation; second: high-pass, gives the detail) into out: its coefficients (N values) and its
// table (tableCount >= levels + 2 entries, of which the first levels + 2 are written). Level by level
// AnalyseOneLevel runs with the extension mode and the phase, without caller extensions. The work
// arrays come from work (DecompositionWork's sizes: the approximations of the odd levels, then those
// of the even ones, in the second array), and must not overlap the signal or the coefficients.
// Codes, in this order: 1 for n0 < 1; 18 for a filter length below 1; 16 for phase < 0; 12 for
// levels < 1; 1 for a table of fewer than levels + 2 entries; then per level 1 when the coefficients
// outgrow N, and the codes of AnalyseOneLevel (4 for a mode it cannot serve); -20001 without scratch.
// On failure the outputs are incomplete.
int32_t DecomposeLevels(const double* signal, int32_t n0, FilterPairView analysis, int32_t levels, int32_t mode,
                        int32_t phase, PackedLevelsOut out, DenoiseWorkspace& work) noexcept;

// DecomposeLevels of a signal at any alignment (signal.count samples), read through the first work
// array (signal.count values): copied into it whole, or for long signals in modes 0 to 2 a chunk at a
// time, with the same outputs.
int32_t DecomposeLevels(UnalignedSamples signal, FilterPairView analysis, int32_t levels, int32_t mode, int32_t phase,
                        PackedLevelsOut out, DenoiseWorkspace& work) noexcept;

// The work of DecomposeLevels (approximations of the odd levels below `levels` in first, of the even
// ones in second) and of ReconstructLevels (outputs of levels `levels`, levels-2, ... in first, of
// levels-1, levels-3, ... in second).
WorkSizes DecompositionWork(int32_t n0, int32_t L, int32_t levels, int32_t phase, int32_t N) noexcept;
WorkSizes ReconstructionWork(const int32_t* table, int32_t M, FilterPairView synthesis, int32_t phase) noexcept;

// Reconstructs from the coefficients described by their table (levels = M - 2) with the synthesis
// pair (first: low-pass, for the approximation; second: high-pass, for the details), from the coarsest
// level up, and writes the first out.count samples to out. The work arrays (ReconstructionWork's
// sizes) come from work and must overlap neither the coefficients nor out.
// Codes, in this order: 1 for N < 1 or M < 1; 18 for a filter length below 1; 16 for phase < 0; 1 when
// the table holds a negative entry or more values than N; then per level 1 for a level output of no
// samples and the codes of SynthesiseOneLevel; finally 1 when the reconstruction is shorter than
// out.count; -20001 without scratch. out is written only on success, except that a long output
// (4 * 16384 samples or more, no longer than the reconstruction, synthesis filters of at most 2049
// taps) is written a chunk at a time as the last level forms it, so that a failure for want of
// scratch there leaves it partly written.
int32_t ReconstructLevels(PackedLevels levels, FilterPairView synthesis, int32_t phase, UnalignedSink out,
                          DenoiseWorkspace& work) noexcept;

}  // namespace wvk

#endif
