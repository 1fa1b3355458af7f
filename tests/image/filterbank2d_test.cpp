// Image analysis and synthesis called directly: the line routines, the sizes and their checks, and
// perfect reconstruction through views of the caller's memory.
#include "image/filterbank2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/codes.h"
#include "filters/onelevel.h"
#include "image/image_testing.h"

namespace {

using namespace imagetest;
using Filters = std::vector<double>;

// Checks the line routines against the single-line routines, one line at a time. Analysis reads
// line i from row i of x, but stores its value j at band[j * n + i], so a line becomes a column of
// the band. Synthesis goes the other way: it reads column i of the two bands and writes line i
// contiguously at out + i * stride. The comparisons use exact equality, so both routes have to
// give the same doubles.
TEST(ImageFilterBank, LineRoutinesStoreTransposed) {
  const Filters f1 = {0.25, 0.5, 0.25}, f2 = {-0.5, 1.0};  // L = 3
  // With w = 4 and L = 3 the length is (4 + 3 + 1) / 2 = 4 values per band and line, which makes
  // each band 4 x 19. The odd line count means that any even-sized grouping of lines leaves a
  // remainder.
  const int32_t n = 19, w = 4, a = (w + 3 + 1) / 2;        // phase 0: 4 values per band
  const Matrix x = Ramp(n, w, 3);
  std::vector<double> bandA(static_cast<std::size_t>(a * n)), bandB(bandA.size());
  ASSERT_EQ(wvk::AnalyseLines({x.values.data(), n, w}, {{f1.data(), 3}, {f2.data(), 2}}, 2, 0,
                              {bandA.data(), a, bandB.data(), a}),
            0);
  for (int32_t i = 0; i < n; ++i) {
    double lineA[4], lineB[4];
    ASSERT_EQ(
        wvk::AnalyseOneLevel(x.values.data() + i * w, w, {{f1.data(), 3}, {f2.data(), 2}}, 2, 0, {lineA, a, lineB, a}),
        0);
    for (int32_t j = 0; j < a; ++j) {
      ASSERT_EQ(bandA[j * n + i], lineA[j]);
      ASSERT_EQ(bandB[j * n + i], lineB[j]);
    }
  }
  // Zero lines count as success even with null band pointers, so an empty batch needs no output
  // storage.
  EXPECT_EQ(
      wvk::AnalyseLines({x.values.data(), 0, w}, {{f1.data(), 3}, {f2.data(), 2}}, 2, 0, {nullptr, a, nullptr, a}), 0);
  // Mode 7 is refused with code 4; the streaming tests run modes 0 to 6.
  EXPECT_EQ(wvk::AnalyseLines({x.values.data(), n, w}, {{f1.data(), 3}, {f2.data(), 2}}, 7, 0,
                              {bandA.data(), a, bandB.data(), a}),
            4);

  // k x m bands; column i of each gives line i (stride 11, room for 2k - 3 + 1 = 6 values and a gap).
  const int32_t k = 4, m = 10, stride = 11, count = 2 * k - 3 + 1;
  const Matrix first = Ramp(k, m, 5), second = Ramp(k, m, 6);
  // The fill marks the gap: after the call, values 6 to 10 of each 11-wide line must still be
  // -7.0, which shows that synthesis writes only its 6 values and leaves the caller's padding
  // alone.
  std::vector<double> out(static_cast<std::size_t>(m * stride), -7.0);
  ASSERT_EQ(wvk::SynthesiseLines({first.values.data(), k, m}, {second.values.data(), k, m},
                                 {{f1.data(), 3}, {f2.data(), 2}}, 1, out.data(), stride),
            0);
  for (int32_t i = 0; i < m; ++i) {
    double colA[k], colB[k], line[count];
    for (int32_t r = 0; r < k; ++r) {
      colA[r] = first.at(r, i);
      colB[r] = second.at(r, i);
    }
    ASSERT_EQ(wvk::SynthesiseOneLevel(colA, k, colB, k, {{f1.data(), 3}, {f2.data(), 2}}, 1, line), 0);
    for (int32_t j = 0; j < count; ++j) ASSERT_EQ(out[i * stride + j], line[j]);
    for (int32_t j = count; j < stride; ++j) ASSERT_EQ(out[i * stride + j], -7.0);
  }
}

TEST(ImageFilterBank, SizesAndTheirChecks) {
  const Filters f1 = {0.25, 0.5, 0.25}, f2 = {-0.5, 1.0}, none;  // L = 3
  // The views hold only pointers and lengths, so the vectors must outlive them. In the second pair
  // the first filter has length 0 and the other is valid, so one empty filter is enough for a
  // refusal.
  const wvk::FilterPairView pair{{f1.data(), 3}, {f2.data(), 2}}, empty{{none.data(), 0}, {f2.data(), 2}};
  int32_t rows = -1, cols = -1;
  // Phase 1 takes one off the sum before halving: 7 rows give (7 + 3 - 1 + 1) / 2 = 5 and 4
  // columns give 7 / 2 = 3, rounded down.
  ASSERT_EQ(wvk::AnalysisBandSize(7, 4, pair, 1, &rows, &cols), 0);
  EXPECT_EQ(rows, (7 + 3 - 1 + 1) / 2);
  EXPECT_EQ(cols, (4 + 3 - 1 + 1) / 2);
  EXPECT_EQ(wvk::AnalysisBandSize(0, 4, pair, 1, &rows, &cols), wvk::kEmptyInput);
  EXPECT_EQ(wvk::AnalysisBandSize(7, 4, empty, 1, &rows, &cols), wvk::kEmptyFilter);
  EXPECT_EQ(wvk::AnalysisBandSize(7, 4, pair, 2, &rows, &cols), wvk::kFactorPhase);
  // Either side fits in int32_t, but the image would hold 2^32 samples, a count whose low 32 bits
  // are all zero. The size is refused with the same code as an empty image.
  EXPECT_EQ(wvk::AnalysisBandSize(65536, 65536, pair, 0, &rows, &cols), wvk::kEmptyInput);

  // Synthesis reverses the size rule: 5 x 3 bands give 2 * 5 - 3 + 1 = 8 rows and 2 * 3 - 3 + 1 =
  // 4 columns.
  ASSERT_EQ(wvk::SynthesisImageSize(5, 3, pair, 1, &rows, &cols), 0);
  EXPECT_EQ(rows, 2 * 5 - 3 + 1);
  EXPECT_EQ(cols, 2 * 3 - 3 + 1);
  EXPECT_EQ(wvk::SynthesisImageSize(5, 3, empty, 1, &rows, &cols), wvk::kEmptyFilter);
  EXPECT_EQ(wvk::SynthesisImageSize(5, 3, pair, -1, &rows, &cols), wvk::kPhase);
  // Phase 0 drops the + 1, so one band row would give 2 * 1 - 3 = -1 rows. The next call has two
  // rows at phase 1, which gives 2 and is accepted. A length of exactly zero has its own code,
  // checked last.
  EXPECT_EQ(wvk::SynthesisImageSize(1, 3, pair, 0, &rows, &cols), wvk::kSizeMismatch);
  EXPECT_EQ(wvk::SynthesisImageSize(2, 3, pair, 1, &rows, &cols), 0);
  // Equal 3-tap filters (L = 2): a band of one line upsamples to nothing.
  EXPECT_EQ(wvk::SynthesisImageSize(1, 2, {{f1.data(), 3}, {f1.data(), 3}}, 0, &rows, &cols), wvk::kUpsampleEmpty);
}

// db2 analysis and synthesis straight on the caller's arrays: the bands are the export's, bit for bit,
// and the synthesis of the image's own size gives the image back; bands of different sizes and an
// output block outside the full image are refused.
TEST(ImageFilterBank, DirectCallsReconstructAndMatchTheExport) {
  // The synthesis filters are the analysis filters in reverse order. The first of each pair sums
  // to about 1.414 and the second to about 0. Reconstruction depends on these four belonging
  // together, so a changed coefficient in one breaks the check against x.
  const Filters a1 = {-0.12940952255126037, 0.2241438680420134, 0.8365163037378079, 0.48296291314453416};
  const Filters a2 = {-0.48296291314453416, 0.8365163037378079, -0.2241438680420134, -0.12940952255126037};
  const Filters s1 = {0.48296291314453416, 0.8365163037378079, 0.2241438680420134, -0.12940952255126037};
  const Filters s2 = {-0.12940952255126037, -0.2241438680420134, 0.8365163037378079, -0.48296291314453416};
  const wvk::FilterPairView analysis{{a1.data(), 4}, {a2.data(), 4}}, synthesis{{s1.data(), 4}, {s2.data(), 4}};
  const Matrix x = Ramp(9, 6, 17);
  for (int32_t phase : {0, 1}) {
    SCOPED_TRACE(phase);
    int32_t rows = 0, cols = 0;
    // Four-tap pairs have L = 3, so the 9 x 6 image gives 6 x 5 bands at phase 0 and 6 x 4 at
    // phase 1.
    ASSERT_EQ(wvk::AnalysisBandSize(9, 6, analysis, phase, &rows, &cols), 0);
    std::vector<Filters> bands(4, Filters(static_cast<std::size_t>(rows * cols)));
    wvk::SubBands spans;
    for (std::size_t k = 0; k < 4; ++k) spans[k] = {bands[k].data(), rows, cols};
    ASSERT_EQ(wvk::AnalyseImage({x.values.data(), 9, 6}, analysis, 1, phase, spans), 0);
    const Analysis a = Analyse(x, a1, a2, 1, phase);
    ASSERT_EQ(a.code, 0);
    for (std::size_t k = 0; k < 4; ++k)
      EXPECT_EQ(std::memcmp(a.band[k].values.data(), bands[k].data(), bands[k].size() * sizeof(double)), 0) << k;

    wvk::SubBandViews views;
    for (std::size_t k = 0; k < 4; ++k) views[k] = spans[k];
    Filters image(9 * 6, -1.0);
    // The full synthesis would be 9 x 7 at phase 0 and 10 x 6 at phase 1, so asking for 9 x 6
    // crops one column or one row. The result is compared within 1e-11 because filtering both ways
    // rounds.
    ASSERT_EQ(wvk::SynthesiseImage(views, synthesis, phase, {image.data(), 9, 6}), 0);
    for (std::size_t i = 0; i < image.size(); ++i) EXPECT_NEAR(image[i], x.values[i], 1e-11) << i;

    // 99 rows is far more than the full image has, and the block is refused rather than padded.
    EXPECT_EQ(wvk::SynthesiseImage(views, synthesis, phase, {image.data(), 99, 6}), wvk::kEmptyInput);
    // From here on the descriptors are spoiled on purpose, so these checks must come last. Both
    // arrays are declared inside the loop, and the next phase starts with fresh ones.
    views[2].rows -= 1;
    EXPECT_EQ(wvk::SynthesiseImage(views, synthesis, phase, {image.data(), 9, 6}), wvk::kSizeMismatch);
    spans[1].columns -= 1;
    EXPECT_EQ(wvk::AnalyseImage({x.values.data(), 9, 6}, analysis, 1, phase, spans), wvk::kEmptyInput);
  }
}

}  // namespace
