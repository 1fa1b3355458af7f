/* wvk: wavelet and multirate filter-bank routines for a host run-time engine.
 *
 * The documents in docs/ named below are in the source tree and installed in share/doc/wvk.
 *
 * Conventions for every export below:
 *  - Arrays cross the boundary as host handles (layouts below; docs/handles.md has the details). An
 *    input handle that is null, whose block is null or whose size is negative counts as an empty array.
 *    Input handles are never resized. Output handles are made by the host and are never null: the
 *    library resizes the block that the handle designates through the host's NumericArrayResize
 *    (looked up in the host run-time module on the first resize, see SetDXRTModule) and then writes the
 *    sizes itself.
 *  - Every export except SetDXRTModule returns an int32 result code: WVK_OK (0) on success, otherwise a
 *    negative code (WvkResultCode below, docs/codes.md). The arguments are checked in the order listed
 *    for each export and only the first failure is reported. A nonzero result of NumericArrayResize is
 *    returned like an internal code: a positive host code n as -(42200 + n), INT32_MIN
 *    (WVK_HOST_CODE_TOO_LARGE) for n above 2147441448 where that would leave int32, others unchanged.
 *  - "Emptied" means: the output is resized to 0 elements and all its sizes are set to 0.
 *  - Memory: after its argument checks and before it resizes an output or allocates its working arrays,
 *    every export that allocates compares an upper bound of what the call needs with what the process
 *    can still get (the memory the system reports available, an address-space limit less what is
 *    mapped, a control group's limit less its use) and returns -20001 at once when the bound exceeds
 *    it, its outputs as after any failure. Calls that fit run exactly as they would otherwise.
 *  - Sums are formed in a fixed order without fused multiply-adds, so results are the same on every
 *    machine. All arithmetic is IEEE double precision. (The continuous wavelet transform may take
 *    long filters' rows from an FFT instead: see WvkConWaveletTransformH.)
 *  - Every export may be called from several threads at once on distinct handles. Calls on one packet
 *    reference are serialised by the library; calls that share stream-state arrays must not overlap.
 *  - Filters hold their taps in convolution order: output = sum of h[k] times the input k samples
 *    earlier. Where an export takes a pair, the low-pass filter comes first by convention.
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
/* One-dimensional float64 array: size at offset 0, data at offset 4 (only 4-byte aligned: read and write
 * elements with memcpy, not through a double pointer). */
typedef struct { int32_t dimSize; double elt[1]; } WvkF64Arr1D;
/* Two-dimensional float64 array: lines at offset 0, columns at offset 4, data at offset 8, line after
 * line: element (r, c) of an R x C array is elt[r * C + c]. */
typedef struct { int32_t dimSizes[2]; double elt[1]; } WvkF64Arr2D;
#pragma pack(pop)
/* Byte text: count at offset 0, bytes at offset 4, no terminator. */
typedef struct { int32_t cnt; uint8_t str[1]; } WvkText;

typedef WvkF64Arr1D **Float64ArrayHandle;
typedef WvkF64Arr2D **Float64Array2DHandle;
typedef WvkText **TextHandle;

/* Two filters: by convention the low-pass filter first. */
typedef struct { Float64ArrayHandle first, second; } FilterPair;
/* A packet node: level, index within the level (from 0, left to right), and a field that the library
 * ignores and never writes. The node number is trunc(2^level) + index - 1 (2^level in floating point,
 * so a negative level counts as 0; the index is not compared with the level). A null address, a level
 * of 31 or more and a result outside 0 .. 2^31 - 1 name no node: the exports refuse them with -42219. */
typedef struct { int32_t level, index, node; } NodeAddress;
/* Caller-supplied wavelet of the continuous transform: 8 bytes not read, the sampling interval at
 * offset 8, the handle of the samples at offset 16. */
typedef struct { uint8_t reserved[8]; double delta; Float64ArrayHandle samples; } UserWavelet;

/* ---- Named values ------------------------------------------------------------------------------ */

