// The image exports' failure paths: ordered checks, outputs kept or emptied, resize and allocation
// failures, odd inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/scratch.h"
#include "filters/multirate.h"
#include "filters/onelevel.h"
#include "image/filterbank2d_tables.h"
#include "image/image_testing.h"

namespace {

using namespace imagetest;
using Filters = std::vector<double>;

const Filters kLow = {-0.12940952255126037, 0.2241438680420134, 0.8365163037378079, 0.48296291314453416};  // db2
const Filters kHigh = {-0.48296291314453416, 0.8365163037378079, -0.2241438680420134, -0.12940952255126037};
const Filters kRecLow = {0.48296291314453416, 0.8365163037378079, 0.2241438680420134, -0.12940952255126037};
const Filters kRecHigh = {-0.12940952255126037, -0.2241438680420134, 0.8365163037378079, -0.48296291314453416};
const Filters kNone = {};

const Matrix kCanary = Ramp(2, 3, 99);

struct AnalysisCase {
  const char* what;
  Matrix image;
  Filters f1, f2;
  int32_t mode, phase;
  int32_t code;
  bool kept;  // outputs left as they were (else emptied)
};

// Each case breaks one argument (or two, to show which check comes first).
TEST(ImageAnalysisExport, ChecksInOrder) {
  const Matrix x = Ramp(4, 5, 1);
  const AnalysisCase cases[] = {
      {"no lines", {0, 5, {}}, kLow, kHigh, 1, 0, -42201, true},
      {"no columns", {4, 0, {}}, kLow, kHigh, 1, 0, -42201, true},
      {"no lines, empty filter, phase 2", {0, 5, {}}, kNone, kHigh, 1, 2, -42201, true},
      {"empty first filter", x, kNone, kHigh, 1, 0, -42218, true},
      {"empty second filter", x, kLow, kNone, 1, 0, -42218, true},
      {"empty filter, phase 2, mode 7", x, kLow, kNone, 7, 2, -42218, true},
      {"phase 2", x, kLow, kHigh, 1, 2, -42215, true},
      {"phase -1", x, kLow, kHigh, 1, -1, -42215, true},
      {"phase 2, mode 7", x, kLow, kHigh, 7, 2, -42215, true},
      {"mode 7", x, kLow, kHigh, 7, 0, -42204, false},
      {"mode -1", x, kLow, kHigh, -1, 1, -42204, false},
      {"mode 4 without caller extensions", x, kLow, kHigh, 4, 0, -42204, false},
      {"linear extension of one-sample columns", Ramp(1, 5, 2), kLow, kHigh, 5, 0, -42201, false},
      {"quadratic extension of two-sample lines", Ramp(6, 2, 2), kLow, kHigh, 6, 1, -42201, false},
  };
  for (const AnalysisCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Analysis a = Analyse(c.image, c.f1, c.f2, c.mode, c.phase, kCanary);
    EXPECT_EQ(a.code, c.code);
    for (const Matrix& band : a.band) EXPECT_TRUE(c.kept ? Same(band, kCanary) : Empty(band));
  }
}

// Null handles count as empty inputs.
TEST(ImageAnalysisExport, NullInputs) {
  Array2D b1(kCanary), b2(kCanary), b3(kCanary), b4(kCanary);
  Array1D h(kLow);
  EXPECT_EQ(WvkAnalysisFilterBank2DH(nullptr, h.get(), h.get(), 0, 0, b1.get(), b2.get(), b3.get(), b4.get()), -42201);
  Array2D x(Ramp(3, 3, 1));
  EXPECT_EQ(WvkAnalysisFilterBank2DH(x.get(), nullptr, h.get(), 0, 0, b1.get(), b2.get(), b3.get(), b4.get()), -42218);
  EXPECT_TRUE(Same(b1.read(), kCanary));
}

// Mode 4 needs no extension with one-tap filters (F = 0) and then succeeds.
TEST(ImageAnalysisExport, CallerExtensionModeWithoutExtension) {
  const Analysis a = Analyse(Ramp(3, 4, 5), {2.0}, {-1.0}, 4, 0);
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.band[0].rows, 2);
  EXPECT_EQ(a.band[0].cols, 2);
  EXPECT_EQ(a.band[3].at(1, 1), Ramp(3, 4, 5).at(2, 2));  // (-1) * (-1) * x(2, 2)
}

