/* Calls the library from C through the public header only, with the packed handle layout. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "dxrt/dxrt.h"
#include "wvk/wvk.h"

/* Failed checks are counted rather than ending the run, so one run reports them all; the count
   decides the exit status. */
static int failures = 0;

#define EXPECT(cond)                                             \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

int main(void) {
  EXPECT(sizeof(FilterPair) == 2 * sizeof(void*));
  EXPECT(sizeof(NodeAddress) == 12);
  EXPECT(offsetof(UserWavelet, delta) == 8 && offsetof(UserWavelet, samples) == 16);
  /* Natural alignment of 8 bytes would move the doubles of the 1D array from offset 4 to 8, so
     this fails if the C side loses the packing. */
  EXPECT(offsetof(WvkF64Arr1D, elt) == 4 && offsetof(WvkF64Arr2D, elt) == 8 && offsetof(WvkText, str) == 4);

  const double x[6] = {1, 2, 3, 4, 5, 6}, h[2] = {1, 1};
  Float64ArrayHandle X = DxrtNewArray1D(6, x), H = DxrtNewArray1D(2, h), out = DxrtNewArray1D(0, NULL);
  /* The taps 1, 1 add neighbouring samples and every second sum is kept: 1 + 2 = 3, 3 + 4 = 7, 5 +
     6 = 11. */
  EXPECT(WvkDecimationFilterH(X, H, NULL, NULL, 2, 0, out) == 0);
  EXPECT(DxrtSize1D(out) == 3 && (*out)->elt[0] == 3 && (*out)->elt[1] == 7 && (*out)->elt[2] == 11);
  EXPECT(WvkDecimationFilterH(X, H, NULL, NULL, 1, 0, out) == -42213);
  /* The output still held three values from the first call, so this shows that a refused call
     empties it. */
  EXPECT(DxrtSize1D(out) == 0);
  EXPECT(WvkInterpolationFilterH(X, H, 2, 1, out) == 0);
  /* Six samples at factor 2 give 12 values. */
  EXPECT(DxrtSize1D(out) == 12);
  EXPECT(SetDXRTModule(NULL) == NULL);
  DxrtFreeArray1D(X);
  DxrtFreeArray1D(H);
  DxrtFreeArray1D(out);
  if (failures == 0) printf("abi: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