/* Result codes as the host sees them (internal code n > 0 is returned as -(42200 + n)). */
typedef enum WvkResultCode {
  WVK_OK = 0,
  WVK_EMPTY_INPUT = -42201,           /* an input is empty, or a length computed from the inputs is not usable */
  WVK_BAD_EXTENSION_MODE = -42204,    /* extension mode not one of 0, 1, 2, 3, 5, 6 */
  WVK_BAD_WAVELET_TYPE = -42211,      /* continuous transform: wavelet type not 0 .. 3 */
  WVK_BAD_LEVELS = -42212,            /* negative level count; denoising signal of one sample */
  WVK_DECIMATION_FACTOR = -42213,     /* decimation factor below 2 */
  WVK_INTERPOLATION_FACTOR = -42214,  /* interpolation factor below 2 */
  WVK_FACTOR_PHASE = -42215,          /* phase negative or not below the factor; image analysis phase not 0 or 1 */
  WVK_BAD_PHASE = -42216,             /* phase negative, or not 0 or 1 */
  WVK_MOTHER_LEVELS = -42217,         /* mother wavelet level below 1 or too large for 32-bit counts */
  WVK_EMPTY_FILTER = -42218,          /* a filter is empty */
  WVK_NODE_NUMBER = -42219,           /* packet address names no node, node beyond the entropy table, join too deep */
  WVK_NODE_TERMINAL = -42220,         /* packet node already terminal; reconstruction of the root alone */
  WVK_NODE_NOT_TERMINAL = -42221,     /* packet node not terminal (join: below a terminal node), or no terminal list */
  WVK_CWT_STEP = -42222,              /* output step below 1 (internal only: the export replaces it by 1) */
  WVK_ENTROPY_PARAMETER = -42224,     /* entropy parameter out of range */
  WVK_SIZE_MISMATCH = -42225,         /* image synthesis sizes unusable; coefficient count differs from the node's */
  WVK_BAD_REFERENCE = -42226,         /* packet reference zero or not live, or a packet object that cannot be made */
  WVK_FILE_OPEN = -42228,             /* coefficient file cannot be opened */
  WVK_FILE_FORMAT = -42229,           /* coefficient file malformed or ends early */
  WVK_USER_WAVELET = -42230,          /* caller-supplied wavelet unusable or its interval not positive */
  WVK_NO_MEMORY = -20001,             /* memory allocation failed, or a call needing more than the process can get */
  WVK_COUNT_BELOW_ONE = -20003,       /* a support routine got a count below 1 (denoising: a level of no values) */
  WVK_UPSAMPLE_EMPTY = -20008,        /* an upsampled band of the synthesis would be empty */
  WVK_BAD_SELECTOR = -20061,          /* rule, entropy type, scaling or other selector out of its range */
  WVK_HOST_CODE_TOO_LARGE = INT32_MIN /* an output resize failed with a host code above 2147441448 */
} WvkResultCode;

/* Boundary extension of each line, column, node or level before one-level analysis. L is the
 * extension length of the filter pair: for equal lengths one less than the length; otherwise the longer
 * length if odd, one less if even. The examples extend 1 2 3 (1 2 4 for the line, 0 1 4 for the parabola). */
typedef enum WvkExtensionMode {
  WVK_EXTEND_ZERO = 0,       /* 0 0 | 1 2 3 | 0 0 */
  WVK_EXTEND_SYMMETRIC = 1,  /* half-sample mirror, 0 beyond one image: 0 3 2 1 | 1 2 3 | 3 2 1 0 */
  WVK_EXTEND_PERIODIC = 2,   /* 2 3 | 1 2 3 | 1 2 */
  WVK_EXTEND_TAPERED = 3,    /* the mirror image weighted by the second half of a Hann window of 2L + 1 points */
  WVK_EXTEND_CALLER = 4,     /* reserved: no export supplies extension samples, so this mode is rejected (-42204)
                                unless both filters have one tap (extension length 0) */
  WVK_EXTEND_LINEAR = 5,     /* line through the two end samples: -1 0 | 1 2 4 | 6 8 */
  WVK_EXTEND_QUADRATIC = 6   /* parabola through the three end samples: 9 4 1 | 0 1 4 | 9 16 25 */
} WvkExtensionMode;

/* Decimation phase of the one-level steps (image transforms, denoising). */
typedef enum WvkPhase { WVK_PHASE_EVEN = 0, WVK_PHASE_ODD = 1 } WvkPhase;

/* Wavelets of the continuous transform. */
typedef enum WvkWaveletType {
  WVK_MEXICAN_HAT = 0,
  WVK_MEYER = 1,
  WVK_MORLET = 2,
  WVK_USER_WAVELET_TYPE = 3  /* the samples and interval of the UserWavelet argument */
} WvkWaveletType;