// Filters far longer than the image: bands of about half the filter length, and the sizes of bands
// that could not be addressed with int32 counts are refused before any resize.
TEST(ImageAnalysisExport, LongFilters) {
  Filters longLow(41, 0.0), longHigh(41, 0.0);
  longLow[20] = 1.0;
  longHigh[19] = 1.0;
  for (const int32_t mode : {0, 1, 2, 3}) {
    const Analysis a = Analyse(Ramp(2, 3, 4), longLow, longHigh, mode, 1);
    ASSERT_EQ(a.code, 0) << mode;
    EXPECT_EQ(a.band[0].rows, (2 + 40 - 1 + 1) / 2);
    EXPECT_EQ(a.band[0].cols, (3 + 40 - 1 + 1) / 2);
  }
  const Filters huge(100001, 0.5);  // F = 100000: 50001 x 50001 bands
  DxrtFailResizeAt(0, 0);
  const Analysis a = Analyse(Ramp(1, 1, 4), huge, huge, 0, 0, kCanary);
  EXPECT_EQ(a.code, -42201);
  for (const Matrix& band : a.band) EXPECT_TRUE(Empty(band));
}

// NaN and infinite pixels are values like any other: they reach only the bands within the filters'
// reach (Haar, phase 0: pixel (r, c) goes to band element (ceil(r/2), ceil(c/2)) alone).
TEST(ImageAnalysisExport, NonFinitePixels) {
  const double h = std::sqrt(0.5);
  Matrix x = Ramp(6, 6, 8);
  x.values[0] = std::numeric_limits<double>::quiet_NaN();         // (0, 0) -> (0, 0)
  x.values[3 * 6 + 3] = std::numeric_limits<double>::infinity();  // (3, 3) -> (2, 2)
  const Analysis a = Analyse(x, {h, h}, {-h, h}, 0, 0);
  ASSERT_EQ(a.code, 0);
  for (int k = 0; k < 4; ++k) {
    for (int32_t r = 0; r < a.band[k].rows; ++r)
      for (int32_t c = 0; c < a.band[k].cols; ++c) {
        const double v = a.band[k].at(r, c);
        if (r == 0 && c == 0)
          EXPECT_TRUE(std::isnan(v));
        else if (r == 2 && c == 2)
          EXPECT_TRUE(std::isinf(v));
        else
          EXPECT_TRUE(std::isfinite(v)) << k << " " << r << " " << c;
      }
  }
  const Synthesis y = Synthesise(a.band, {h, h}, {h, -h}, 0, 6, 6);
  EXPECT_EQ(y.code, 0);
  EXPECT_TRUE(std::isnan(y.image.at(0, 0)));
  EXPECT_TRUE(std::isfinite(y.image.at(5, 0)));
}

// Each of the four resizes failing empties all four outputs, those resized before it included.
// The image may also be the handle of a band: it is read as it was before the bands were sized.
TEST(ImageAnalysisExport, ImageMayBeAnOutput) {
  const Matrix image = Ramp(7, 5, 4);
  const Analysis expected = Analyse(image, kLow, kHigh, 1, 0);
  ASSERT_EQ(expected.code, 0);
  Array2D x(image), b2, b3, b4;
  Array1D h1(kLow), h2(kHigh);
  ASSERT_EQ(WvkAnalysisFilterBank2DH(x.get(), h1.get(), h2.get(), 1, 0, b2.get(), x.get(), b3.get(), b4.get()), 0);
  EXPECT_TRUE(Same(b2.read(), expected.band[0]));
  EXPECT_TRUE(Same(x.read(), expected.band[1]));
  EXPECT_TRUE(Same(b4.read(), expected.band[3]));
}

