/* Writes the sample data of the demo into a folder: the Doppler and Blocks test signals (1024 samples,
 * scaled to a standard deviation of 7), the same with Gaussian noise of standard deviation 1, and a 64 x 64
 * grey test image. The noise comes from a fixed-seed generator, so every run writes the same files.
 * Usage: make_samples FOLDER */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum { kSamples = 1024, kSide = 64 };

static uint64_t state = 20261223u;

/* Uniform in (0, 1) from a 64-bit linear congruential generator (Knuth's MMIX constants). */
static double Uniform(void) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return ((double)(state >> 11) + 0.5) / 9007199254740992.0;
}

/* Standard normal by the Box-Muller transform. */
static double Gaussian(void) {
  const double pi = 3.14159265358979323846;
  return sqrt(-2.0 * log(Uniform())) * cos(2.0 * pi * Uniform());
}

static void Standardise(double* x, int n, double sd) {
  double mean = 0, var = 0;
  for (int i = 0; i < n; ++i) mean += x[i];
  mean /= n;
  for (int i = 0; i < n; ++i) var += (x[i] - mean) * (x[i] - mean);
  const double scale = sd / sqrt(var / n);
  for (int i = 0; i < n; ++i) x[i] *= scale;
}

static int WriteColumn(const char* folder, const char* name, const double* x, int n) {
  char path[4096];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  FILE* f = fopen(path, "w");
  if (f == NULL) {
    fprintf(stderr, "make_samples: cannot write %s\n", path);
    return 1;
  }
  for (int i = 0; i < n; ++i) fprintf(f, "%.17g\n", x[i]);
  return fclose(f) != 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: make_samples FOLDER\n");
    return 2;
  }
  const char* folder = argv[1];
  const double pi = 3.14159265358979323846;
  static double doppler[kSamples], blocks[kSamples], noisy[kSamples];
  /* Donoho and Johnstone's test signals on t = (i + 0.5) / n. */
  const double pos[11] = {0.1, 0.13, 0.15, 0.23, 0.25, 0.40, 0.44, 0.65, 0.76, 0.78, 0.81};
  const double height[11] = {4, -5, 3, -4, 5, -4.2, 2.1, 4.3, -3.1, 2.1, -4.2};
  for (int i = 0; i < kSamples; ++i) {
    const double t = (i + 0.5) / kSamples;
    doppler[i] = sqrt(t * (1 - t)) * sin(2 * pi * 1.05 / (t + 0.05));
    blocks[i] = 0;
    for (int j = 0; j < 11; ++j) blocks[i] += t >= pos[j] ? height[j] : 0;
  }
  Standardise(doppler, kSamples, 7);
  Standardise(blocks, kSamples, 7);
  int bad = WriteColumn(folder, "doppler_clean.txt", doppler, kSamples);
  for (int i = 0; i < kSamples; ++i) noisy[i] = doppler[i] + Gaussian();
  bad |= WriteColumn(folder, "doppler_noisy.txt", noisy, kSamples);
  bad |= WriteColumn(folder, "blocks_clean.txt", blocks, kSamples);
  for (int i = 0; i < kSamples; ++i) noisy[i] = blocks[i] + Gaussian();
  bad |= WriteColumn(folder, "blocks_noisy.txt", noisy, kSamples);

  /* Test image: a shaded background, a bright disc, a dark square and fine vertical stripes. */
  char path[4096];
  snprintf(path, sizeof path, "%s/image.pgm", folder);
  FILE* f = fopen(path, "wb");
  if (f == NULL) {
    fprintf(stderr, "make_samples: cannot write %s\n", path);
    return 1;
  }
  fprintf(f, "P5\n%d %d\n255\n", kSide, kSide);
  for (int r = 0; r < kSide; ++r)
    for (int c = 0; c < kSide; ++c) {
      double v = 60 + 1.5 * r + c;
      if ((r - 22) * (r - 22) + (c - 40) * (c - 40) < 13 * 13) v = 235;
      if (r >= 36 && r < 56 && c >= 8 && c < 28) v = 20;
      if (r >= 44 && c >= 40 && c < 60 && (c / 2) % 2 == 0) v += 60;
      fputc(v > 255 ? 255 : (int)v, f);
    }
  bad |= fclose(f) != 0;
  return bad ? 1 : 0;
}