/* Entropy measures of the packet decomposition, of s_0 .. s_(N-1) with parameter p (ln natural; a NaN p
 * passes every parameter test). */
typedef enum WvkEntropyType {
  WVK_ENTROPY_SHANNON = 0,     /* -sum s^2 ln(s^2) over s^2 != 0; any p */
  WVK_ENTROPY_THRESHOLD = 1,   /* number of |s| > p; p > 0 */
  WVK_ENTROPY_SURE = 2,        /* p^2 c + (2c - N) + sum of s^2 <= p^2, c the number of s^2 > p^2; p > 0 */
  WVK_ENTROPY_NORM = 3,        /* sum |s|^p; p >= 1 */
  WVK_ENTROPY_LOG_ENERGY = 4,  /* sum ln(s^2) over s^2 != 0; any p */
  WVK_ENTROPY_USER = 5         /* p itself; any p */
} WvkEntropyType;

/* Threshold rules of the denoising: the threshold for values of unit noise scale. Rules 0 and 1 take
 * the n values x of one level; rules 2 and 3 the total coefficient count N (every detail level and the
 * approximation), the same for every level. */
typedef enum WvkThresholdRule {
  WVK_RULE_SURE = 0,            /* minimiser of Stein's unbiased risk estimate of soft thresholding (first on ties) */
  WVK_RULE_HEURISTIC_SURE = 1,  /* sqrt(2 ln n) when floor(log2 n)^1.5 / sqrt(n) > sum(x^2) / n - 1 (the data
                                   look like pure noise), else min(SURE, sqrt(2 ln n)) */
  WVK_RULE_UNIVERSAL = 2,       /* sqrt(2 ln N) */
  WVK_RULE_MINIMAX = 3          /* 0.3936 + 0.1829 log2 N when N > 32, else 0 */
} WvkThresholdRule;

/* Thresholding of the denoising. */
typedef enum WvkThresholding {
  WVK_THRESHOLD_HARD = 0,  /* x kept, +0 where |x| <= t; a NaN t keeps every value */
  WVK_THRESHOLD_SOFT = 1   /* sign(x) max(|x| - t, 0): -0 for a negative x shrunk to 0, +0 for x = +-0; a NaN t
                              makes every nonzero x NaN; any nonzero value selects it */
} WvkThresholding;

/* Noise scaling of the denoising; an estimate is median(|d|) / 0.6745 of a level's values d (NaN when
 * they hold a NaN). */
typedef enum WvkNoiseScaling {
  WVK_NOISE_NONE = 0,         /* unit noise scale everywhere */
  WVK_NOISE_FINEST = 1,       /* the estimate of the finest detail, for every level (and a thresholded approximation) */
  WVK_NOISE_PER_LEVEL = 2     /* each level's own estimate (a thresholded approximation's too) */
} WvkNoiseScaling;

/* Treatment of the final approximation of the denoising. */
typedef enum WvkApproximation {
  WVK_APPROXIMATION_KEEP = 0,       /* kept unchanged */
  WVK_APPROXIMATION_THRESHOLD = 1,  /* thresholded and noise-scaled as one more level */
  WVK_APPROXIMATION_ZERO = 2        /* set to zero */
} WvkApproximation;

/* Decimal separator of StringConvertH. */
typedef enum WvkDecimalSeparator { WVK_DECIMAL_POINT = 0, WVK_DECIMAL_COMMA = 1 } WvkDecimalSeparator;

/* ---- Multirate filtering ---------------------------------------------------------------------- */

/* Filters X framed by leading and trailing samples with H and keeps every factor-th output from phase.
 * With z = leading, X, trailing (nz values) and nH taps, out[i] = sum over j = 0 .. nH-1 of
 * H[nH-1-j] z[phase + i factor + j] for the floor((nz - nH - phase) / factor) + 1 complete filter
 * positions (none when nz < nH + phase); outputs beyond those are 0. With nH - 1 zeros on each side
 * this is the full convolution, decimated. Leading and trailing may be empty.
 * out: nOut = ceil((nX + nLeading - phase) / factor) values.
 * Checks: X empty -42201; factor < 2 -42213; H empty -42218; phase < 0 or >= factor -42215.
 * After any failure out is emptied. */