TEST(ImageAnalysisExport, ResizeFailures) {
  const Matrix x = Ramp(5, 6, 3);
  for (int32_t n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    DxrtFailResizeAt(n, 7);
    const Analysis a = Analyse(x, kLow, kHigh, 1, 0, kCanary);
    DxrtFailResizeAt(0, 0);
    EXPECT_EQ(a.code, -42207);
    for (const Matrix& band : a.band) EXPECT_TRUE(Empty(band));
  }
  DxrtFailResizeAt(5, 7);
  EXPECT_EQ(Analyse(x, kLow, kHigh, 1, 0, kCanary).code, 0);
  DxrtFailResizeAt(0, 0);
}

// Every scratch allocation the call makes, failing in turn, gives -20001 and empties the outputs.
TEST(ImageAnalysisExport, AllocationFailures) {
  const Matrix x = Ramp(5, 6, 3);
  for (const int32_t mode : {1, 3, 6}) {
    int64_t n = 1;
    for (;; ++n) {
      SCOPED_TRACE(std::to_string(mode) + " allocation " + std::to_string(n));
      wvk::testing::FailAllocationAt(n);
      const Analysis a = Analyse(x, kLow, kHigh, mode, 1, kCanary);
      const int64_t made = wvk::testing::AllocationCount();
      wvk::testing::FailAllocationAt(0);
      if (a.code == 0) {
        ASSERT_LT(made, n);
        break;
      }
      ASSERT_EQ(a.code, -20001);
      for (const Matrix& band : a.band) ASSERT_TRUE(Empty(band));
    }
    EXPECT_GT(n, 4);  // the image routine's own scratch was reached
  }
}

// ---- Synthesis ----

struct SynthesisCase {
  const char* what;
  std::vector<Matrix> bands;
  Filters g1, g2;
  int32_t phase;
  int32_t code;
};

TEST(ImageSynthesisExport, ChecksInOrder) {
  const Matrix b = Ramp(3, 4, 1), other = Ramp(4, 3, 2), none;
  const Filters three = {0.25, 0.5, 0.25};  // with a second 3-tap filter F = 2
  const SynthesisCase cases[] = {
      {"all bands empty", {none, none, none, none}, kRecLow, kRecHigh, 0, -42225},
      {"all empty, empty filter, phase 2", {none, none, none, none}, kNone, kRecHigh, 2, -42225},
      {"bands with a zero size are empty", {{0, 4, {}}, {3, 0, {}}, none, none}, kRecLow, kRecHigh, 0, -42225},
      {"mismatched sizes", {b, other, b, b}, kRecLow, kRecHigh, 0, -42225},
      {"mismatched sizes, empty filter", {other, none, b, none}, kNone, kRecHigh, 0, -42218},
      {"mismatched sizes, phase 2", {b, b, other, none}, kRecLow, kRecHigh, 2, -42216},
      {"empty first filter", {b, b, b, b}, kNone, kRecHigh, 0, -42218},
      {"empty second filter", {b, none, none, none}, kRecLow, kNone, 1, -42218},
      {"empty filter, phase 2", {b, b, b, b}, kRecLow, kNone, 2, -42218},
      {"phase 2", {b, b, b, b}, kRecLow, kRecHigh, 2, -42216},
      {"phase -1", {none, none, none, b}, kRecLow, kRecHigh, -1, -42216},
      {"full size negative", {{1, 4, {1, 2, 3, 4}}, none, none, none}, Filters(8, 0.1), Filters(8, 0.1), 0, -42225},
      {"full size zero", {{1, 4, {1, 2, 3, 4}}, none, none, none}, three, three, 0, -20008},
      {"full columns zero", {{4, 1, {1, 2, 3, 4}}, none, none, none}, three, three, 0, -20008},
  };
  for (const SynthesisCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Matrix bands[4] = {c.bands[0], c.bands[1], c.bands[2], c.bands[3]};
    const Synthesis y = Synthesise(bands, c.g1, c.g2, c.phase, 0, 0, kCanary);
    EXPECT_EQ(y.code, c.code);
    EXPECT_TRUE(Empty(y.image));
  }
  // The same full size zero with phase 1 leaves one line: success.
  const Matrix single[4] = {{1, 4, {1, 2, 3, 4}}, {}, {}, {}};
  const Synthesis y = Synthesise(single, three, three, 1, 0, 0);
  EXPECT_EQ(y.code, 0);
  EXPECT_EQ(y.image.rows, 1);
  EXPECT_EQ(y.image.cols, 7);
}

