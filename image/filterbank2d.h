// One-level separable analysis and synthesis of images into and from four sub-bands.
//
// Matrices are row-major float64 arrays: element (r, c) of an R x C matrix is at r*C + c. The first
// filter makes or takes the first band of every one-level step (low-pass by convention), the second
// filter the second band. Sub-band k holds:
//   1: first filter along the lines, first along the columns    (low, low)
//   2: first filter along the lines, second along the columns   (low, high)
//   3: second filter along the lines, first along the columns   (high, low)
//   4: second filter along the lines, second along the columns  (high, high)
// The line passes (AnalyseLines, SynthesiseLines) store their results transposed, so that the next pass
// reads lines again; the image routines stream through the image a line at a time (image/streaming2d.h)
// with the same results. None of the routines keeps state; each allocates its work arrays once and
// releases them on every path. Inputs and outputs must not overlap.
#ifndef WVK_IMAGE_FILTERBANK2D_H
#define WVK_IMAGE_FILTERBANK2D_H

#include <cstdint>

#include "filters/filterbank.h"
#include "filters/onelevel.h"
#include "image/imageview.h"

namespace wvk {

// Sub-band size of the analysis along one dimension of n samples: ceil((n + L - phase) / 2), L being
// the extension length of the filter pair. 64 bits, so that no input overflows it.
int64_t AnalysisBandLength(int32_t n, int32_t L, int32_t phase) noexcept;
// Full size of the synthesis along one dimension of bands of n samples: 2n - L + phase (may be
// negative or beyond int32; the caller checks).
int64_t SynthesisFullLength(int32_t n, int32_t L, int32_t phase) noexcept;

// Line-wise one-level analysis with transposed results. For each line i < n of matrix (n lines of w
// values), AnalyseOneLevel with the mode and phase (no caller extensions) gives bands.countA values of
// band A (first filter) and bands.countB values of band B (second filter); element j goes to
// bands.a[j*n + i] and bands.b[j*n + i], so band A is countA x n and band B is countB x n. n = 0 does
// nothing.
// Codes: 1 for a negative count; those of AnalyseOneLevel (1, 4, 16, 18, -20001); -20001 without
// scratch. On failure the bands are partly written.
int32_t AnalyseLines(ImageView matrix, FilterPairView pair, int32_t mode, int32_t phase, OneLevelBands bands) noexcept;

// Column-wise one-level synthesis with transposed results. first and second are k x m matrices; for
// each column i < m, SynthesiseOneLevel of column i of first (first filter) and column i of second
// (second filter) writes its 2k - L + phase mod 2 values as line i of out, at out + i*stride.
// Codes: 1 for k < 1, m < 0 or matrices of different sizes; those of SynthesiseOneLevel (1, 16,
// -20008, -20001); -20001 without scratch. On failure out is partly written.
int32_t SynthesiseLines(ImageView first, ImageView second, FilterPairView pair, int32_t phase, double* out,
                        int64_t stride) noexcept;

// Band sizes of the analysis of a rows x columns image, after the checks AnalyseImage makes before it
// reads the bands: 1 for rows or columns below 1; 18 for an empty filter; 15 for a phase other than 0
// or 1; 1 when the bands or the columns x rows work matrices cannot be held with int32 counts.
int32_t AnalysisBandSize(int32_t rows, int32_t columns, FilterPairView pair, int32_t phase, int32_t* bandRows,
                         int32_t* bandColumns) noexcept;

// One-level analysis of an R x C image. Every band must be R' x C' with R' = AnalysisBandLength(R),
// C' = AnalysisBandLength(C). The results of a line pass into two C' x R work matrices, then a column
// pass on each, transposed back into the bands; formed without the work matrices (streaming) unless
// the filters are so long against R that the work matrices take less memory.
// Codes, in this order: those of AnalysisBandSize (1, 18, 15, 1); 1 for a band of another size; then
// those of AnalyseOneLevel (4 for a mode outside 0, 1, 2, 3, 5, 6, mode 4 included unless L = 0; 1 for a
// linear or quadratic extension of too short lines); -20001 without scratch. On failure the bands are
// partly written.
int32_t AnalyseImage(ImageView image, FilterPairView pair, int32_t mode, int32_t phase, const SubBands& bands) noexcept;

// Size R'' x C'' of the full synthesis of R x C bands, R'' = 2R - L + phase, C'' = 2C - L + phase, after
// the checks SynthesiseImage makes before it reads the output block: 18 for an empty filter; 16 for a
// phase other than 0 or 1; 25 for R'' or C'' negative; 1 for sizes beyond int32; -20008 for R'' or C''
// equal to 0. R and C are at least 1.
int32_t SynthesisImageSize(int32_t rows, int32_t columns, FilterPairView pair, int32_t phase, int32_t* fullRows,
                           int32_t* fullColumns) noexcept;

// One-level synthesis of four R x C bands (all of the same size, R, C >= 1) into the top-left
// out.rows x out.columns block (stride out.columns) of the full R'' x C'' image (SynthesisImageSize).
// 0 < out.rows <= R'' and 0 < out.columns <= C''. The results of a column pass into two C x R'' work
// matrices, then a line pass for the first out.rows lines, formed without the work matrices.
// Codes, in this order: 25 for bands of different or empty sizes; those of SynthesisImageSize (18, 16,
// 25, 1, -20008); 1 for an output block outside the full image; -20001 without scratch.
int32_t SynthesiseImage(const SubBandViews& bands, FilterPairView pair, int32_t phase, ImageSpan out) noexcept;

}  // namespace wvk

#endif
