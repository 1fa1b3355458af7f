// The image filter-bank exports: WvkAnalysisFilterBank2DH and WvkSynthesisFilterBank2DH.
#include <algorithm>

#include "host/frame.h"
#include "image/filterbank2d.h"

using namespace wvk;

namespace {

// Memory bounds (bytes). Analysis: four bands (in the host, staged when not aligned) and the work of
// the line filtering, at most two transposed matrices of C' x R values and a group of lines. Synthesis:
// one zero band, the image (in the host, staged when not aligned) and a few lines per filter tap.
double AnalysisBytes(int64_t rows, int64_t cols, int64_t bandRows, int64_t bandCols) noexcept {
  if (!host::FitsOutput(bandRows, bandCols)) return 0;
  const double band = static_cast<double>(bandRows) * static_cast<double>(bandCols);
  const double widest = 2.0 * static_cast<double>(std::max(bandRows, bandCols));
  return 8.0 * (8.0 * band + 2.0 * static_cast<double>(bandCols) * static_cast<double>(rows) + 64.0 * widest +
                static_cast<double>(cols)) +
         8.0 * (1 << 20);
}
double SynthesisBytes(int64_t bandValues, int64_t rows, int64_t cols, int64_t taps) noexcept {
  if (!host::FitsOutput(rows, cols)) return 0;
  return 8.0 * (static_cast<double>(bandValues) + 2.0 * static_cast<double>(rows) * static_cast<double>(cols) +
                18.0 * static_cast<double>(taps) + 4.0 * static_cast<double>(std::max(rows, cols)) + 4096);
}

}  // namespace

// NOLINTNEXTLINE(readability-function-size): the C signature is the public header's.
extern "C" WVK_EXPORT int32_t WvkAnalysisFilterBank2DH(Float64Array2DHandle image, Float64ArrayHandle lowpass,
                                                       Float64ArrayHandle highpass, int32_t mode, int32_t phase,
                                                       Float64Array2DHandle band1, Float64Array2DHandle band2,
                                                       Float64Array2DHandle band3, Float64Array2DHandle band4) {
  return host::RunExport([&](host::Call& call) {
    // The argument checks read only the sizes and leave the outputs as they are; every later failure,
    // the copies of the inputs included, empties all four.
    const host::Size2D size = host::SizeOf2D(image);
    if (const int32_t code = call.Check({{size.rows < 1 || size.cols < 1, kEmptyInput},
                                         {host::Size1D(lowpass) < 1 || host::Size1D(highpass) < 1, kEmptyFilter},
                                         {phase != 0 && phase != 1, kFactorPhase}}))
      return code;
    host::Output2D& o1 = call.Out(band1);
    host::Output2D& o2 = call.Out(band2);
    host::Output2D& o3 = call.Out(band3);
    host::Output2D& o4 = call.Out(band4);
    // The image and the bands are used where the host keeps them when their data are aligned. A failed
    // copy is the frame's to report: no band is resized after it.
    const host::Input x = call.View(image), h1 = call.In(lowpass), h2 = call.In(highpass);

    const FilterPairView pair{h1.filter(), h2.filter()};
    int32_t rows = 0, cols = 0;
    if (const int32_t code = AnalysisBandSize(x.rows(), x.cols(), pair, phase, &rows, &cols)) return code;
    if (const int32_t code = call.Admit(AnalysisBytes(x.rows(), x.cols(), rows, cols))) return code;
    for (host::Output2D* o : {&o1, &o2, &o3, &o4})
      if (const int32_t code = o->ResizeInPlace(rows, cols)) return code;
    return AnalyseImage(
        {x.data(), x.rows(), x.cols()}, pair, mode, phase,
        {{{o1.data(), rows, cols}, {o2.data(), rows, cols}, {o3.data(), rows, cols}, {o4.data(), rows, cols}}});
  });
}

// NOLINTNEXTLINE(readability-function-size): the C signature is the public header's.
extern "C" WVK_EXPORT int32_t WvkSynthesisFilterBank2DH(Float64Array2DHandle band1, Float64Array2DHandle band2,
                                                        Float64Array2DHandle band3, Float64Array2DHandle band4,
                                                        Float64ArrayHandle lowpass, Float64ArrayHandle highpass,
                                                        int32_t phase, int32_t rows, int32_t cols,
                                                        Float64Array2DHandle image) {
  return host::RunExport([&](host::Call& call) {
    host::Output2D& out = call.Out(image);
    // The band size is that of the last band with both sizes above 0; another non-empty band of a
    // different size cannot be read as that size.
    const Float64Array2DHandle handles[4] = {band1, band2, band3, band4};
    host::Size2D sizes[4];
    host::Size2D band;
    for (int i = 0; i < 4; ++i) {
      sizes[i] = host::SizeOf2D(handles[i]);
      if (sizes[i].rows > 0) band = sizes[i];
    }
    bool mismatch = false;
    for (const host::Size2D& s : sizes)
      mismatch = mismatch || (s.rows > 0 && (s.rows != band.rows || s.cols != band.cols));
    if (const int32_t code = call.Check({{band.rows < 1, kSizeMismatch},
                                         {host::Size1D(lowpass) < 1 || host::Size1D(highpass) < 1, kEmptyFilter},
                                         {phase != 0 && phase != 1, kPhase},
                                         {mismatch, kSizeMismatch}}))
      return code;

    const host::Input b1 = call.View(band1), b2 = call.View(band2), b3 = call.View(band3), b4 = call.View(band4);
    const host::Input h1 = call.In(lowpass), h2 = call.In(highpass);
    const FilterPairView pair{h1.filter(), h2.filter()};
    int32_t rowsFull = 0, colsFull = 0;
    if (const int32_t code = SynthesisImageSize(band.rows, band.cols, pair, phase, &rowsFull, &colsFull)) return code;
    const int32_t outRows = rows > 0 && rows <= rowsFull ? rows : rowsFull;
    const int32_t outCols = cols > 0 && cols <= colsFull ? cols : colsFull;
    const int64_t bandValues = int64_t{band.rows} * band.cols;
    if (const int32_t code = call.Admit(SynthesisBytes(bandValues, outRows, outCols, h1.size() + h2.size())))
      return code;
    // Empty bands count as zeros; one zero array serves all of them.
    Scratch<double> zeros;
    const host::Input* inputs[4] = {&b1, &b2, &b3, &b4};
    const double* data[4];
    for (int i = 0; i < 4; ++i) {
      if (!inputs[i]->empty()) {
        data[i] = inputs[i]->data();
        continue;
      }
      if (zeros.size() == 0 && !zeros.AllocateZeroed(static_cast<std::size_t>(band.rows) * band.cols))
        return int32_t{kNoMemory};
      data[i] = zeros.data();
    }

    // Only the top-left block of the full image is synthesised, straight into the output.
    if (const int32_t code = out.ResizeInPlace(outRows, outCols)) return code;
    SubBandViews bands;
    for (int i = 0; i < 4; ++i) bands[static_cast<std::size_t>(i)] = {data[i], band.rows, band.cols};
    return SynthesiseImage(bands, pair, phase, {out.data(), outRows, outCols});
  });
}