// Any subset of empty bands reads as zeros: the result equals the one with explicit zero bands.
TEST(ImageSynthesisExport, EmptyBandsAreZeros) {
  const Matrix bands[4] = {Ramp(4, 5, 1), Ramp(4, 5, 2), Ramp(4, 5, 3), Ramp(4, 5, 4)};
  const Matrix zero{4, 5, std::vector<double>(20, 0.0)};
  for (int mask = 1; mask < 15; ++mask) {
    SCOPED_TRACE(mask);
    Matrix withEmpty[4], withZeros[4];
    for (int k = 0; k < 4; ++k) {
      const bool empty = (mask >> k) & 1;
      withEmpty[k] = empty ? Matrix{} : bands[k];
      withZeros[k] = empty ? zero : bands[k];
    }
    const Synthesis a = Synthesise(withEmpty, kRecLow, kRecHigh, 1, 0, 0);
    const Synthesis b = Synthesise(withZeros, kRecLow, kRecHigh, 1, 0, 0);
    ASSERT_EQ(a.code, 0);
    ASSERT_EQ(b.code, 0);
    EXPECT_TRUE(Same(a.image, b.image));
  }
}

TEST(ImageSynthesisExport, NullInputs) {
  Array2D b(Ramp(3, 3, 1)), y(kCanary);
  Array1D h(kRecLow);
  EXPECT_EQ(WvkSynthesisFilterBank2DH(nullptr, nullptr, nullptr, nullptr, h.get(), h.get(), 0, 0, 0, y.get()), -42225);
  EXPECT_TRUE(Empty(y.read()));
  EXPECT_EQ(WvkSynthesisFilterBank2DH(nullptr, b.get(), nullptr, nullptr, h.get(), nullptr, 0, 0, 0, y.get()), -42218);
  ASSERT_EQ(WvkSynthesisFilterBank2DH(b.get(), nullptr, nullptr, nullptr, h.get(), h.get(), 0, 0, 0, y.get()), 0);
  EXPECT_EQ(y.read().rows, 3);
}

// The output may be the handle of a band: the bands are read before it is resized.
TEST(ImageSynthesisExport, OutputMayBeAnInput) {
  const Matrix band = Ramp(3, 4, 6);
  const Matrix bands[4] = {band, {}, {}, {}};
  const Synthesis expected = Synthesise(bands, kRecLow, kRecHigh, 0, 0, 0);
  Array2D b(band);
  Array1D g1(kRecLow), g2(kRecHigh);
  ASSERT_EQ(WvkSynthesisFilterBank2DH(b.get(), nullptr, nullptr, nullptr, g1.get(), g2.get(), 0, 0, 0, b.get()), 0);
  EXPECT_TRUE(Same(b.read(), expected.image));
}

TEST(ImageSynthesisExport, ResizeFailure) {
  const Matrix bands[4] = {Ramp(3, 4, 1), Ramp(3, 4, 2), {}, Ramp(3, 4, 3)};
  DxrtFailResizeAt(1, 7);
  const Synthesis y = Synthesise(bands, kRecLow, kRecHigh, 0, 2, 2, kCanary);
  DxrtFailResizeAt(0, 0);
  EXPECT_EQ(y.code, -42207);
  EXPECT_TRUE(Empty(y.image));
}

TEST(ImageSynthesisExport, AllocationFailures) {
  const Matrix bands[4] = {Ramp(3, 4, 1), {}, Ramp(3, 4, 2), {}};
  for (const int32_t requested : {0, 2}) {  // the full image, and a cropped one (a line buffer)
    int64_t n = 1;
    for (;; ++n) {
      SCOPED_TRACE(std::to_string(requested) + " allocation " + std::to_string(n));
      wvk::testing::FailAllocationAt(n);
      const Synthesis y = Synthesise(bands, kRecLow, kRecHigh, 1, requested, requested, kCanary);
      const int64_t made = wvk::testing::AllocationCount();
      wvk::testing::FailAllocationAt(0);
      if (y.code == 0) {
        ASSERT_LT(made, n);
        break;
      }
      ASSERT_EQ(y.code, -20001);
      ASSERT_TRUE(Empty(y.image));
    }
    EXPECT_GT(n, 4);  // the image routine's own scratch was reached
  }
}

