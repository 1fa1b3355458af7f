/* Stand-in host run-time: the memory manager that the library binds to, and helpers that make, read and
 * free host handles of every kind. Linked into the tests, benchmarks, examples and tools in place of the
 * real host; a program linked to it is found as a host by the library. */
#ifndef WVK_DXRT_H
#define WVK_DXRT_H

#include <stdint.h>

#include "wvk/wvk.h"

#if defined(_WIN32)
#  if defined(DXRT_BUILDING)
#    define DXRT_API __declspec(dllexport)
#  else
#    define DXRT_API __declspec(dllimport)
#  endif
#else
#  define DXRT_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The marker by which the library recognises a host process. */
DXRT_API extern const int32_t gDXRTVersion;

/* Host error codes returned by NumericArrayResize. */
enum { kDxrtArgumentError = 1, kDxrtOutOfMemory = 2 };

/* Resizes the block that *handleAddress designates to room for numDims int32 sizes and totalCount
 * elements of typeCode (element sizes of host type codes 0 to 14). A null handle gets a new one. The
 * block always moves (so stale block pointers show up in tests); the sizes are not written. */
DXRT_API int32_t NumericArrayResize(int32_t typeCode, int32_t numDims, void* handleAddress, int32_t totalCount);

/* Handles with the given contents (values may be null: zeros). Free with DxrtFree*. */
DXRT_API Float64ArrayHandle DxrtNewArray1D(int32_t count, const double* values);
DXRT_API Float64Array2DHandle DxrtNewArray2D(int32_t rows, int32_t cols, const double* values);
DXRT_API TextHandle DxrtNewText(int32_t count, const uint8_t* bytes);
DXRT_API void DxrtFreeArray1D(Float64ArrayHandle h);
DXRT_API void DxrtFreeArray2D(Float64Array2DHandle h);
DXRT_API void DxrtFreeText(TextHandle h);

/* Element access that respects the packed layout. The sizes of a null handle or block are 0. */
DXRT_API int32_t DxrtSize1D(Float64ArrayHandle h);
DXRT_API double DxrtGet1D(Float64ArrayHandle h, int32_t i);
DXRT_API void DxrtSet1D(Float64ArrayHandle h, int32_t i, double v);

/* Two-dimensional arrays: lines (dimension 0) and columns (dimension 1); element (r, c) is at r * columns
 * + c. Get returns NaN and Set does nothing for a position outside the array. */
DXRT_API int32_t DxrtRows2D(Float64Array2DHandle h);
DXRT_API int32_t DxrtCols2D(Float64Array2DHandle h);
DXRT_API double DxrtGet2D(Float64Array2DHandle h, int32_t r, int32_t c);
DXRT_API void DxrtSet2D(Float64Array2DHandle h, int32_t r, int32_t c, double v);

/* Texts: the byte count, and the bytes themselves (no terminator; null for an empty text). */
DXRT_API int32_t DxrtTextSize(TextHandle h);
DXRT_API const uint8_t* DxrtTextBytes(TextHandle h);

/* Fault injection: the nth resize from now on (n >= 1) fails with hostCode; n = 0 or hostCode 0 turns it
 * off (a resize that returned 0 without a block would make the caller write past it). */
DXRT_API void DxrtFailResizeAt(int32_t n, int32_t hostCode);
/* Resizes made since the last DxrtFailResizeAt. */
DXRT_API int32_t DxrtResizeCount(void);

/* Benchmark setting (on != 0): NumericArrayResize behaves as a real memory manager, keeping the block
 * (and its data) when it is big enough and growing it in place or by reallocation otherwise, without
 * the 0xFF fill. on = 0 returns to the default (always move, always fill), which the tests use. */
DXRT_API void DxrtKeepBlocksOnResize(int32_t on);

#ifdef __cplusplus
}
#endif

#endif
