// One-level image analysis and synthesis that stream through the image a line at a time: no full-size
// work matrix, no transpose, a fixed number of scratch arrays per call.
//
// Analysis filters each image line with both filters at once into a small ring of low and high lines;
// each band line is then formed from the ring across all columns at once, the boundary lines extended
// at the top and bottom as each column's extension would be. Synthesis forms each output line's low
// and high intermediate lines from the bands across all columns, then synthesises the line.
// Every output is the sum the line-by-line transforms form, in the same order, so the results are the
// same bits as AnalyseImage and SynthesiseImage in their transposing form.
#ifndef WVK_IMAGE_STREAMING2D_H
#define WVK_IMAGE_STREAMING2D_H

#include <cstdint>

namespace wvk {

// The work of AnalyseImage once its checks have passed: R x C image (R, C >= 1), filters of L1, L2 >= 1
// taps, phase 0 or 1, four bands of Rp x Cp values, Rp and Cp the analysis band lengths.
// Codes: those of the line analysis for the mode (4 for a bad mode, 1 for lines too short for a linear
// or quadratic extension); -20001 without scratch. On failure the bands are partly written.
int32_t AnalyseImageStreaming(const double* image, int32_t R, int32_t C, const double* f1, int32_t L1, const double* f2,
                              int32_t L2, int32_t mode, int32_t phase, double* band1, double* band2, double* band3,
                              double* band4, int32_t Rp, int32_t Cp) noexcept;

// The work of SynthesiseImage once its checks have passed: four R x C bands (R, C >= 1), filters of
// L1, L2 >= 1 taps, phase 0 or 1, the top-left outRows x outCols block (stride outCols) of the full
// image (1 <= outRows <= 2R - F + phase, 1 <= outCols <= 2C - F + phase). Code -20001 without scratch.
int32_t SynthesiseImageStreaming(const double* band1, const double* band2, const double* band3, const double* band4,
                                 int32_t R, int32_t C, const double* f1, int32_t L1, const double* f2, int32_t L2,
                                 int32_t phase, double* out, int32_t outRows, int32_t outCols) noexcept;

}  // namespace wvk

#endif