// ---- Round trips and peers through the exports ----

struct Pair {
  std::string name;
  Filters a1, a2, s1, s2;  // analysis first and second, synthesis first and second
  double tolerance;
};

Filters Slice(const Filters& f, std::size_t from, std::size_t count) {
  return Filters(f.begin() + static_cast<std::ptrdiff_t>(from), f.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Orthogonal and biorthogonal banks of PyWavelets (equal lengths), LeGall 5/3 and the 9/7 pair with their
// own, different lengths. The 9/7 taps are the nonzero taps of PyWavelets' bior4.4, which it gives to
// about 12 digits, so its reconstruction is only that close.
std::vector<Pair> Pairs() {
  std::vector<Pair> pairs;
  for (const tables::Bank& b : tables::Banks())
    pairs.push_back(
        {b.name, b.decLow, b.decHigh, b.recLow, b.recHigh, std::string(b.name) == "bior4.4" ? 1e-9 : 1e-11});
  pairs.push_back({"legall53",
                   {-1.0 / 8, 2.0 / 8, 6.0 / 8, 2.0 / 8, -1.0 / 8},
                   {-0.5, 1.0, -0.5},
                   {0.5, 1.0, 0.5},
                   {-1.0 / 8, -2.0 / 8, 6.0 / 8, -2.0 / 8, -1.0 / 8},
                   1e-11});
  const tables::Bank& b = tables::Banks().back();  // bior4.4
  pairs.push_back(
      {"cdf97", Slice(b.decLow, 1, 9), Slice(b.decHigh, 1, 7), Slice(b.recLow, 1, 7), Slice(b.recHigh, 1, 9), 1e-9});
  return pairs;
}

double MaxAbsDifference(const Matrix& a, const Matrix& b, int32_t rows, int32_t cols) {
  double worst = 0;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) worst = std::max(worst, std::fabs(a.at(r, c) - b.at(r, c)));
  return worst;
}

// Analysis through the export, then synthesis of its bands with the analysed size requested (the
// image again) and with sizes 0 (the full size), over banks, modes, phases and sizes: odd and even,
// single lines and columns, images shorter than the filters, and more lines or columns than the passes
// handle in one group.
TEST(ImageFilterBank, ReconstructsEveryImage) {
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1},   {1, 9}, {8, 1},   {5, 8},   {9, 7},
                                               {12, 16}, {3, 2}, {150, 3}, {3, 150}, {131, 70}};
  for (const Pair& p : Pairs()) {
    const int32_t L = wvk::ExtensionLength(static_cast<int32_t>(p.a1.size()), static_cast<int32_t>(p.a2.size()));
    for (const int32_t mode : {0, 1, 2, 3, 5, 6}) {
      for (const int32_t phase : {0, 1}) {
        for (const auto& [R, C] : sizes) {
          SCOPED_TRACE(p.name + " mode " + std::to_string(mode) + " phase " + std::to_string(phase) + " size " +
                       std::to_string(R) + "x" + std::to_string(C));
          const Matrix x = Ramp(R, C, static_cast<uint32_t>(R * 131 + C));
          const Analysis a = Analyse(x, p.a1, p.a2, mode, phase);
          // Linear and quadratic extensions need lines of 2 and 3 samples, in both passes.
          const int32_t shortest = mode == 5 ? 2 : mode == 6 ? 3 : 1;
          if (std::min(R, C) < shortest) {
            EXPECT_EQ(a.code, -42201);
            for (const Matrix& band : a.band) EXPECT_TRUE(Empty(band));
            continue;
          }
          ASSERT_EQ(a.code, 0);
          const int32_t Rp = (R + L - phase + 1) / 2, Cp = (C + L - phase + 1) / 2;
          for (const Matrix& band : a.band) {
            ASSERT_EQ(band.rows, Rp);
            ASSERT_EQ(band.cols, Cp);
          }
          const Synthesis y = Synthesise(a.band, p.s1, p.s2, phase, R, C);
          ASSERT_EQ(y.code, 0);
          ASSERT_EQ(y.image.rows, R);
          ASSERT_EQ(y.image.cols, C);
          EXPECT_LE(MaxAbsDifference(y.image, x, R, C), p.tolerance);

          const Synthesis full = Synthesise(a.band, p.s1, p.s2, phase, 0, 0);
          ASSERT_EQ(full.code, 0);
          ASSERT_EQ(full.image.rows, 2 * Rp - L + phase);
          ASSERT_EQ(full.image.cols, 2 * Cp - L + phase);
          // The requested block is the top-left block of the full image, bit for bit.
          for (int32_t r = 0; r < R; ++r)
            for (int32_t c = 0; c < C; ++c) ASSERT_EQ(full.image.at(r, c), y.image.at(r, c));
        }
      }
    }
  }
}

