/* wvk: wavelet and multirate filter-bank routines for a host run-time engine.
 *
 * Every export takes the host's array handles, returns an int32 result code (0 on success, a negative
 * code otherwise) and is safe to call from several threads at once on distinct handles. Input handles
 * that are null, whose block is null or whose size is negative count as empty arrays. Output handles are
 * made by the host; the library resizes the blocks they designate through the host's NumericArrayResize.
 */
#ifndef WVK_WVK_H
#define WVK_WVK_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(WVK_BUILDING_LIBRARY)
#    define WVK_EXPORT __declspec(dllexport)
#  else
#    define WVK_EXPORT __declspec(dllimport)
#  endif
#else
#  define WVK_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 4)
/* One-dimensional float64 array: size at offset 0, data at offset 4 (only 4-byte aligned). */
typedef struct { int32_t dimSize; double elt[1]; } WvkF64Arr1D;
/* Two-dimensional float64 array: lines at offset 0, columns at offset 4, data at offset 8, line after line. */
typedef struct { int32_t dimSizes[2]; double elt[1]; } WvkF64Arr2D;
#pragma pack(pop)
/* Byte text: count at offset 0, bytes at offset 4, no terminator. */
typedef struct { int32_t cnt; uint8_t str[1]; } WvkText;

typedef WvkF64Arr1D **Float64ArrayHandle;
typedef WvkF64Arr2D **Float64Array2DHandle;
typedef WvkText **TextHandle;

/* Two filters: by convention the low-pass filter first. */
typedef struct { Float64ArrayHandle first, second; } FilterPair;
typedef struct { int32_t level, index, node; } NodeAddress;
/* Caller-supplied wavelet of the continuous transform: sampling interval at offset 8, samples at 16. */
typedef struct { uint8_t reserved[8]; double delta; Float64ArrayHandle samples; } UserWavelet;

/* Multirate filtering. */
WVK_EXPORT int32_t WvkDecimationFilterH(Float64ArrayHandle X, Float64ArrayHandle H, Float64ArrayHandle leading,
                                        Float64ArrayHandle trailing, int32_t factor, int32_t phase,
                                        Float64ArrayHandle out);
WVK_EXPORT int32_t WvkInterpolationFilterH(Float64ArrayHandle X, Float64ArrayHandle H, int32_t factor,
                                           int32_t phase, Float64ArrayHandle out);
WVK_EXPORT int32_t WvkOnlineDecimationFilterH(Float64ArrayHandle X, Float64ArrayHandle H,
                                              Float64ArrayHandle stateIn, Float64ArrayHandle stateOut,
                                              Float64ArrayHandle trailing, int32_t factor, int32_t phase,
                                              Float64ArrayHandle out);
WVK_EXPORT int32_t WvkOnlinePolyPhaseFilterH(Float64ArrayHandle X, Float64ArrayHandle H, int32_t start, int32_t D,
                                             int32_t count, Float64ArrayHandle out, Float64ArrayHandle P,
                                             int32_t advance, int32_t useSaved, Float64ArrayHandle Q);
WVK_EXPORT int32_t WvkPolyPhaseFilterH(Float64ArrayHandle X, Float64ArrayHandle H, int32_t start, int32_t D,
                                       int32_t count, Float64ArrayHandle out);

/* One-level image analysis and synthesis. */
WVK_EXPORT int32_t WvkAnalysisFilterBank2DH(Float64Array2DHandle image, Float64ArrayHandle lowpass,
                                            Float64ArrayHandle highpass, int32_t mode, int32_t phase,
                                            Float64Array2DHandle band1, Float64Array2DHandle band2,
                                            Float64Array2DHandle band3, Float64Array2DHandle band4);
WVK_EXPORT int32_t WvkSynthesisFilterBank2DH(Float64Array2DHandle band1, Float64Array2DHandle band2,
                                             Float64Array2DHandle band3, Float64Array2DHandle band4,
                                             Float64ArrayHandle lowpass, Float64ArrayHandle highpass,
                                             int32_t phase, int32_t rows, int32_t cols,
                                             Float64Array2DHandle image);

/* Wavelet packets. */
WVK_EXPORT int32_t WvkWPacketRefMakeH(uint32_t *ref);
WVK_EXPORT int32_t WvkWPacketRefDeleteH(uint32_t ref);
WVK_EXPORT int32_t WvkWPacketReadTreeStrH(uint32_t ref, Float64ArrayHandle treeString);
WVK_EXPORT int32_t WvkWPacketDecomposition1DH(uint32_t ref, Float64ArrayHandle signal, int32_t level,
                                              int32_t mode, int32_t entropyType, double p,
                                              FilterPair *synthesis, FilterPair *analysis);
WVK_EXPORT int32_t WvkWPacketReadCoeffH(uint32_t ref, NodeAddress *node, Float64ArrayHandle out);
WVK_EXPORT int32_t WvkWPacketWriteCoeffH(uint32_t ref, Float64ArrayHandle in, NodeAddress *node);
WVK_EXPORT int32_t WvkWPacketReadEntropyH(uint32_t ref, NodeAddress *node, double *entropy);
WVK_EXPORT int32_t WvkWPacketReconstruction1DH(uint32_t ref, Float64ArrayHandle out);
WVK_EXPORT int32_t WvkWPacketSplit1DH(uint32_t ref, NodeAddress *node);
WVK_EXPORT int32_t WvkWPacketJoin1DH(uint32_t ref, NodeAddress *node);

/* Denoising. */
WVK_EXPORT int32_t WvkDeNoise1DH(Float64ArrayHandle x, int32_t levels, int32_t rule, int32_t soft, int32_t scaling,
                                 int32_t mode, FilterPair *analysis, FilterPair *synthesis, uint32_t phase,
                                 uint32_t approximation, Float64ArrayHandle out);

/* Continuous wavelet transform. */
WVK_EXPORT int32_t WvkConWaveletTransformH(Float64ArrayHandle x, int32_t type, UserWavelet *user,
                                           Float64ArrayHandle scales, int32_t step, Float64Array2DHandle out,
                                           FilterPair *table);

/* Scaling function and mother wavelet of a filter pair. */
WVK_EXPORT int32_t WvkMotherWavScalingH(FilterPair *filters, int32_t level, Float64ArrayHandle phi,
                                        Float64ArrayHandle psi, double *step);

/* Coefficient files and numeric text. */
WVK_EXPORT int32_t WvkReadCoeffWFBDH(const char *path, FilterPair *analysis, FilterPair *synthesis);
WVK_EXPORT int32_t StringConvertH(TextHandle in, int32_t mode, TextHandle out);

/* Names the host run-time module that exports NumericArrayResize; returns the same value. */
WVK_EXPORT void *SetDXRTModule(void *module);

#ifdef __cplusplus
}
#endif

#endif
