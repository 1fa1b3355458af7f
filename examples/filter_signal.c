/* A small host program: makes a noisy two-tone signal, halves its rate with a low-pass filter through
 * the library, doubles it again, and prints both lengths and the first few samples. */
#include <math.h>
#include <stdio.h>

#include "dxrt/dxrt.h"
#include "wvk/wvk.h"

int main(void) {
  enum { kSamples = 64 };
  double signal[kSamples];
  for (int i = 0; i < kSamples; ++i) signal[i] = sin(0.1 * i) + 0.25 * sin(2.9 * i);
  /* 4-tap Daubechies low-pass filter. */
  const double s3 = sqrt(3.0), norm = 4.0 * sqrt(2.0);
  const double h[4] = {(1 + s3) / norm, (3 + s3) / norm, (3 - s3) / norm, (1 - s3) / norm};
  const double zeros[3] = {0, 0, 0};

  Float64ArrayHandle x = DxrtNewArray1D(kSamples, signal), filter = DxrtNewArray1D(4, h);
  Float64ArrayHandle lead = DxrtNewArray1D(3, zeros), trail = DxrtNewArray1D(3, zeros);
  Float64ArrayHandle low = DxrtNewArray1D(0, NULL), back = DxrtNewArray1D(0, NULL);

  int32_t code = WvkDecimationFilterH(x, filter, lead, trail, 2, 0, low);
  if (code == 0) code = WvkInterpolationFilterH(low, filter, 2, 0, back);
  if (code != 0) {
    fprintf(stderr, "filtering failed with code %d\n", code);
  } else {
    printf("input %d samples, decimated %d, interpolated %d\n", DxrtSize1D(x), DxrtSize1D(low), DxrtSize1D(back));
    for (int i = 0; i < 8; ++i)
      printf("%2d  x % .6f  low % .6f  back % .6f\n", i, signal[i], DxrtGet1D(low, i), DxrtGet1D(back, i));
  }
  DxrtFreeArray1D(x);
  DxrtFreeArray1D(filter);
  DxrtFreeArray1D(lead);
  DxrtFreeArray1D(trail);
  DxrtFreeArray1D(low);
  DxrtFreeArray1D(back);
  return code == 0 ? 0 : 1;
}