WVK_EXPORT int32_t WvkDecimationFilterH(Float64ArrayHandle X, Float64ArrayHandle H, Float64ArrayHandle leading,
                                        Float64ArrayHandle trailing, int32_t factor, int32_t phase,
                                        Float64ArrayHandle out);

/* Upsamples X by factor (X[j] placed at s + j factor, s = (factor - phase) mod factor, zeros between)
 * and filters it with H, keeping outputs nH-1 .. of the full convolution.
 * out: nOut = nX factor - nH + phase + 1 values.
 * Checks: X empty -42201; factor < 2 -42214; H empty -42218; phase < 0 or >= factor -42215; nOut < 0
 * -42201 (nOut = 0 succeeds with an empty out). After any failure out is emptied. */
WVK_EXPORT int32_t WvkInterpolationFilterH(Float64ArrayHandle X, Float64ArrayHandle H, int32_t factor,
                                           int32_t phase, Float64ArrayHandle out);

/* Decimation of a stream block by block: the block X framed by the kept samples stateIn (nS values,
 * placed before X) and trailing (may be empty), decimated as WvkDecimationFilterH does.
 * out: nOut = ceil((nX + nS - phase) / factor) values. stateOut: nS values, the last nS samples of
 * stateIn followed by X, to pass as stateIn with the next block (stateIn is not changed). Every call
 * uses the phase it is given; the library keeps no state.
 * Checks: X empty -42201; factor < 2 -42213; H empty -42218; phase < 0 or >= factor -42215.
 * After any failure out is emptied; stateOut is written only after both resizes succeeded. */
WVK_EXPORT int32_t WvkOnlineDecimationFilterH(Float64ArrayHandle X, Float64ArrayHandle H,
                                              Float64ArrayHandle stateIn, Float64ArrayHandle stateOut,
                                              Float64ArrayHandle trailing, int32_t factor, int32_t phase,
                                              Float64ArrayHandle out);

/* Filter with taps spaced D samples apart over a stream. z is the history P (nP values, P may be null:
 * none) followed by the block X. For i = 0 .. count-1: out[i] = Q[i] when useSaved is nonzero and
 * i < nQ, else sum over j = 0 .. nH-1 of H[j] z[start + i - j D] (start < 0 counts as 0; D may be 0 or
 * negative). Then P[t] = z[advance + t] for t < nP and Q[t] = out[advance + t] for t < nQ (Q may be
 * null: none), so P and Q are ready for a next block that begins advance samples later.
 * out: resized to count values only if it holds fewer; otherwise it keeps its size and only its first
 * count values change. count <= 0 returns 0 and changes nothing.
 * Checks: X empty -42201; H empty -42218; then, for count > 0, a z position outside 0 .. nP + nX - 1
 * or a Q position beyond out -42201, before anything is written; a resize failure.
 * After any failure out is emptied and P and Q are unchanged. */
WVK_EXPORT int32_t WvkOnlinePolyPhaseFilterH(Float64ArrayHandle X, Float64ArrayHandle H, int32_t start, int32_t D,
                                             int32_t count, Float64ArrayHandle out, Float64ArrayHandle P,
                                             int32_t advance, int32_t useSaved, Float64ArrayHandle Q);

/* WvkOnlinePolyPhaseFilterH on X alone: no history, no saved outputs, advance 0. With s = max(start, 0)
 * (a negative start counts as 0, so start = INT32_MIN with D = 0 reads from x[0]), count > 0 needs
 * s >= (nH - 1) D and s + count <= nX for D >= 0, s + count + (nH - 1) |D| <= nX for D < 0; otherwise
 * -42201. Codes and outputs as there. */
WVK_EXPORT int32_t WvkPolyPhaseFilterH(Float64ArrayHandle X, Float64ArrayHandle H, int32_t start, int32_t D,
                                       int32_t count, Float64ArrayHandle out);

/* ---- One-level image analysis and synthesis --------------------------------------------------- */

