// packets/c2darray.h: the C2DArray's rows and columns in one zero-filled block.
#include "packets/c2darray.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace wvk {

// Stores a two-dimensional array as one row-major block of bytes, with the element width looked up
// from the type code. Resize replaces the block and carries over the overlapping part, while the
// row and column methods copy raw bytes between it and the caller's buffers. These refuse an index
// outside the shape but merely clip a byte count.
C2DArray::C2DArray(int32_t typeCode) noexcept : type_(typeCode) {}

C2DArray::~C2DArray() { data_.Reset(); }

const char* C2DArray::Name() const noexcept { return "CName##"; }

int32_t C2DArray::ElementSize(int32_t typeCode) noexcept {
  static constexpr int32_t kSizes[15] = {0, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 10, 8, 16, 20};
  return typeCode >= 0 && typeCode < 15 ? kSizes[typeCode] : 0;
}

int32_t C2DArray::GetSize(int32_t& rows, int32_t& columns) const noexcept {
  rows = rows_;
  columns = columns_;
  return 0;
}

int32_t C2DArray::Resize(int32_t rows, int32_t columns) noexcept {
  if (rows < 0 || columns < 0) return kArrayOutside;
  if (rows == rows_ && columns == columns_) return 0;
  // An empty shape is still recorded, so 0 x 5 remembers its 5 columns.
  if (rows == 0 || columns == 0) {
    data_.Reset();
    rows_ = rows;
    columns_ = columns;
    return 0;
  }
  const int64_t size = ElementSize(type_);
  const int64_t width = columns * size, oldWidth = columns_ * size;
  // The size test also keeps a zero width out of the division.
  if (size != 0 && rows > INT64_MAX / width) return kArrayNoMemory;
  // Built beside the old block, so a failed allocation leaves contents and shape intact.
  Scratch<unsigned char> block;
  if (!block.AllocateZeroed(static_cast<std::size_t>(rows * width))) return kArrayNoMemory;
  // Rows are copied singly because the stride changes. Going from 2 x 3 to 3 x 2 with 4-byte
  // elements copies 8 of the 12 bytes of 2 rows; the third row stays zero.
  const int64_t keep = std::min(rows, rows_), copied = std::min(width, oldWidth);
  for (int64_t r = 0; r < keep && copied > 0; ++r)
    std::memcpy(block.data() + r * width, data_.data() + r * oldWidth, static_cast<std::size_t>(copied));
  data_ = std::move(block);
  rows_ = rows;
  columns_ = columns;
  return 0;
}

int32_t C2DArray::ReadRow(int32_t row, void* destination, int32_t bytes) const noexcept {
  if (row < 0 || row >= rows_) return kArrayOutside;
  const int64_t width = int64_t{columns_} * ElementSize(type_);
  // A negative count becomes 0 and a long one stops at the row's end; both still return 0.
  const int64_t n = std::min<int64_t>(std::max(bytes, 0), width);
  if (n > 0) std::memcpy(destination, data_.data() + row * width, static_cast<std::size_t>(n));
  return 0;
}

int32_t C2DArray::WriteRow(int32_t row, const void* source, int32_t bytes) noexcept {
  if (row < 0 || row >= rows_) return kArrayOutside;
  const int64_t width = int64_t{columns_} * ElementSize(type_);
  // A short source leaves the rest of the row unchanged.
  const int64_t n = std::min<int64_t>(std::max(bytes, 0), width);
  if (n > 0) std::memcpy(data_.data() + row * width, source, static_cast<std::size_t>(n));
  return 0;
}

int32_t C2DArray::ReadColumn(int32_t column, void* destination, int32_t bytes) const noexcept {
  if (column < 0 || column >= columns_) return kArrayOutside;
  const int64_t size = ElementSize(type_);
  if (size == 0) return 0;
  // Whole elements only: 10 bytes hold two 4-byte elements, and the remainder is ignored.
  const int64_t n = std::min<int64_t>(rows_, std::max(bytes, 0) / size);
  auto* to = static_cast<unsigned char*>(destination);
  // Packs the column tightly in the destination; in a 3-column array of 4-byte elements, column 1
  // is read from offsets 4, 16 and 28.
  for (int64_t r = 0; r < n; ++r)
    std::memcpy(to + r * size, data_.data() + (r * columns_ + column) * size, static_cast<std::size_t>(size));
  return 0;
}

int32_t C2DArray::WriteColumn(int32_t column, const void* source, int32_t bytes) noexcept {
  if (column < 0 || column >= columns_) return kArrayOutside;
  const int64_t size = ElementSize(type_);
  if (size == 0) return 0;
  // Rows beyond the supplied elements keep their values.
  const int64_t n = std::min<int64_t>(rows_, std::max(bytes, 0) / size);
  const auto* from = static_cast<const unsigned char*>(source);
  for (int64_t r = 0; r < n; ++r)
    std::memcpy(data_.data() + (r * columns_ + column) * size, from + r * size, static_cast<std::size_t>(size));
  return 0;
}

}  // namespace wvk