// The image routines are the one-level routines applied along lines and then columns, bit for bit:
// a direct model with strided loops gives the same four bands and the same synthesised image.
TEST(ImageFilterBank, PassesAreOneLevelStepsAlongLinesThenColumns) {
  const Pair p = Pairs()[12];  // legall53: filters of different lengths
  const int32_t R = 11, C = 6, lengthA = 5, lengthB = 3, L = 5;
  for (const int32_t phase : {0, 1}) {
    const Matrix x = Ramp(R, C, 7);
    const int32_t Rp = (R + L - phase + 1) / 2, Cp = (C + L - phase + 1) / 2;
    // Lines first: lo/hi are R x C'.
    std::vector<double> lo(static_cast<std::size_t>(R * Cp)), hi(lo.size());
    for (int32_t r = 0; r < R; ++r)
      ASSERT_EQ(wvk::AnalyseOneLevel(x.values.data() + r * C, C, {{p.a1.data(), lengthA}, {p.a2.data(), lengthB}}, 1,
                                     phase, {lo.data() + r * Cp, Cp, hi.data() + r * Cp, Cp}),
                0);
    // Then columns of each: band (first or second filter along the columns) is R' x C'.
    std::vector<double> model[4];
    for (int k = 0; k < 4; ++k) model[k].assign(static_cast<std::size_t>(Rp * Cp), 0.0);
    for (int32_t c = 0; c < Cp; ++c) {
      for (int which = 0; which < 2; ++which) {
        const std::vector<double>& src = which == 0 ? lo : hi;
        std::vector<double> column(R), bandA(Rp), bandB(Rp);
        for (int32_t r = 0; r < R; ++r) column[r] = src[r * Cp + c];
        ASSERT_EQ(wvk::AnalyseOneLevel(column.data(), R, {{p.a1.data(), lengthA}, {p.a2.data(), lengthB}}, 1, phase,
                                       {bandA.data(), Rp, bandB.data(), Rp}),
                  0);
        for (int32_t r = 0; r < Rp; ++r) {
          model[2 * which][r * Cp + c] = bandA[r];
          model[2 * which + 1][r * Cp + c] = bandB[r];
        }
      }
    }
    const Analysis a = Analyse(x, p.a1, p.a2, 1, phase);
    ASSERT_EQ(a.code, 0);
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(a.band[k].values.size(), model[k].size());
      EXPECT_EQ(std::memcmp(a.band[k].values.data(), model[k].data(), model[k].size() * sizeof(double)), 0)
          << "band " << k + 1;
    }

    // Synthesis model: columns of bands 1 and 2 (and of 3 and 4) first, then the lines.
    const int32_t Rf = 2 * Rp - L + phase, Cf = 2 * Cp - L + phase;
    std::vector<double> upLow(static_cast<std::size_t>(Rf * Cp)), upHigh(upLow.size());
    for (int32_t c = 0; c < Cp; ++c) {
      for (int which = 0; which < 2; ++which) {
        std::vector<double> first(Rp), second(Rp), out(Rf);
        for (int32_t r = 0; r < Rp; ++r) {
          first[r] = a.band[2 * which].at(r, c);
          second[r] = a.band[2 * which + 1].at(r, c);
        }
        ASSERT_EQ(wvk::SynthesiseOneLevel(first.data(), Rp, second.data(), Rp, {{p.s1.data(), 3}, {p.s2.data(), 5}},
                                          phase, out.data()),
                  0);
        for (int32_t r = 0; r < Rf; ++r) (which == 0 ? upLow : upHigh)[r * Cp + c] = out[r];
      }
    }
    std::vector<double> image(static_cast<std::size_t>(Rf * Cf));
    for (int32_t r = 0; r < Rf; ++r)
      ASSERT_EQ(wvk::SynthesiseOneLevel(upLow.data() + r * Cp, Cp, upHigh.data() + r * Cp, Cp,
                                        {{p.s1.data(), 3}, {p.s2.data(), 5}}, phase, image.data() + r * Cf),
                0);
    const Synthesis y = Synthesise(a.band, p.s1, p.s2, phase, 0, 0);
    ASSERT_EQ(y.code, 0);
    ASSERT_EQ(y.image.values.size(), image.size());
    EXPECT_EQ(std::memcmp(y.image.values.data(), image.data(), image.size() * sizeof(double)), 0);
  }
}

