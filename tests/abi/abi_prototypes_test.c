/* Calls every prototype of the public header, from C, through the shared library: a declared export
 * that the library lacks fails the link. Each call is made with arguments that stop at its first check,
 * so the named result codes of the header are checked too. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "dxrt/dxrt.h"
#include "wvk/wvk.h"

static int failures = 0;

/* The call is evaluated once into got, so reporting a mismatch does not run the export again. The
   do/while wrapper makes the macro a single statement that takes a semicolon. */
#define EXPECT_CODE(call, want)                                                              \
  do {                                                                                       \
    const int32_t got = (call);                                                              \
    if (got != (want)) {                                                                     \
      fprintf(stderr, "%s:%d: %s gave %d, want %d\n", __FILE__, __LINE__, #call, got, want); \
      ++failures;                                                                            \
    }                                                                                        \
  } while (0)

int main(void) {
  /* The array none stands in for every empty 1D input and for both halves of the pair empty, so it
     is freed once at the end, not once per use. */
  Float64ArrayHandle none = DxrtNewArray1D(0, NULL), out = DxrtNewArray1D(0, NULL), out2 = DxrtNewArray1D(0, NULL);
  Float64Array2DHandle image = DxrtNewArray2D(0, 0, NULL), b1 = DxrtNewArray2D(0, 0, NULL),
                       b2 = DxrtNewArray2D(0, 0, NULL), b3 = DxrtNewArray2D(0, 0, NULL),
                       b4 = DxrtNewArray2D(0, 0, NULL);
  FilterPair empty = {none, none}, table = {out, out2};
  UserWavelet user;
  memset(&user, 0, sizeof user);
  user.delta = 1.0;
  user.samples = none;
  /* A nonzero start lets the later check tell a step that was reset from one that was never
     written. */
  double step = 1.0;

  EXPECT_CODE(WvkDecimationFilterH(none, none, none, none, 2, 0, out), WVK_EMPTY_INPUT);
  EXPECT_CODE(WvkInterpolationFilterH(none, none, 2, 0, out), WVK_EMPTY_INPUT);
  EXPECT_CODE(WvkOnlineDecimationFilterH(none, none, none, out2, none, 2, 0, out), WVK_EMPTY_INPUT);
  EXPECT_CODE(WvkOnlinePolyPhaseFilterH(none, none, 0, 1, 1, out, NULL, 0, 0, NULL), WVK_EMPTY_INPUT);
  EXPECT_CODE(WvkPolyPhaseFilterH(none, none, 0, 1, 1, out), WVK_EMPTY_INPUT);
  EXPECT_CODE(WvkAnalysisFilterBank2DH(image, none, none, WVK_EXTEND_ZERO, WVK_PHASE_EVEN, b1, b2, b3, b4),
              WVK_EMPTY_INPUT);
  /* Empty bands are reported here as a size mismatch, unlike the empty inputs of the calls above. */
  EXPECT_CODE(WvkSynthesisFilterBank2DH(b1, b2, b3, b4, none, none, WVK_PHASE_EVEN, 0, 0, image), WVK_SIZE_MISMATCH);

  {
    uint32_t ref = 0;
    /* A level and index of 0 and -1, in either order, work out to node -1 in NodeFromAddress,
       which makes negative an invalid address; root is node 0. */
    NodeAddress root = {0, 0, 0}, negative = {0, -1, 0};
    double entropy = 0;
    /* The calls below depend on this order: the reference is made first, used while it holds no
       decomposition, and deleted last. */
    EXPECT_CODE(WvkWPacketRefMakeH(&ref), WVK_OK);
    EXPECT_CODE(WvkWPacketReadTreeStrH(ref, out), WVK_OK);
    EXPECT_CODE(WvkWPacketDecomposition1DH(ref, none, 1, WVK_EXTEND_ZERO, WVK_ENTROPY_SHANNON, 0, &empty, &empty),
                WVK_EMPTY_INPUT);
    EXPECT_CODE(WvkWPacketReadCoeffH(ref, &negative, out), WVK_NODE_NUMBER);
    EXPECT_CODE(WvkWPacketWriteCoeffH(ref, none, &negative), WVK_NODE_NUMBER);
    /* This passes the literal 0 instead of ref, so the reference is refused although the address
       is valid. */
    EXPECT_CODE(WvkWPacketReadEntropyH(0, &root, &entropy), WVK_BAD_REFERENCE);
    /* The refused decomposition stored no coefficients, so the root has nothing to split. It has
       no children either, so the join and the reconstruction below stop with the terminal-node
       code. */
    EXPECT_CODE(WvkWPacketSplit1DH(ref, &root), WVK_EMPTY_INPUT);
    EXPECT_CODE(WvkWPacketJoin1DH(ref, &root), WVK_NODE_TERMINAL);
    EXPECT_CODE(WvkWPacketReconstruction1DH(ref, out), WVK_NODE_TERMINAL);
    EXPECT_CODE(WvkWPacketRefDeleteH(ref), WVK_OK);
    /* Deleting the same reference again must fail, which shows that the first delete really
       retired it. */
    EXPECT_CODE(WvkWPacketRefDeleteH(ref), WVK_BAD_REFERENCE);
  }
  EXPECT_CODE(WvkDeNoise1DH(none, 0, WVK_RULE_UNIVERSAL, WVK_THRESHOLD_SOFT, WVK_NOISE_NONE, WVK_EXTEND_ZERO, &empty,
                            &empty, WVK_PHASE_EVEN, WVK_APPROXIMATION_KEEP, out),
              WVK_EMPTY_INPUT);

  EXPECT_CODE(WvkConWaveletTransformH(none, WVK_MEXICAN_HAT, &user, none, 1, image, &table), WVK_EMPTY_INPUT);
  /* With both filters empty, MaxMotherLevel is 0 and level 1 is out of range too; the empty filter
     is the code that must be reported. */
  EXPECT_CODE(WvkMotherWavScalingH(&empty, 1, out, out2, &step), WVK_EMPTY_FILTER);
  if (step != 0.0) {
    fprintf(stderr, "step after a failure is %g, want 0\n", step);
    ++failures;
  }
  EXPECT_CODE(WvkReadCoeffWFBDH("/nonexistent/wvk/coefficients.txt", &empty, &empty), WVK_FILE_OPEN);
  {
    const uint8_t text[] = "x = 1,5;";
    /* strlen leaves out the terminating zero, so the text handle receives just the 8 visible
       characters. */
    TextHandle in = DxrtNewText((int32_t)strlen((const char*)text), text), converted = DxrtNewText(0, NULL);
    EXPECT_CODE(StringConvertH(in, WVK_DECIMAL_POINT, converted), WVK_OK);
    /* The label, the spaces and the semicolon are dropped and the decimal comma becomes a point.
       The size is compared before the bytes, so memcmp reads no further than the three characters
       present. */
    if (DxrtTextSize(converted) != 3 || memcmp(DxrtTextBytes(converted), "1.5", 3) != 0) {
      fprintf(stderr, "StringConvertH did not give 1.5\n");
      ++failures;
    }
    DxrtFreeText(in);
    DxrtFreeText(converted);
  }
  if (SetDXRTModule(NULL) != NULL) {
    fprintf(stderr, "SetDXRTModule did not return its argument\n");
    ++failures;
  }

  DxrtFreeArray1D(none);
  DxrtFreeArray1D(out);
  DxrtFreeArray1D(out2);
  DxrtFreeArray2D(image);
  DxrtFreeArray2D(b1);
  DxrtFreeArray2D(b2);
  DxrtFreeArray2D(b3);
  DxrtFreeArray2D(b4);
  if (failures == 0) printf("abi: every prototype called\n");
  return failures == 0 ? 0 : 1;
}
