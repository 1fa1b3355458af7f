// The image exports' failure paths: ordered checks, outputs kept or emptied, resize and allocation
// failures, odd inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/scratch.h"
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
    EXPECT_GT(n, 10);  // the passes were reached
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
    EXPECT_GT(n, 10);
  }
}

}  // namespace
