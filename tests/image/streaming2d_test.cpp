/*
 * Holds the streaming image analysis and synthesis to the exact bits of the transposing forms,
 * AnalyseImage and SynthesiseImage. Each test draws random filters and data from a fixed seed and
 * computes the reference result once per case. It then forces one available instruction set after
 * another and compares the streaming result with that reference. The choice of instruction set is
 * shared state outside the tests, so each one resets it at its end.
 */
#include "image/streaming2d.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "filters/filterbank.h"
#include "image/filterbank2d.h"
#include "numeric/simd.h"

namespace wvk {
namespace {

using Vec = std::vector<double>;

// About one value in 41 is -0.0, so a routine that loses the sign of a zero can show up in the bit
// comparison. The generator is passed by reference and advances, so adding or moving a call
// changes the data of the calls after it.
Vec Values(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<double> u(-2, 2);
  Vec v(n);
  for (double& e : v) e = rng() % 41 == 0 ? -0.0 : u(rng);
  return v;
}

// A plain == would accept 0.0 for -0.0; memcmp does not. The size test comes first so that memcmp
// stays within b.
bool SameBits(const Vec& a, const Vec& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Keeps the instruction sets that have kernels here, so the number of comparisons depends on the
// machine. The tests then require ForceIsa to succeed for each set returned.
std::vector<simd::Isa> Sets() {
  std::vector<simd::Isa> sets;
  for (const simd::Isa isa : {simd::Isa::kScalar, simd::Isa::kSse2, simd::Isa::kAvx2})
    if (simd::KernelsFor(isa) != nullptr) sets.push_back(isa);
  return sets;
}

struct Lengths {
  int32_t first, second;
};
// Equal and unequal pairs, with the longer filter in either place. The 16-tap pair is longer than
// both sides of most of the images below, so extension has to reach beyond a whole signal.
const Lengths kFilters[] = {{1, 1}, {2, 2}, {4, 4}, {3, 5}, {6, 3}, {8, 8}, {2, 7}, {16, 16}};

// The streaming analysis gives the transposing analysis' bits for every mode, phase, filter pair and
// size from a single sample up, on every instruction set.
TEST(Streaming2D, AnalysisMatchesTheTransposingFormBitForBit) {
  std::mt19937 rng(3);
  for (const Lengths f : kFilters) {
    const Vec f1 = Values(rng, f.first), f2 = Values(rng, f.second);
    const int32_t F = ExtensionLength(f.first, f.second);
    for (const auto& [R, C] : {std::pair{1, 1}, {1, 7}, {5, 1}, {2, 3}, {3, 2}, {7, 10}, {12, 9}, {19, 33}}) {
      const Vec image = Values(rng, static_cast<std::size_t>(R) * C);
      for (int32_t mode = 0; mode <= 6; ++mode) {
        for (int32_t phase = 0; phase <= 1; ++phase) {
          // The lengths depend on F and the phase, and the streaming form takes one Rp x Cp for
          // all four bands, where the transposing form takes a size per band.
          const auto Rp = static_cast<int32_t>(AnalysisBandLength(R, F, phase));
          const auto Cp = static_cast<int32_t>(AnalysisBandLength(C, F, phase));
          const std::size_t n = static_cast<std::size_t>(Rp) * Cp;
          // The same fill goes into the expected and the actual bands, so an element that only one
          // of the two forms writes shows up as a difference.
          std::vector<Vec> want(4, Vec(n, 7.0));
          // The code is kept rather than required to be 0: if the reference refuses a combination,
          // the streaming form must refuse it with the same code, and the bands are then not
          // compared.
          const int32_t code =
              AnalyseImage(image.data(), R, C, f1.data(), f.first, f2.data(), f.second, mode, phase, want[0].data(), Rp,
                           Cp, want[1].data(), Rp, Cp, want[2].data(), Rp, Cp, want[3].data(), Rp, Cp);
          for (const simd::Isa isa : Sets()) {
            ASSERT_TRUE(simd::testing::ForceIsa(isa));
            std::vector<Vec> got(4, Vec(n, 7.0));
            EXPECT_EQ(AnalyseImageStreaming(image.data(), R, C, f1.data(), f.first, f2.data(), f.second, mode, phase,
                                            got[0].data(), got[1].data(), got[2].data(), got[3].data(), Rp, Cp),
                      code)
                << "filters " << f.first << "," << f.second << " size " << R << "x" << C << " mode " << mode;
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
  simd::testing::ResetIsa();
}

// The streaming synthesis gives the transposing synthesis' bits, whole and cropped.
TEST(Streaming2D, SynthesisMatchesTheTransposingFormBitForBit) {
  std::mt19937 rng(4);
  for (const Lengths f : kFilters) {
    const Vec f1 = Values(rng, f.first), f2 = Values(rng, f.second);
    const int32_t F = ExtensionLength(f.first, f.second);
    for (const auto& [R, C] : {std::pair{1, 1}, {1, 6}, {4, 1}, {3, 5}, {9, 8}, {10, 17}, {23, 13}}) {
      std::vector<Vec> bands;
      for (int b = 0; b < 4; ++b) bands.push_back(Values(rng, static_cast<std::size_t>(R) * C));
      for (int32_t phase = 0; phase <= 1; ++phase) {
        const int64_t rowsFull = SynthesisFullLength(R, F, phase), colsFull = SynthesisFullLength(C, F, phase);
        // Short bands can be used up by the filter: a single row with a four-tap pair (F = 3)
        // gives 2 * 1 - 3 = -1 at phase 0 and 0 at phase 1. Such cases have no output to compare.
        if (rowsFull < 1 || colsFull < 1) continue;
        // The second size is a crop, about half the rows and a third of the columns, rounded up so
        // that it stays at least 1 x 1. For 9 x 8 bands, four taps and phase 1, the full image is
        // 16 x 14 and the crop 8 x 5.
        for (const auto& [rows, cols] : {std::pair{rowsFull, colsFull}, {(rowsFull + 1) / 2, (colsFull + 2) / 3}}) {
          const auto outRows = static_cast<int32_t>(rows), outCols = static_cast<int32_t>(cols);
          Vec want(static_cast<std::size_t>(outRows) * outCols, 7.0);
          ASSERT_EQ(
              SynthesiseImage(bands[0].data(), R, C, bands[1].data(), R, C, bands[2].data(), R, C, bands[3].data(), R,
                              C, f1.data(), f.first, f2.data(), f.second, phase, want.data(), outRows, outCols),
              0);
          for (const simd::Isa isa : Sets()) {
            ASSERT_TRUE(simd::testing::ForceIsa(isa));
            // A fresh buffer for each instruction set, so values left by the previous one cannot
            // hide an element that was not written.
            Vec got(want.size(), 7.0);
            ASSERT_EQ(
                SynthesiseImageStreaming(bands[0].data(), bands[1].data(), bands[2].data(), bands[3].data(), R, C,
                                         f1.data(), f.first, f2.data(), f.second, phase, got.data(), outRows, outCols),
                0);
            EXPECT_TRUE(SameBits(want, got))
                << "filters " << f.first << "," << f.second << " bands " << R << "x" << C << " phase " << phase
                << " out " << outRows << "x" << outCols << " set " << static_cast<int>(isa);
          }
        }
      }
    }
  }
  simd::testing::ResetIsa();
}

// Outputs too large for the cache are stored past it: the same bits.
TEST(Streaming2D, LargeOutputsStoredPastTheCacheKeepTheirBits) {
  std::mt19937 rng(5);
  const Vec f1 = Values(rng, 4), f2 = Values(rng, 4);
  // The 3 is the extension length of two four-tap filters. At phase 1 the bands are 516 x 517,
  // about 2 MB each, and the image takes about 8.5 MB.
  const int32_t R = 1030, C = 1031, Rp = static_cast<int32_t>(AnalysisBandLength(R, 3, 1)),
                Cp = static_cast<int32_t>(AnalysisBandLength(C, 3, 1));
  const Vec image = Values(rng, static_cast<std::size_t>(R) * C);
  const std::size_t n = static_cast<std::size_t>(Rp) * Cp;
  std::vector<Vec> want(4, Vec(n)), got(4, Vec(n));
  ASSERT_EQ(AnalyseImage(image.data(), R, C, f1.data(), 4, f2.data(), 4, 1, 1, want[0].data(), Rp, Cp, want[1].data(),
                         Rp, Cp, want[2].data(), Rp, Cp, want[3].data(), Rp, Cp),
            0);
  Vec back(static_cast<std::size_t>(R) * C), again(back.size());
  // The filters are random, so this does not give the image back; back serves only as the
  // reference for again. The full synthesis would be 1030 x 1032, so one column is cropped here
  // too.
  ASSERT_EQ(SynthesiseImage(want[0].data(), Rp, Cp, want[1].data(), Rp, Cp, want[2].data(), Rp, Cp, want[3].data(), Rp,
                            Cp, f1.data(), 4, f2.data(), 4, 1, back.data(), R, C),
            0);
  for (const simd::Isa isa : Sets()) {
    ASSERT_TRUE(simd::testing::ForceIsa(isa));
    ASSERT_EQ(AnalyseImageStreaming(image.data(), R, C, f1.data(), 4, f2.data(), 4, 1, 1, got[0].data(), got[1].data(),
                                    got[2].data(), got[3].data(), Rp, Cp),
              0);
    for (int b = 0; b < 4; ++b) EXPECT_TRUE(SameBits(want[b], got[b])) << "band " << b + 1;
    // Synthesis reads the reference bands and not got, so a wrong streaming analysis does not also
    // make this comparison fail.
    ASSERT_EQ(SynthesiseImageStreaming(want[0].data(), want[1].data(), want[2].data(), want[3].data(), Rp, Cp,
                                       f1.data(), 4, f2.data(), 4, 1, again.data(), R, C),
              0);
    EXPECT_TRUE(SameBits(back, again));
  }
  simd::testing::ResetIsa();
}

}  // namespace
}  // namespace wvk
