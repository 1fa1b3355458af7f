// Image analysis and synthesis: layout of the passes, perfect reconstruction, and PyWavelets results.
#include "image/filterbank2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "filters/multirate.h"
#include "filters/onelevel.h"
#include "image/filterbank2d_tables.h"
#include "image/image_testing.h"

namespace {

using namespace imagetest;
using Filters = std::vector<double>;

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
TEST(ImageFilterBank, LineRoutinesStoreTransposed) {
  const Filters f1 = {0.25, 0.5, 0.25}, f2 = {-0.5, 1.0};  // L = 3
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
  EXPECT_EQ(
      wvk::AnalyseLines({x.values.data(), 0, w}, {{f1.data(), 3}, {f2.data(), 2}}, 2, 0, {nullptr, a, nullptr, a}), 0);
  EXPECT_EQ(wvk::AnalyseLines({x.values.data(), n, w}, {{f1.data(), 3}, {f2.data(), 2}}, 7, 0,
                              {bandA.data(), a, bandB.data(), a}),
            4);

  // k x m bands; column i of each gives line i (stride 11, room for 2k - 3 + 1 = 6 values and a gap).
  const int32_t k = 4, m = 10, stride = 11, count = 2 * k - 3 + 1;
  const Matrix first = Ramp(k, m, 5), second = Ramp(k, m, 6);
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
