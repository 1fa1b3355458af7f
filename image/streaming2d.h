// One-level image analysis and synthesis that stream through the image a line at a time: no full-size
// work matrix, no transpose, a fixed number of scratch arrays per call (the tapered, linear and
// quadratic extensions add their own work space per line and column).
//
// Analysis filters each image line with both filters at once into a small ring of low and high lines;
// each band line is then formed from the ring across all columns at once, the boundary lines extended
// at the top and bottom as each column's extension would be. Synthesis forms each output line's low
// and high intermediate lines from the bands across all columns, then synthesises the line.
// Every output is the sum the line-by-line transforms form, in the same order, so the results are the
// same bits as the transposing line passes (AnalyseLines, SynthesiseLines) composed.
#ifndef WVK_IMAGE_STREAMING2D_H
#define WVK_IMAGE_STREAMING2D_H

#include <cstdint>

#include "filters/filterbank.h"
#include "image/imageview.h"

namespace wvk {

// The work of AnalyseImage once its checks have passed: an image of at least one line and column,
// filters of at least one tap, phase 0 or 1, four bands of the analysis band lengths (those of band 1
// are used). Codes: those of the line analysis for the mode (4 for a bad mode, 1 for lines too short
// for a linear or quadratic extension); -20001 without scratch. On failure the bands are partly written.
int32_t AnalyseImageStreaming(ImageView image, FilterPairView pair, int32_t mode, int32_t phase,
                              const SubBands& bands) noexcept;

// The work of SynthesiseImage once its checks have passed: four bands of one size (at least 1 x 1),
// filters of at least one tap, phase 0 or 1, out the top-left block (stride out.columns) of the full
// image (1 <= out.rows <= 2R - L + phase, 1 <= out.columns <= 2C - L + phase). Code -20001 without scratch.
int32_t SynthesiseImageStreaming(const SubBandViews& bands, FilterPairView pair, int32_t phase, ImageSpan out) noexcept;

}  // namespace wvk

#endif