/* One-level separable analysis of an R x C image (lines R = dimension 0): every line, then every
 * column, is extended by mode, filtered with both filters and decimated by 2 from phase. With L the
 * extension length of the two filter lengths, every band is R' x C', R' = ceil((R + L - phase) / 2),
 * C' = ceil((C + L - phase) / 2). Bands (filter along the lines, filter along the columns):
 * band1 (lowpass, lowpass), band2 (lowpass, highpass), band3 (highpass, lowpass), band4 (highpass,
 * highpass); docs/bands.md.
 * Checks: image with no lines or no columns -42201; a filter empty -42218; phase not 0 or 1 -42215;
 * these leave the bands untouched. Later: mode not 0, 1, 2, 3, 5, 6 -42204; mode 5 or 6 with lines or
 * columns too short (< 2, < 3) -42201; -20001; a resize failure. These empty all four bands. */
WVK_EXPORT int32_t WvkAnalysisFilterBank2DH(Float64Array2DHandle image, Float64ArrayHandle lowpass,
                                            Float64ArrayHandle highpass, int32_t mode, int32_t phase,
                                            Float64Array2DHandle band1, Float64Array2DHandle band2,
                                            Float64Array2DHandle band3, Float64Array2DHandle band4);

/* One-level synthesis of four bands (order as in the analysis) into an image. The band size R x C is
 * that of the last of band1 .. band4 whose two sizes are both above 0; an empty band counts as zeros.
 * Full size R'' x C'', R'' = 2R - L + phase, C'' = 2C - L + phase; the image is its top-left
 * rows x cols block, where rows (cols) <= 0 or above the full size means the full size. Synthesis of
 * the analysis bands with matching filters and rows = R, cols = C gives back an R x C image.
 * Checks: all four bands empty -42225; a filter empty -42218; phase not 0 or 1 -42216; R'' or C''
 * negative -42225; R'' or C'' zero -20008; -20001; a resize failure. Every failure empties image. */
WVK_EXPORT int32_t WvkSynthesisFilterBank2DH(Float64Array2DHandle band1, Float64Array2DHandle band2,
                                             Float64Array2DHandle band3, Float64Array2DHandle band4,
                                             Float64ArrayHandle lowpass, Float64ArrayHandle highpass,
                                             int32_t phase, int32_t rows, int32_t cols,
                                             Float64Array2DHandle image);

/* ---- Wavelet packets -------------------------------------------------------------------------- */
/* A packet object holds a binary tree of coefficient sequences behind a reference number. Nodes are
 * numbered from the root 0; the children of n are 2n + 1 (first filter) and 2n + 2 (second filter);
 * level j holds nodes 2^j - 1 .. 2^(j+1) - 2. Only terminal nodes hold coefficients; every node of
 * level j has the level's count n_j of values (see WvkWPacketDecomposition1DH). The entropy table has
 * an entry for every node from 0 to its highest node (see WvkWPacketReadEntropyH). Every packet export
 * fails with -42226 for a reference that is zero, never issued or deleted (decided without reading any
 * object); operations on one object are serialised by its lock, and a call that was waiting for the
 * lock while the reference was deleted also gets -42226. An address that names no node (NodeAddress)
 * gives -42219. */

/* Makes a packet object: the root alone, with no coefficients (tree string [0]; the root's entropy
 * reads as a NaN, see WvkWPacketReadEntropyH). *ref receives its non-zero reference number on success
 * only. Codes: ref null, or the object, its lock or its reference number cannot be made, -42226; the
 * tree cannot be allocated -20001. A failure leaves nothing behind. */
WVK_EXPORT int32_t WvkWPacketRefMakeH(uint32_t *ref);

/* Deletes a packet object: waits for an operation in progress on it to finish, then retires the
 * reference; every later call with it, and every call still waiting for the object, gets -42226.
 * Codes: reference zero, never issued or already deleted -42226 (of two deletions of one reference at
 * the same time, one returns 0 and the other -42226). */
WVK_EXPORT int32_t WvkWPacketRefDeleteH(uint32_t ref);

/* The tree string: one int32 node number per terminal node, left to right, stored as consecutive
 * 4-byte values after the size field in a block sized for that many float64 values (the size field
 * holds the node count; the remaining 4 bytes per node are zero). Codes: -42226; a resize failure.
 * After a failure treeString is emptied. */
WVK_EXPORT int32_t WvkWPacketReadTreeStrH(uint32_t ref, Float64ArrayHandle treeString);

