// The streaming image analysis and synthesis (image/streaming2d.h) against the transposing form, bit for bit on
// every instruction set.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "filters/filterbank.h"
#include "image/filterbank2d.h"
#include "kernels/kernels.h"
#include "support/values.h"

namespace wvk {
namespace {

using Vec = std::vector<double>;

Vec Values(std::mt19937& rng, std::size_t n) { return test::SignedValues(rng, n, 41); }

using test::SameBits;

// Collects the sets for which KernelsFor returns a table and leaves out the rest, so the tests
// below force only sets that have kernels. They call it inside their loops and hold each set
// against one shared reference.
std::vector<kernels::Isa> Sets() {
  std::vector<kernels::Isa> sets;
  for (const kernels::Isa isa : kernels::kEveryIsa)
    if (kernels::KernelsFor(isa) != nullptr) sets.push_back(isa);
  return sets;
}

// The transposing form: a line pass into two transposed work matrices, a line pass on each.
int32_t Transposing(const Vec& image, int32_t R, int32_t C, FilterPairView pair, int32_t mode, int32_t phase,
                    std::vector<Vec>& bands, int32_t Rp, int32_t Cp) {
  // The work matrices hold Cp lines of R samples, the row pass stored transposed. The columns of
  // the image thus lie as contiguous lines, and the same line routine can filter them in the
  // second pass.
  Vec low(static_cast<std::size_t>(Cp) * R), high(low.size());
  // A code other than 0 ends the analysis here, before any band is written, and goes back to the
  // caller, which expects AnalyseImage to return the same one.
  if (const int32_t code = AnalyseLines({image.data(), R, C}, pair, mode, phase, {low.data(), Cp, high.data(), Cp}))
    return code;
  // The second pass transposes again, so the bands come out upright as Rp x Cp. Bands 0 and 1 come
  // from the low half of the row pass, bands 2 and 3 from the high half.
  if (const int32_t code =
          AnalyseLines({low.data(), Cp, R}, pair, mode, phase, {bands[0].data(), Rp, bands[1].data(), Rp}))
    return code;
  return AnalyseLines({high.data(), Cp, R}, pair, mode, phase, {bands[2].data(), Rp, bands[3].data(), Rp});
}

// The transposing synthesis of the whole image, cropped to rows x cols.
Vec TransposingSynthesis(const std::vector<Vec>& bands, int32_t R, int32_t C, FilterPairView pair, int32_t phase,
                         int32_t rowsFull, int32_t colsFull, int32_t rows, int32_t cols) {
  // Undoes the analysis in reverse order: the bands are first joined along the columns into C
  // lines of rowsFull samples, then those lines along the rows into the full image.
  Vec low(static_cast<std::size_t>(C) * rowsFull), high(low.size()),
      full(static_cast<std::size_t>(rowsFull) * colsFull);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns a Vec.
  EXPECT_EQ(SynthesiseLines({bands[0].data(), R, C}, {bands[1].data(), R, C}, pair, phase, low.data(), rowsFull), 0);
  EXPECT_EQ(SynthesiseLines({bands[2].data(), R, C}, {bands[3].data(), R, C}, pair, phase, high.data(), rowsFull), 0);
  EXPECT_EQ(SynthesiseLines({low.data(), C, rowsFull}, {high.data(), C, rowsFull}, pair, phase, full.data(), colsFull),
            0);
  // The crop keeps the top left corner. Source rows are colsFull apart and output rows cols apart,
  // so with colsFull 17 and cols 6, output sample (1, 0) is index 6 and is read from index 17.
  Vec out(static_cast<std::size_t>(rows) * cols);
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c)
      out[static_cast<std::size_t>(r) * cols + c] = full[static_cast<std::size_t>(r) * colsFull + c];
  return out;
}

// The spans point into the vectors, so the bands must outlive them and must not be resized while
// they are in use.
SubBands Spans(std::vector<Vec>& bands, int32_t Rp, int32_t Cp) {
  return {ImageSpan{bands[0].data(), Rp, Cp},
          {bands[1].data(), Rp, Cp},
          {bands[2].data(), Rp, Cp},
          {bands[3].data(), Rp, Cp}};
}
SubBandViews Views(const std::vector<Vec>& bands, int32_t R, int32_t C) {
  return {ImageView{bands[0].data(), R, C}, {bands[1].data(), R, C}, {bands[2].data(), R, C}, {bands[3].data(), R, C}};
}

struct Lengths {
  int32_t first, second;
};
// Pairs of equal and unequal length, with either the first or the second filter the longer, from a
// single tap up to 16 taps, which is more than the smaller images have samples per line.
const Lengths kFilters[] = {{1, 1}, {2, 2}, {4, 4}, {3, 5}, {6, 3}, {8, 8}, {2, 7}, {16, 16}};

// The image analysis gives the bits of the transposing line passes for every mode, phase, filter pair and
// size from a single sample up, on every instruction set.
TEST(StreamingImage, AnalysisMatchesTheTransposingLinePassesBitForBit) {
  std::mt19937 rng(3);
  for (const Lengths f : kFilters) {
    const Vec f1 = Values(rng, f.first), f2 = Values(rng, f.second);
    const int32_t F = ExtensionLength(f.first, f.second);
    // The first pair is spelled out because the element type of the list is deduced from it; the
    // bare braces after it then convert to that type.
    for (const auto& [R, C] : {std::pair{1, 1}, {1, 7}, {5, 1}, {2, 3}, {3, 2}, {7, 10}, {12, 9}, {19, 33}}) {
      const Vec image = Values(rng, static_cast<std::size_t>(R) * C);
      for (int32_t mode = 0; mode <= 6; ++mode) {
        for (int32_t phase = 0; phase <= 1; ++phase) {
          // The band size depends on the phase as well as on the image and the filters, so the
          // buffers are sized anew for each phase.
          const auto Rp = static_cast<int32_t>(AnalysisBandLength(R, F, phase));
          const auto Cp = static_cast<int32_t>(AnalysisBandLength(C, F, phase));
          const std::size_t n = static_cast<std::size_t>(Rp) * Cp;
          // Reference and result both start at 7.0, so a sample that only one of the two forms
          // writes shows up as a difference.
          std::vector<Vec> want(4, Vec(n, 7.0));
          const FilterPairView pair{{f1.data(), f.first}, {f2.data(), f.second}};
          // Computed once per case, outside the loop over the instruction sets, so that every set
          // is compared with the same bits.
          const int32_t code = Transposing(image, R, C, pair, mode, phase, want, Rp, Cp);
          for (const kernels::Isa isa : Sets()) {
            ASSERT_TRUE(kernels::testing::ForceIsa(isa));
            std::vector<Vec> got(4, Vec(n, 7.0));
            EXPECT_EQ(AnalyseImage({image.data(), R, C}, pair, mode, phase, Spans(got, Rp, Cp)), code)
                << "filters " << f.first << "," << f.second << " size " << R << "x" << C << " mode " << mode;
            // When the reference is refused, only the code has to agree; the contents of the bands
            // are not compared.
            if (code != 0) continue;
            for (int b = 0; b < 4; ++b)
              EXPECT_TRUE(SameBits(want[b], got[b]))
                  << "band " << b + 1 << " filters " << f.first << "," << f.second << " size " << R << "x" << C
                  << " mode " << mode << " phase " << phase << " set " << static_cast<int>(isa);
          }
        }
      }
    }
  }
  // Lifts the forced set, which would otherwise stay in force for the tests that run after this
  // one.
  kernels::testing::ResetIsa();
}

// The image synthesis gives the bits of the transposing line passes, whole and cropped.
TEST(StreamingImage, SynthesisMatchesTheTransposingLinePassesBitForBit) {
  std::mt19937 rng(4);
  for (const Lengths f : kFilters) {
    const Vec f1 = Values(rng, f.first), f2 = Values(rng, f.second);
    const int32_t F = ExtensionLength(f.first, f.second);
    for (const auto& [R, C] : {std::pair{1, 1}, {1, 6}, {4, 1}, {3, 5}, {9, 8}, {10, 17}, {23, 13}}) {
      std::vector<Vec> bands;
      for (int b = 0; b < 4; ++b) bands.push_back(Values(rng, static_cast<std::size_t>(R) * C));
      for (int32_t phase = 0; phase <= 1; ++phase) {
        const int64_t rowsFull = SynthesisFullLength(R, F, phase), colsFull = SynthesisFullLength(C, F, phase);
        // Few band samples under long filters can leave a full length below 1. There is then no
        // image to compare, and a negative length cast to size_t would ask for a huge buffer.
        if (rowsFull < 1 || colsFull < 1) continue;
        // The whole image, then a crop with both sizes rounded up: a full 10 x 17 gives 5 x 6, and
        // a full 1 x 1 stays 1 x 1, so the crop is never empty.
        for (const auto& [rows, cols] : {std::pair{rowsFull, colsFull}, {(rowsFull + 1) / 2, (colsFull + 2) / 3}}) {
          const auto outRows = static_cast<int32_t>(rows), outCols = static_cast<int32_t>(cols);
          const FilterPairView pair{{f1.data(), f.first}, {f2.data(), f.second}};
          const Vec want = TransposingSynthesis(bands, R, C, pair, phase, static_cast<int32_t>(rowsFull),
                                                static_cast<int32_t>(colsFull), outRows, outCols);
          for (const kernels::Isa isa : Sets()) {
            ASSERT_TRUE(kernels::testing::ForceIsa(isa));
            // The reference is computed in full, so an output sample left at 7.0 stands out in the
            // comparison.
            Vec got(want.size(), 7.0);
            ASSERT_EQ(SynthesiseImage(Views(bands, R, C), pair, phase, {got.data(), outRows, outCols}), 0);
            EXPECT_TRUE(SameBits(want, got))
                << "filters " << f.first << "," << f.second << " bands " << R << "x" << C << " phase " << phase
                << " out " << outRows << "x" << outCols << " set " << static_cast<int>(isa);
          }
        }
      }
    }
  }
  kernels::testing::ResetIsa();
}

// Filters long against the image take the transposing form (less memory): the same bits, every mode.
TEST(StreamingImage, LongFiltersOnFewLines) {
  std::mt19937 rng(6);
  const Vec f1 = Values(rng, 300), f2 = Values(rng, 300);
  const FilterPairView pair{{f1.data(), 300}, {f2.data(), 300}};
  // Each column has 2 samples against filters of 300 taps. The 299 is the tap count less one,
  // passed where the tests above pass the result of ExtensionLength.
  const int32_t R = 2, C = 300, Rp = static_cast<int32_t>(AnalysisBandLength(R, 299, 1)),
                Cp = static_cast<int32_t>(AnalysisBandLength(C, 299, 1));
  const Vec image = Values(rng, static_cast<std::size_t>(R) * C);
  for (const int32_t mode : {0, 2}) {
    std::vector<Vec> want(4, Vec(static_cast<std::size_t>(Rp) * Cp)), got(want);
    ASSERT_EQ(Transposing(image, R, C, pair, mode, 1, want, Rp, Cp), 0);
    ASSERT_EQ(AnalyseImage({image.data(), R, C}, pair, mode, 1, Spans(got, Rp, Cp)), 0);
    for (int b = 0; b < 4; ++b) EXPECT_TRUE(SameBits(want[b], got[b])) << "mode " << mode << " band " << b + 1;
  }
}

// Images larger than the caches, their data at both 16-byte phases: the same bits.
TEST(StreamingImage, LargeImagesKeepTheirBits) {
  std::mt19937 rng(5);
  const Vec f1 = Values(rng, 4), f2 = Values(rng, 4);
  // At 1030 x 1031 doubles the image alone takes about 8.5 MB.
  const int32_t R = 1030, C = 1031, Rp = static_cast<int32_t>(AnalysisBandLength(R, 3, 1)),
                Cp = static_cast<int32_t>(AnalysisBandLength(C, 3, 1));
  const Vec image = Values(rng, static_cast<std::size_t>(R) * C);
  const std::size_t n = static_cast<std::size_t>(Rp) * Cp;
  std::vector<Vec> want(4, Vec(n)), got(4, Vec(n));
  const FilterPairView pair{{f1.data(), 4}, {f2.data(), 4}};
  ASSERT_EQ(Transposing(image, R, C, pair, 1, 1, want, Rp, Cp), 0);
  // The full sizes are written out from the band sizes, with the same 3 and phase 1 as above. The
  // result is cropped to R x C, the size that SynthesiseImage is asked for below.
  const Vec back = TransposingSynthesis(want, Rp, Cp, pair, 1, 2 * Rp - 3 + 1, 2 * Cp - 3 + 1, R, C);
  for (const kernels::Isa isa : Sets()) {
    ASSERT_TRUE(kernels::testing::ForceIsa(isa));
    ASSERT_EQ(AnalyseImage({image.data(), R, C}, pair, 1, 1, Spans(got, Rp, Cp)), 0);
    for (int b = 0; b < 4; ++b) EXPECT_TRUE(SameBits(want[b], got[b])) << "band " << b + 1;
    // The image at both 16-byte phases, as a host's data may be.
    for (const std::size_t at : {0, 1}) {
      // One spare element leaves room for the shift: starting one double later moves the data by 8
      // bytes, which is the other 16-byte phase.
      Vec again(back.size() + 1);
      ASSERT_EQ(SynthesiseImage(Views(want, Rp, Cp), pair, 1, {again.data() + at, R, C}), 0);
      // Only the back.size() samples from the shifted start are compared; the spare element, last
      // or first, is left out.
      EXPECT_TRUE(SameBits(back, Vec(again.begin() + static_cast<std::ptrdiff_t>(at),
                                     again.begin() + static_cast<std::ptrdiff_t>(at + back.size()))))
          << "at " << at;
    }
  }
  kernels::testing::ResetIsa();
}

}  // namespace
}  // namespace wvk
