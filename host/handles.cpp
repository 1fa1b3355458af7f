// host/handles.h: reading the blocks and sizes of host handles.
#include "host/handles.h"

namespace wvk::host {

// The size functions reach host memory through BlockOf, which tests the handle before
// dereferencing it and passes null on for them to turn into an empty size.
unsigned char* BlockOf(Float64ArrayHandle h) noexcept {
  return h && *h ? reinterpret_cast<unsigned char*>(*h) : nullptr;
}
unsigned char* BlockOf(Float64Array2DHandle h) noexcept {
  return h && *h ? reinterpret_cast<unsigned char*>(*h) : nullptr;
}
unsigned char* BlockOf(TextHandle h) noexcept { return h && *h ? reinterpret_cast<unsigned char*>(*h) : nullptr; }

int32_t SizeAt(const unsigned char* block) noexcept {
  if (block == nullptr) return 0;
  const int32_t n = ReadInt32(block);
  return n < 0 ? 0 : n;
}

int32_t Size1D(Float64ArrayHandle h) noexcept { return SizeAt(BlockOf(h)); }

int32_t SizeText(TextHandle h) noexcept { return SizeAt(BlockOf(h)); }

Size2D SizeOf2D(Float64Array2DHandle h) noexcept {
  const unsigned char* block = BlockOf(h);
  if (block == nullptr) return {};
  const int32_t rows = ReadInt32(block), cols = ReadInt32(block + 4);
  // Sizes 3 and 0 give 0 x 0, not 3 x 0. The product is not checked here, so rows * cols needs 64
  // bits.
  if (rows <= 0 || cols <= 0) return {};
  return {rows, cols};
}

}  // namespace wvk::host