/* Decomposes signal (N values) into the full packet tree of depth level: every node of every level is
 * extended by mode, filtered with both analysis filters and decimated by 2 (phase 1). Level j nodes
 * hold n_j values: n_0 = N; n_j = n_(j-1) / 2 for the periodic mode with n_(j-1) even, otherwise
 * ceil((n_(j-1) + L - 1) / 2), L the extension length of the analysis pair. Afterwards the tree string
 * is 2^level - 1 .. 2^(level+1) - 2, the entropy table holds the entropy (entropyType with parameter p)
 * of every node 0 .. 2^(level+1) - 2, the root included, and both filter pairs, mode, entropy type and
 * p are kept for later splits, joins and the reconstruction. Replaces any earlier tree. The mode is
 * checked only by the analysis steps: level 0 accepts and keeps any mode (a later split then fails
 * with it). A null pair counts as two empty filters.
 * Checks: a filter that cannot be copied -20001; signal empty -42201; level < 0 -42212; -42226; a
 * filter empty -42218; p <= 0 for types 1, 2 or p < 1 for type 3 -42224 (a NaN p passes); entropy
 * type not 0 .. 5 -20061 (all of these leave the object as it was). Then -20001 before anything is
 * computed when the tables of that depth would exceed int32 counts or the memory the process can get
 * (so for every level of 31 or more); an analysis failure (mode not usable -42204, mode 5 or 6 with
 * nodes of fewer than 2 or 3 values -42201) or -20001 while building. After these the object is in the
 * state of a newly made one (tree string [0], root without values, its entropy the quiet NaN), or,
 * when even that state cannot be allocated (-20001), keeps its earlier tree.
 * Mind the order of the pairs: (synthesis, analysis), the reverse of WvkDeNoise1DH's. */
WVK_EXPORT int32_t WvkWPacketDecomposition1DH(uint32_t ref, Float64ArrayHandle signal, int32_t level,
                                              int32_t mode, int32_t entropyType, double p,
                                              FilterPair *synthesis, FilterPair *analysis);

/* Copies the coefficients of one terminal node into out (all the node's values, in order).
 * Checks: no node -42219; -42226; node not terminal -42221; a resize failure. After a failure out is
 * emptied. */
WVK_EXPORT int32_t WvkWPacketReadCoeffH(uint32_t ref, NodeAddress *node, Float64ArrayHandle out);

/* Overwrites the coefficients of one terminal node with in (the node's entropy is not recomputed, in
 * is not resized). Checks: no node -42219; -42226; node not terminal -42221; count of in not the
 * node's -42225. After a failure the object is unchanged. */
WVK_EXPORT int32_t WvkWPacketWriteCoeffH(uint32_t ref, Float64ArrayHandle in, NodeAddress *node);

/* Writes the entropy table entry of a node to *entropy; the node need not be in the current tree. The
 * table holds nodes 0 .. highest node: a decomposition to level a fills 0 .. 2^(a+1) - 2; a split
 * records its two children and, when the right child lies beyond the table, extends it to that node,
 * the new slots before the children reading as the NaN whose 64 bits are all ones; a join keeps the
 * joined node's earlier entry and lowers the highest node by 2 for every merged pair whose right child
 * is then the highest entry (deepest level first, right to left within a level). Node 0 of a newly
 * made object (or after a failed decomposition) reads as the quiet NaN 0x7FF8000000000000.
 * Checks: -42226; no node or node above the highest node -42219; entropy null -42201. After a failure
 * *entropy is not written. */
WVK_EXPORT int32_t WvkWPacketReadEntropyH(uint32_t ref, NodeAddress *node, double *entropy);

/* Joins the whole tree into the root as WvkWPacketJoin1DH of node 0 does and returns the root's values:
 * N values, the signal length of the last decomposition. Afterwards the tree is the root alone holding
 * those values (tree string [0]).
 * Checks: -42226; -20001; tree already the root alone (a new object, a level-0 decomposition, a
 * second reconstruction) -42220; the join's synthesis errors and -20001, which leave the object
 * unchanged; then a resize failure, after which the tree is already the root alone. After a failure
 * out is emptied. */
WVK_EXPORT int32_t WvkWPacketReconstruction1DH(uint32_t ref, Float64ArrayHandle out);

