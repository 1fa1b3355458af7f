// One-level separable analysis and synthesis of images into and from four sub-bands.
//
// Matrices are row-major float64 arrays: element (r, c) of an R x C matrix is at r*C + c. The first
// filter makes or takes the first band of every one-level step (low-pass by convention), the second
// filter the second band. Sub-band k holds:
//   1: first filter along the lines, first along the columns    (L, L)
//   2: first filter along the lines, second along the columns   (L, H)
//   3: second filter along the lines, first along the columns   (H, L)
//   4: second filter along the lines, second along the columns  (H, H)
// Every one-dimensional step runs on a contiguous line: the passes store their results transposed, so
// that the next pass reads lines again. None of the routines keeps state; each allocates its work
// arrays once and releases them on every path. Inputs and outputs must not overlap.
#ifndef WVK_IMAGE_FILTERBANK2D_H
#define WVK_IMAGE_FILTERBANK2D_H

#include <cstdint>

namespace wvk {

// Sub-band size of the analysis along one dimension of n samples: ceil((n + F - phase) / 2), F being
// ExtensionLength of the two filter lengths. 64 bits, so that no input overflows it.
int64_t AnalysisBandLength(int32_t n, int32_t F, int32_t phase) noexcept;
// Full size of the synthesis along one dimension of bands of n samples: 2n - F + phase (may be
// negative or beyond int32; the caller checks).
int64_t SynthesisFullLength(int32_t n, int32_t F, int32_t phase) noexcept;

// Line-wise one-level analysis with transposed results. For each line i < n of matrix (n lines of w
// values), AnalyseOneLevel with the mode and phase (no caller extensions) gives a values of band A
// (first filter) and b values of band B (second filter); element j goes to bandA[j*n + i] and
// bandB[j*n + i], so bandA is a x n and bandB is b x n. n = 0 does nothing.
// Codes: 1 for a negative count; those of AnalyseOneLevel (1, 4, 16, 18, -20001); -20001 without
// scratch. On failure the bands are partly written.
int32_t AnalyseLines(const double* matrix, int32_t n, int32_t w, const double* f1, int32_t L1, const double* f2,
                     int32_t L2, int32_t mode, int32_t phase, double* bandA, int32_t a, double* bandB,
                     int32_t b) noexcept;

// Column-wise one-level synthesis with transposed results. first and second are k x m matrices; for
// each column i < m, SynthesiseOneLevel of column i of first (first filter) and column i of second
// (second filter) writes its 2k - F + phase mod 2 values as line i of out, at out + i*stride.
// Codes: 1 for k < 1 or m < 0; those of SynthesiseOneLevel (1, 16, -20008, -20001); -20001 without
// scratch. On failure out is partly written.
int32_t SynthesiseLines(const double* first, const double* second, int32_t k, int32_t m, const double* f1, int32_t L1,
                        const double* f2, int32_t L2, int32_t phase, double* out, int64_t stride) noexcept;

// One-level analysis of an R x C image. Every band must be R' x C' with R' = AnalysisBandLength(R),
// C' = AnalysisBandLength(C). Line pass into two C' x R work matrices, then a column pass on each,
// transposed back into the bands.
// Codes, in this order: 1 for R < 1 or C < 1; 18 for an empty filter; 15 for a phase other than 0 or
// 1; 1 for a band of another size or sizes beyond int32; then those of AnalyseOneLevel (4 for a mode
// outside 0, 1, 2, 3, 5, 6, mode 4 included unless F = 0; 1 for a linear or quadratic extension of too
// short lines); -20001 without scratch. On failure the bands are partly written.
int32_t AnalyseImage(const double* image, int32_t R, int32_t C, const double* f1, int32_t L1, const double* f2,
                     int32_t L2, int32_t mode, int32_t phase, double* band1, int32_t rows1, int32_t cols1,
                     double* band2, int32_t rows2, int32_t cols2, double* band3, int32_t rows3, int32_t cols3,
                     double* band4, int32_t rows4, int32_t cols4) noexcept;

// One-level synthesis of four R x C bands (all of the same size, R, C >= 1) into the top-left
// outRows x outCols block (stride outCols) of the full R'' x C'' image, R'' = 2R - F + phase,
// C'' = 2C - F + phase. 0 < outRows <= R'' and 0 < outCols <= C'' unless R'' or C'' is 0. Column pass
// into two C x R'' work matrices, then a line pass for the first outRows lines.
// Codes, in this order: 25 for bands of different or empty sizes; 18 for an empty filter; 16 for a
// phase other than 0 or 1; 25 for R'' or C'' negative; 1 for sizes beyond int32 or an output block
// outside the full image; -20008 for R'' or C'' equal to 0; -20001 without scratch.
int32_t SynthesiseImage(const double* band1, int32_t rows1, int32_t cols1, const double* band2, int32_t rows2,
                        int32_t cols2, const double* band3, int32_t rows3, int32_t cols3, const double* band4,
                        int32_t rows4, int32_t cols4, const double* f1, int32_t L1, const double* f2, int32_t L2,
                        int32_t phase, double* out, int32_t outRows, int32_t outCols) noexcept;

}  // namespace wvk

#endif
