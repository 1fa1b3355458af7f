// The stand-in host run-time (dxrt/dxrt.h): NumericArrayResize over malloc-ed blocks, handle makers and
// accessors, and the failure hooks the tests use.
#include "dxrt/dxrt.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

extern "C" DXRT_API const int32_t gDXRTVersion = 0x01000000;

namespace {

// Bytes per element, indexed by type code; the range check in NumericArrayResize must match its 15
// entries. Code 0 has size 0, so such an array gets a block with sizes but no data.
constexpr int kElementBytes[15] = {0, 1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 10, 8, 16, 20};

std::atomic<int32_t> gResizes{0};
std::atomic<int32_t> gFailAt{0};
std::atomic<int32_t> gFailCode{0};
std::atomic<bool> gKeepBlocks{false};

std::size_t UsableBytes(void* block) {
#if defined(_WIN32)
  return _msize(block);
#else
  return malloc_usable_size(block);
#endif
}

// The benchmark resize: the block stays where it is when it has room, else grows (data kept, not filled).
int32_t ResizeKeeping(unsigned char*** handleAddress, std::size_t header, std::size_t bytes) {
  unsigned char** handle = *handleAddress;
  if (handle == nullptr) {
    handle = static_cast<unsigned char**>(std::malloc(sizeof(unsigned char*)));
    if (handle == nullptr) return kDxrtOutOfMemory;
    *handle = nullptr;
    *handleAddress = handle;
  }
  // The allocator's own figure serves as the capacity, so none is stored. Sizes and data stay
  // untouched here, even when the array shrinks.
  if (*handle != nullptr && UsableBytes(*handle) >= bytes) return 0;
  // realloc of a null block acts as malloc. On failure the old block remains valid and *handle
  // still points to it.
  void* grown = std::realloc(*handle, bytes);
  if (grown == nullptr) return kDxrtOutOfMemory;
  // A new block's sizes are zero, as in the default setting.
  if (*handle == nullptr) std::memset(grown, 0, header);
  *handle = static_cast<unsigned char*>(grown);
  return 0;
}

// Allocates a block for sizes and data; the data bytes are filled with 0xFF (a NaN pattern for doubles)
// so that an output the library forgets to write is visible.
void* NewBlock(std::size_t header, std::size_t data) {
  // The extra byte past the data is left unset, so text stored here has no terminator to rely on.
  auto* block = static_cast<unsigned char*>(std::malloc(header + data + 1));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, header);
  std::memset(block + header, 0xFF, data);
  return block;
}

template <class Handle>
Handle NewHandle(std::size_t header, std::size_t data) {
  // The sizeof operand is not evaluated, so the null handle is never dereferenced; it only yields
  // the size of the cell.
  auto* cell = static_cast<Handle>(std::malloc(sizeof(*static_cast<Handle>(nullptr))));
  if (cell == nullptr) return nullptr;
  *cell = static_cast<std::remove_pointer_t<Handle>>(NewBlock(header, data));
  if (*cell == nullptr) {
    std::free(cell);
    return nullptr;
  }
  return cell;
}

// Byte offset of element (r, c) of a two-dimensional block, or -1 outside the array.
int64_t Offset2D(Float64Array2DHandle h, int32_t r, int32_t c) {
  const int32_t rows = DxrtRows2D(h), cols = DxrtCols2D(h);
  if (r < 0 || c < 0 || r >= rows || c >= cols) return -1;
  // Rows are stored one after another behind two 4-byte sizes: with 3 columns, element (1, 2) is
  // at 8 + (1 * 3 + 2) * 8 = 48. The 64-bit product keeps large arrays from overflowing.
  return 8 + (int64_t{r} * cols + c) * 8;
}

}  // namespace