/* Replaces one terminal node of m values by its two children: one analysis level with the kept
 * filters and mode (phase 1), each child holding m / 2 values for the periodic mode with m even,
 * otherwise ceil((m + L - 1) / 2); their entropies are recorded with the kept type and parameter.
 * Checks: -42226; no node -42219; node not terminal or terminal list empty -42221; analysis errors
 * (node without values, such as the root of a new object, -42201; kept mode not usable -42204, or
 * -42201 for nodes too short for mode 5 or 6); -20001, also for a node of level 30 (its children would
 * have no int32 numbers) and for tables that would exceed int32 counts or the memory left. After a
 * failure the object is unchanged. */
WVK_EXPORT int32_t WvkWPacketSplit1DH(uint32_t ref, NodeAddress *node);

/* Merges the subtree below an internal node back into it by synthesis with the kept synthesis filters
 * (phase 1), deepest level first. A node of level j receives the first n_j values of the synthesis of
 * its children (zeros where the synthesis is shorter); a child holding half its parent's count is
 * first extended periodically as far as the synthesis needs. The node keeps its earlier entropy; the
 * entropy table shrinks as WvkWPacketReadEntropyH says.
 * Checks: -42226; no node -42219; node terminal -42220; level of the address (not of the node) not
 * below the depth of the tree -42219; node below a terminal node -42221; synthesis errors (children
 * without values -42201; -20008); -20001. After a failure the object is unchanged: the merges are
 * committed together. */
WVK_EXPORT int32_t WvkWPacketJoin1DH(uint32_t ref, NodeAddress *node);

/* ---- Denoising -------------------------------------------------------------------------------- */

/* Wavelet shrinkage of x (n samples) into out (n samples, in signal order): decomposition into
 * `levels` levels with the analysis pair (lowpass first: its output is the approximation),
 * thresholding of every detail level by rule (WvkThresholdRule), soft (nonzero) or hard (0), with
 * noise scaling `scaling` (WvkNoiseScaling), treatment `approximation` of the final approximation
 * (WvkApproximation; only the low 16 bits count), and reconstruction with the synthesis pair, of which
 * out holds the first n samples. levels 0 means floor(log2 n); a requested count above log2 n rounded
 * to the nearest integer (halves up) is reduced to it. Level j has n_j = ceil((n_(j-1) + L - phase) / 2)
 * detail values (n_0 = n, L the extension length of the analysis pair), and the approximation as many
 * as the last level.
 * mode (WvkExtensionMode) is passed on unchecked; phase 0 or 1 (compared as unsigned) is used by every
 * analysis and synthesis step. A null pair counts as two empty filters.
 * A level of values x with noise scale s becomes x thresholded with t s, t the rule's threshold for
 * unit noise scale: of the level's values x / s for rules 0 and 1, but t = 0 when s < 2^-26 max(x)
 * (the largest signed value) and, for rule 0, when s = 0. A noise scale of values holding a NaN is NaN
 * and makes t s NaN; without noise scaling, rule 0 of values holding a NaN gives a NaN threshold and
 * rule 1 the universal one. A NaN threshold keeps the level (hard) or makes its nonzero values NaN
 * (soft).
 * Checks: n < 1 -42201; a filter empty -42218; levels < 0 -42212; phase above 1 -42216; then an input
 * that cannot be copied -20001 and a resize failure of out; then -20001 wherever working memory is
 * missing (also, before anything is computed, for more than 2^31 - 1 coefficients); a signal of one
 * sample -42212; mode not usable -42204, or -42201 for a level too short for mode 5 or 6; approximation
 * out of range -20061; scaling out of range -20061, a noise estimate that fails (a level of no values)
 * -20001; rule out of range -20061 (reported only where a rule is evaluated: not for a level that gets
 * t = 0 above), a level of no values -20003; a level output of no samples or a reconstruction shorter
 * than n -42201. After a failure out is emptied.
 * Mind the order of the pairs: (analysis, synthesis), the reverse of the packet exports'. */
WVK_EXPORT int32_t WvkDeNoise1DH(Float64ArrayHandle x, int32_t levels, int32_t rule, int32_t soft, int32_t scaling,
                                 int32_t mode, FilterPair *analysis, FilterPair *synthesis, uint32_t phase,
                                 uint32_t approximation, Float64ArrayHandle out);

/* ---- Continuous wavelet transform ------------------------------------------------------------- */