// The line routines on their own: results stored transposed, lines taken as columns.

// PyWavelets as a peer: with equal-length filters and phase 1 the analysis is pywt.dwt2 (modes 0, 1,
// 2, 5 = 'zero', 'symmetric', 'periodic', 'smooth'; bands 1 to 4 = cA, cH, cV, cD) and the synthesis
// with sizes 0 is pywt.idwt2. See make_filterbank2d_tables.py.
TEST(ImageFilterBank, MatchesPyWavelets) {
  auto bank = [](const std::string& name) {
    for (const tables::Bank& b : tables::Banks())
      if (name == b.name) return b;
    return tables::Bank{};
  };
  const Matrix x{tables::kImageRows, tables::kImageCols, tables::kImage};
  for (const tables::Golden& g : tables::AnalysisGolden()) {
    SCOPED_TRACE(std::string(g.wavelet) + " mode " + std::to_string(g.mode));
    const tables::Bank b = bank(g.wavelet);
    const Analysis a = Analyse(x, b.decLow, b.decHigh, g.mode, 1);
    ASSERT_EQ(a.code, 0);
    // The linear extension is a least-squares line fit here, an exact formula in PyWavelets.
    const double tolerance = g.mode == 5 ? 1e-11 : 1e-13;
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(a.band[k].rows, g.rows);
      ASSERT_EQ(a.band[k].cols, g.cols);
      for (std::size_t i = 0; i < g.band[k].size(); ++i)
        ASSERT_NEAR(a.band[k].values[i], g.band[k][i], tolerance) << "band " << k + 1 << " element " << i;
    }
  }
  const Matrix bands[4] = {{tables::kBandRows, tables::kBandCols, tables::kBands[0]},
                           {tables::kBandRows, tables::kBandCols, tables::kBands[1]},
                           {tables::kBandRows, tables::kBandCols, tables::kBands[2]},
                           {tables::kBandRows, tables::kBandCols, tables::kBands[3]}};
  for (const tables::SynthesisGolden& g : tables::SynthesisGoldenTable()) {
    SCOPED_TRACE(g.wavelet);
    const tables::Bank b = bank(g.wavelet);
    const Synthesis y = Synthesise(bands, b.recLow, b.recHigh, 1, 0, 0);
    ASSERT_EQ(y.code, 0);
    ASSERT_EQ(y.image.rows, g.rows);
    ASSERT_EQ(y.image.cols, g.cols);
    for (std::size_t i = 0; i < g.image.size(); ++i) ASSERT_NEAR(y.image.values[i], g.image[i], 1e-13) << i;
  }
}

