// Views of the images that travel together with their sizes: data, rows and columns in one value.
//
// Images are row-major float64 arrays: element (r, c) of a rows x columns image is at r * columns + c.
// A view borrows the caller's memory; it owns nothing and allocates nothing.
#ifndef WVK_IMAGE_IMAGEVIEW_H
#define WVK_IMAGE_IMAGEVIEW_H

#include <array>
#include <cstdint>

namespace wvk {

// An image that is read.
struct ImageView {
  const double* data = nullptr;
  int32_t rows = 0;
  int32_t columns = 0;
};

// An image that is written.
struct ImageSpan {
  double* data = nullptr;
  int32_t rows = 0;
  int32_t columns = 0;

  operator ImageView() const noexcept { return {data, rows, columns}; }
};

// The four sub-bands of a one-level image step, band 1 first.
using SubBands = std::array<ImageSpan, 4>;
using SubBandViews = std::array<ImageView, 4>;

}  // namespace wvk

#endif
