// The layout of the host's handles: where a block's sizes and data sit, and how the library reads them.
// A handle points to a pointer to the block; a 1-D block holds its int32 size at offset 0 and its data
// at offset 4 (only 4-byte aligned), a 2-D block its two sizes at offsets 0 and 4 and its data at 8, a
// text its byte count at 0 and its bytes at 4.
#ifndef WVK_HOST_HANDLES_H
#define WVK_HOST_HANDLES_H

#include <cstdint>
#include <cstring>

#include "wvk/wvk.h"

namespace wvk::host {

// Host type codes of the resizes.
constexpr int32_t kFloat64Type = 10;
constexpr int32_t kByteType = 5;

// The block a handle designates, or null for a null handle or a null block.
unsigned char* BlockOf(Float64ArrayHandle h) noexcept;
unsigned char* BlockOf(Float64Array2DHandle h) noexcept;
unsigned char* BlockOf(TextHandle h) noexcept;

inline int32_t ReadInt32(const unsigned char* at) noexcept {
  int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
inline void WriteInt32(unsigned char* at, int32_t value) noexcept { std::memcpy(at, &value, sizeof value); }

// The size field of a 1-D block or text; a null block or a negative size counts as 0.
int32_t SizeAt(const unsigned char* block) noexcept;

// Element counts of host arrays as the library reads them: a null handle, a null block or a negative
// size counts as empty (0). A two-dimensional array with either size not positive counts as 0 x 0.
int32_t Size1D(Float64ArrayHandle h) noexcept;
int32_t SizeText(TextHandle h) noexcept;
struct Size2D {
  int32_t rows = 0;
  int32_t cols = 0;
};
Size2D SizeOf2D(Float64Array2DHandle h) noexcept;

}  // namespace wvk::host

#endif