// Closed form: a 1 x 1 image with two 2-tap filters (L = 1) and phase 0 gives four 1 x 1 bands, the
// pixel times the products of the first taps (the second taps meet the zero extension).
TEST(ImageFilterBank, SinglePixel) {
  const Analysis a = Analyse({1, 1, {2.0}}, {3.0, 5.0}, {7.0, 11.0}, 0, 0);
  ASSERT_EQ(a.code, 0);
  const double expected[4] = {2.0 * 3 * 3, 2.0 * 3 * 7, 2.0 * 7 * 3, 2.0 * 7 * 7};
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(a.band[k].rows, 1);
    ASSERT_EQ(a.band[k].cols, 1);
    EXPECT_EQ(a.band[k].values[0], expected[k]) << "band " << k + 1;
  }
  // One-tap filters with phase 1 leave no complete position: four 0 x 0 bands, and success.
  const Analysis none = Analyse({1, 1, {2.0}}, {3.0}, {7.0}, 0, 1, Ramp(2, 2, 1));
  ASSERT_EQ(none.code, 0);
  for (const Matrix& band : none.band) EXPECT_TRUE(Empty(band));
  // With one dimension left empty the other keeps its size: a 1 x 5 image gives 0 x 2 bands.
  const Analysis flat = Analyse(Ramp(1, 5, 2), {3.0}, {7.0}, 0, 1, Ramp(2, 2, 1));
  ASSERT_EQ(flat.code, 0);
  for (const Matrix& band : flat.band) {
    EXPECT_EQ(band.rows, 0);
    EXPECT_EQ(band.cols, 2);
  }
}

// Sizes requested beyond the full size are ignored per dimension; smaller ones crop.
TEST(ImageFilterBank, RequestedSizes) {
  const Pair p = Pairs()[1];  // db2, L = 3
  const Matrix x = Ramp(6, 9, 11);
  const Analysis a = Analyse(x, p.a1, p.a2, 1, 0);
  ASSERT_EQ(a.code, 0);
  const Synthesis full = Synthesise(a.band, p.s1, p.s2, 0, 0, 0);
  ASSERT_EQ(full.code, 0);
  ASSERT_EQ(full.image.rows, 7);
  ASSERT_EQ(full.image.cols, 9);
  const struct {
    int32_t rows, cols, wantRows, wantCols;
  } cases[] = {{100, 4, 7, 4}, {3, 100, 3, 9}, {-1, 2, 7, 2}, {1, 1, 1, 1}, {7, 9, 7, 9}};
  for (const auto& c : cases) {
    const Synthesis y = Synthesise(a.band, p.s1, p.s2, 0, c.rows, c.cols);
    ASSERT_EQ(y.code, 0);
    ASSERT_EQ(y.image.rows, c.wantRows);
    ASSERT_EQ(y.image.cols, c.wantCols);
    for (int32_t r = 0; r < c.wantRows; ++r)
      for (int32_t col = 0; col < c.wantCols; ++col) ASSERT_EQ(y.image.at(r, col), full.image.at(r, col));
  }
}

// Independent calls on several threads give the results of one thread.
TEST(ImageFilterBank, ThreadsShareNothing) {
  const Pair p = Pairs()[4];  // db5
  const Matrix x = Ramp(33, 29, 9);
  const Analysis reference = Analyse(x, p.a1, p.a2, 2, 1);
  ASSERT_EQ(reference.code, 0);
  const Synthesis back = Synthesise(reference.band, p.s1, p.s2, 1, 33, 29);
  std::vector<std::thread> threads;
  std::vector<int> ok(6, 0);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      bool same = true;
      for (int rep = 0; rep < 20; ++rep) {
        const Analysis a = Analyse(x, p.a1, p.a2, 2, 1);
        for (int k = 0; k < 4; ++k) same = same && a.code == 0 && Same(a.band[k], reference.band[k]);
        const Synthesis y = Synthesise(a.band, p.s1, p.s2, 1, 33, 29);
        same = same && y.code == 0 && Same(y.image, back.image);
      }
      ok[static_cast<std::size_t>(t)] = same;
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 6; ++t) EXPECT_TRUE(ok[static_cast<std::size_t>(t)]) << "thread " << t;
}

}  // namespace