/* Continuous wavelet transform of x (n samples) at the scales a_0 .. a_(S-1) with the wavelet type
 * (WvkWaveletType), through the running integral of the wavelet, output every step samples (step < 1
 * or > n counts as 1). For type 3, user->samples holds the wavelet's m samples and user->delta their
 * interval; user must point to a valid cluster for every type.
 * out: floor(n / step) lines by S columns; element (i, k) is the coefficient of scale a_k at time
 * i step, normalised by -sqrt(a_k). table->first: the wavelet's abscissae; table->second: its
 * integral table (types 0 to 2, 1024 values each) or delta times the samples (type 3, m values each).
 * Each column is the direct sum of its products, except that a long filter's column may come from an
 * FFT convolution (the same bits on every machine), within 1e-12 of the direct sums relative to the
 * column's largest magnitude; only finite data takes that path.
 * Checks: x empty -42201; type 3 with fewer than 2 samples or delta not > 0 (NaN included) -42230;
 * type not 0 .. 3 -42211; a scale that is not a finite number > 0, or too large for 32-bit counts,
 * -42201; -20001; a resize failure. After a failure out and both table arrays are emptied. */
WVK_EXPORT int32_t WvkConWaveletTransformH(Float64ArrayHandle x, int32_t type, UserWavelet *user,
                                           Float64ArrayHandle scales, int32_t step, Float64Array2DHandle out,
                                           FilterPair *table);

/* ---- Scaling function and mother wavelet ------------------------------------------------------ */

/* Samples of the scaling function phi and the mother wavelet psi of the pair (filters->first = lowpass
 * h, filters->second = highpass g) by `level` = J steps of the cascade algorithm on the grid of step
 * 2^-J. With n the longer filter length (the shorter one centred), phi and psi hold c = (n - 1) 2^J
 * values at t = m 2^-J, m = 0 .. c-1 (the end point n - 1 excluded). *step receives 2^-J.
 * Checks: a filter empty -42218; J < 1, or J so large that (n - 1) 2^J does not fit in int32, -42217;
 * -20001; a resize failure. After a failure phi and psi are emptied and *step is 0.0. */
WVK_EXPORT int32_t WvkMotherWavScalingH(FilterPair *filters, int32_t level, Float64ArrayHandle phi,
                                        Float64ArrayHandle psi, double *step);

/* ---- Coefficient files and numeric text ------------------------------------------------------- */

/* Reads a filter bank from a text file (format and example in docs/coefficient-files.md): four groups
 * of numbers separated by empty lines, text lines before and between them skipped, point or comma as
 * decimal separator whatever the locale. analysis->first, analysis->second receive groups 1 and 2
 * (analysis lowpass, highpass), synthesis->first, synthesis->second groups 3 and 4.
 * A null pair, or a null handle in a pair, has nowhere to receive its groups: they are read and
 * skipped, and the call still returns 0 (no -42201, unlike the other exports' outputs).
 * Codes: path cannot be opened -42228; the file ends before four complete groups -42229 (the outputs
 * are untouched after both); -20001; a resize failure (outputs already written keep their contents). */
WVK_EXPORT int32_t WvkReadCoeffWFBDH(const char *path, FilterPair *analysis, FilterPair *synthesis);

/* Reduces a text to its numbers: number characters (0-9 E e . , + -) pass, every other run of bytes
 * becomes one space, a line feed ends a line, empty lines, leading separators, spaces before a line end
 * and a final space are dropped. mode 1 (WVK_DECIMAL_COMMA) turns every '.' into ','; any other mode
 * turns every ',' into '.'. out: the normalised bytes (at most as many as in).
 * Codes: -20001; a resize failure. */
WVK_EXPORT int32_t StringConvertH(TextHandle in, int32_t mode, TextHandle out);

/* ---- Binding ---------------------------------------------------------------------------------- */

/* Names the host run-time module (on POSIX the value dlopen returns, on Windows an HMODULE) in which
 * NumericArrayResize is looked up, replacing any earlier value; returns the same value. Without it the
 * first resize looks in the main program (if it exports "gDXRTVersion" or "AZNewHandle") and else in
 * the loaded run-time module (libdxrt.so, dxrt.dll). If none is found, or the module lacks the routine,
 * the process ends with a fatal report and exit code 1 (docs/binding.md). A module named after the
 * routine was found does not change it. */
WVK_EXPORT void *SetDXRTModule(void *module);

#ifdef __cplusplus
}
#endif

#endif
