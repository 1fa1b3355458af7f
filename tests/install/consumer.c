/* A program outside any host: makes handles of every kind with the stand-in run-time, calls exports
 * through the installed header and library, and checks a few results. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "dxrt/dxrt.h"
#include "wvk/wvk.h"

/* Counts failed checks and decides the exit status of main. */
static int failures = 0;

/* Reports and carries on instead of stopping, so one run lists every failed check; later checks
   may then fail as a result of an earlier one. */
static void expect(int ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "consumer: %s\n", what);
    ++failures;
  }
}

int main(void) {
  /* Decimation of 1 .. 6 by the filter 1, 1 and factor 2 gives 3, 7, 11. */
  const double x[6] = {1, 2, 3, 4, 5, 6}, h[2] = {1, 1};
  Float64ArrayHandle X = DxrtNewArray1D(6, x), H = DxrtNewArray1D(2, h), out = DxrtNewArray1D(0, NULL);
  expect(WvkDecimationFilterH(X, H, NULL, NULL, 2, WVK_PHASE_EVEN, out) == WVK_OK, "decimation failed");
  expect(DxrtSize1D(out) == 3 && DxrtGet1D(out, 0) == 3 && DxrtGet1D(out, 1) == 7 && DxrtGet1D(out, 2) == 11,
         "decimation gave the wrong values");
  expect(WvkDecimationFilterH(X, H, NULL, NULL, 1, WVK_PHASE_EVEN, out) == WVK_DECIMATION_FACTOR,
         "factor 1 was not refused");

  /* One-level analysis of a 4 x 4 image with the Haar pair, then synthesis back to 4 x 4. */
  const double r = sqrt(0.5), low[2] = {r, r}, high[2] = {-r, r};
  double pixels[16];
  for (int i = 0; i < 16; ++i) pixels[i] = i * i % 7;
  Float64Array2DHandle image = DxrtNewArray2D(4, 4, pixels), back = DxrtNewArray2D(0, 0, NULL);
  Float64Array2DHandle band[4];
  for (int k = 0; k < 4; ++k) band[k] = DxrtNewArray2D(0, 0, NULL);
  Float64ArrayHandle L = DxrtNewArray1D(2, low), Hi = DxrtNewArray1D(2, high);
  expect(WvkAnalysisFilterBank2DH(image, L, Hi, WVK_EXTEND_PERIODIC, WVK_PHASE_ODD, band[0], band[1], band[2],
                                  band[3]) == WVK_OK,
         "image analysis failed");
  expect(DxrtRows2D(band[0]) == 2 && DxrtCols2D(band[0]) == 2, "bands are not 2 x 2");
  const double hr[2] = {r, r}, hh[2] = {r, -r};
  Float64ArrayHandle SL = DxrtNewArray1D(2, hr), SH = DxrtNewArray1D(2, hh);
  expect(WvkSynthesisFilterBank2DH(band[0], band[1], band[2], band[3], SL, SH, WVK_PHASE_ODD, 4, 4, back) == WVK_OK,
         "image synthesis failed");
  expect(DxrtRows2D(back) == 4 && DxrtCols2D(back) == 4, "synthesised image is not 4 x 4");
  double worst = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) worst = fmax(worst, fabs(DxrtGet2D(back, i, j) - pixels[i * 4 + j]));
  expect(worst < 1e-12, "synthesis did not reconstruct the image");

  /* Numeric text with a decimal comma asked for. */
  const char* text = "a = 1.5; b = -2,25\r\n";
  TextHandle in = DxrtNewText((int32_t)strlen(text), (const uint8_t*)text), converted = DxrtNewText(0, NULL);
  expect(StringConvertH(in, WVK_DECIMAL_COMMA, converted) == WVK_OK, "text conversion failed");
  expect(DxrtTextSize(converted) == 10 && memcmp(DxrtTextBytes(converted), "1,5 -2,25\n", 10) == 0,
         "text conversion gave the wrong bytes");

#ifdef WVK_WAVELETS
  /* The installed db2 file, found through the package's wavelet folder: four filters of four taps. */
  Float64ArrayHandle taps[4];
  for (int k = 0; k < 4; ++k) taps[k] = DxrtNewArray1D(0, NULL);
  FilterPair analysis = {taps[0], taps[1]}, synthesis = {taps[2], taps[3]};
  expect(WvkReadCoeffWFBDH(WVK_WAVELETS "/db2.txt", &analysis, &synthesis) == WVK_OK,
         "the installed db2.txt was not read from " WVK_WAVELETS);
  expect(DxrtSize1D(taps[0]) == 4 && fabs(DxrtGet1D(taps[0], 0) + DxrtGet1D(taps[0], 1) + DxrtGet1D(taps[0], 2) +
                                          DxrtGet1D(taps[0], 3) - sqrt(2.0)) < 1e-12,
         "the installed db2 low-pass filter is wrong");
  for (int k = 0; k < 4; ++k) DxrtFreeArray1D(taps[k]);
#endif

  DxrtFreeArray1D(X);
  DxrtFreeArray1D(H);
  DxrtFreeArray1D(out);
  DxrtFreeArray1D(L);
  DxrtFreeArray1D(Hi);
  DxrtFreeArray1D(SL);
  DxrtFreeArray1D(SH);
  DxrtFreeArray2D(image);
  DxrtFreeArray2D(back);
  for (int k = 0; k < 4; ++k) DxrtFreeArray2D(band[k]);
  DxrtFreeText(in);
  DxrtFreeText(converted);
  if (failures == 0) printf("consumer: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