extern "C" {

int32_t NumericArrayResize(int32_t typeCode, int32_t numDims, void* handleAddress, int32_t totalCount) {
  // Counted from 1 and before the argument checks, so rejected calls use up a number too.
  const int32_t n = gResizes.fetch_add(1) + 1;
  // A failure code of 0 would report success without a block: the injection then does nothing.
  if (const int32_t failAt = gFailAt.load(), code = gFailCode.load(); failAt != 0 && n == failAt && code != 0)
    return code;
  if (typeCode < 0 || typeCode > 14 || numDims < 1 || totalCount < 0 || handleAddress == nullptr)
    return kDxrtArgumentError;
  // Two dimensions and 6 elements of type code 10 give 8 bytes of sizes and 48 of data. The new
  // sizes are not written here; that is left to the caller.
  const std::size_t header = static_cast<std::size_t>(numDims) * 4;
  const std::size_t data = static_cast<std::size_t>(totalCount) * static_cast<std::size_t>(kElementBytes[typeCode]);
  if (gKeepBlocks.load(std::memory_order_relaxed))
    return ResizeKeeping(static_cast<unsigned char***>(handleAddress), header, header + data + 1);
  auto** handle = *static_cast<unsigned char***>(handleAddress);
  // Allocated before the old block is touched, so running out of memory leaves the caller's array
  // as it was.
  auto* block = static_cast<unsigned char*>(NewBlock(header, data));
  if (block == nullptr) return kDxrtOutOfMemory;
  if (handle == nullptr) {
    handle = static_cast<unsigned char**>(std::malloc(sizeof(unsigned char*)));
    if (handle == nullptr) {
      std::free(block);
      return kDxrtOutOfMemory;
    }
    *handle = nullptr;
    *static_cast<unsigned char***>(handleAddress) = handle;
  }
  if (*handle != nullptr) {
    // Keep the sizes and as much of the old data as fits, as a host's resize does. The old data size
    // is not known here, so only the sizes are carried over; the new data is the 0xFF pattern.
    std::memcpy(block, *handle, header);
    // The block moves on every call in this mode, even at an unchanged size, so data pointers must
    // be fetched again after a resize.
    std::free(*handle);
  }
  *handle = block;
  return 0;
}

Float64ArrayHandle DxrtNewArray1D(int32_t count, const double* values) {
  if (count < 0) count = 0;
  auto h = NewHandle<Float64ArrayHandle>(4, static_cast<std::size_t>(count) * 8);
  if (h == nullptr) return nullptr;
  auto* block = reinterpret_cast<unsigned char*>(*h);
  std::memcpy(block, &count, 4);
  if (values != nullptr)
    std::memcpy(block + 4, values, static_cast<std::size_t>(count) * 8);
  else
    std::memset(block + 4, 0, static_cast<std::size_t>(count) * 8);
  return h;
}

Float64Array2DHandle DxrtNewArray2D(int32_t rows, int32_t cols, const double* values) {
  if (rows < 0) rows = 0;
  if (cols < 0) cols = 0;
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  auto h = NewHandle<Float64Array2DHandle>(8, n * 8);
  if (h == nullptr) return nullptr;
  auto* block = reinterpret_cast<unsigned char*>(*h);
  std::memcpy(block, &rows, 4);
  std::memcpy(block + 4, &cols, 4);
  if (values != nullptr)
    std::memcpy(block + 8, values, n * 8);
  else
    std::memset(block + 8, 0, n * 8);
  return h;
}

TextHandle DxrtNewText(int32_t count, const uint8_t* bytes) {
  if (count < 0) count = 0;
  auto h = NewHandle<TextHandle>(4, static_cast<std::size_t>(count));
  if (h == nullptr) return nullptr;
  auto* block = reinterpret_cast<unsigned char*>(*h);
  std::memcpy(block, &count, 4);
  // With null bytes the count is still stored and the text keeps the 0xFF fill, whereas the
  // numeric constructors zero theirs.
  if (count > 0 && bytes != nullptr) std::memcpy(block + 4, bytes, static_cast<std::size_t>(count));
  return h;
}

void DxrtFreeArray1D(Float64ArrayHandle h) {
  if (h == nullptr) return;
  // The block goes first because its address is read from the cell.
  std::free(*h);
  std::free(h);
}

void DxrtFreeArray2D(Float64Array2DHandle h) {
  if (h == nullptr) return;
  std::free(*h);
  std::free(h);
}

void DxrtFreeText(TextHandle h) {
  if (h == nullptr) return;
  std::free(*h);
  std::free(h);
}

int32_t DxrtSize1D(Float64ArrayHandle h) {
  if (h == nullptr || *h == nullptr) return 0;
  int32_t n;
  std::memcpy(&n, *h, 4);
  return n;
}

double DxrtGet1D(Float64ArrayHandle h, int32_t i) {
  double v;
  // Elements start at byte 4, so doubles may be misaligned and are copied with memcpy. Unlike the
  // 2D accessors, nothing is checked: the block must exist and i must lie within its size.
  std::memcpy(&v, reinterpret_cast<unsigned char*>(*h) + 4 + static_cast<std::size_t>(i) * 8, 8);
  return v;
}

void DxrtSet1D(Float64ArrayHandle h, int32_t i, double v) {
  std::memcpy(reinterpret_cast<unsigned char*>(*h) + 4 + static_cast<std::size_t>(i) * 8, &v, 8);
}

int32_t DxrtRows2D(Float64Array2DHandle h) {
  if (h == nullptr || *h == nullptr) return 0;
  int32_t n;
  std::memcpy(&n, *h, 4);
  return n;
}

int32_t DxrtCols2D(Float64Array2DHandle h) {
  if (h == nullptr || *h == nullptr) return 0;
  int32_t n;
  std::memcpy(&n, reinterpret_cast<unsigned char*>(*h) + 4, 4);
  return n;
}

double DxrtGet2D(Float64Array2DHandle h, int32_t r, int32_t c) {
  const int64_t at = Offset2D(h, r, c);
  // An index outside the array reads as NaN; DxrtSet2D ignores such a write.
  if (at < 0) return std::numeric_limits<double>::quiet_NaN();
  double v;
  std::memcpy(&v, reinterpret_cast<unsigned char*>(*h) + at, 8);
  return v;
}

void DxrtSet2D(Float64Array2DHandle h, int32_t r, int32_t c, double v) {
  const int64_t at = Offset2D(h, r, c);
  if (at >= 0) std::memcpy(reinterpret_cast<unsigned char*>(*h) + at, &v, 8);
}

int32_t DxrtTextSize(TextHandle h) {
  if (h == nullptr || *h == nullptr) return 0;
  int32_t n;
  std::memcpy(&n, *h, 4);
  return n;
}

const uint8_t* DxrtTextBytes(TextHandle h) {
  if (DxrtTextSize(h) <= 0) return nullptr;
  // Points into the block itself, so it is valid only until the text is resized or freed.
  return reinterpret_cast<const uint8_t*>(*h) + 4;
}

void DxrtFailResizeAt(int32_t n, int32_t hostCode) {
  gResizes.store(0);
  gFailCode.store(hostCode);
  // Stored last, so a resize that sees the new number also sees its code. With n = 3 the third
  // resize from now fails and the fourth works again; n <= 0 turns injection off but still
  // restarts the count.
  gFailAt.store(n < 0 ? 0 : n);
}

int32_t DxrtResizeCount(void) { return gResizes.load(); }

void DxrtKeepBlocksOnResize(int32_t on) { gKeepBlocks.store(on != 0, std::memory_order_relaxed); }

}  // extern "C"
