// A two-dimensional array of host-typed elements reached through a reference number; packet objects use
// one for its lock and registration.
#ifndef WVK_PACKETS_C2DARRAY_H
#define WVK_PACKETS_C2DARRAY_H

#include <cstdint>

#include "core/scratch.h"
#include "packets/registry.h"

namespace wvk {

// Statuses of C2DArray.
constexpr int32_t kArrayNoMemory = 41;
constexpr int32_t kArrayOutside = 44;

// A two-dimensional array of elements of a host numeric type (codes 0 .. 14), row by row in one block. Packet objects
// use one only for its lock and registration.
class C2DArray : public CRefNum {
 public:
  explicit C2DArray(int32_t typeCode) noexcept;
  ~C2DArray() override;
  const char* Name() const noexcept override;
  // Element size in bytes of a type code; 0 for codes outside 0 .. 14.
  static int32_t ElementSize(int32_t typeCode) noexcept;

  virtual int32_t GetSize(int32_t& rows, int32_t& columns) const noexcept;
  // Same dimensions: nothing changes. A dimension 0: data released. Otherwise the first min(old, new)
  // rows are copied into a zero-filled block, each truncated or zero-padded to the new row width.
  // 41 without memory (or for a block beyond the address space), 44 for a negative dimension; the
  // array is then unchanged.
  virtual int32_t Resize(int32_t rows, int32_t columns) noexcept;
  // Copy min(bytes, row width in bytes) bytes of a row; 44 for a row outside the array.
  virtual int32_t ReadRow(int32_t row, void* destination, int32_t bytes) const noexcept;
  virtual int32_t WriteRow(int32_t row, const void* source, int32_t bytes) noexcept;
  // Copy min(rows, bytes / element size) elements of a column, top row first, from or to consecutive
  // places; 44 for a column outside the array. Elements of size 0 copy nothing.
  virtual int32_t ReadColumn(int32_t column, void* destination, int32_t bytes) const noexcept;
  virtual int32_t WriteColumn(int32_t column, const void* source, int32_t bytes) noexcept;

 private:
  int32_t type_;
  int32_t rows_ = 0;
  int32_t columns_ = 0;
  Scratch<unsigned char> data_;
};

}  // namespace wvk

#endif
