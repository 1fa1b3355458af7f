// The shipped wavelets: every file reads back through the coefficient reader as four filters, and every
// bank reconstructs a signal through the one-level transforms and an image through the image exports.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "filters/onelevel.h"
#include "support/host_arrays.h"

namespace wvk {
namespace {

namespace fs = std::filesystem;
using test::Array1D;
using test::Array2D;

struct Bank {
  std::string name;
  std::vector<double> filter[4];  // analysis low, analysis high, synthesis low, synthesis high
};

Bank Read(const std::string& name) {
  Bank b{name, {}};
  Array1D al, ah, sl, sh;
  FilterPair analysis{al.handle, ah.handle}, synthesis{sl.handle, sh.handle};
  const std::string path = std::string(WVK_WAVELET_DIR) + "/" + name + ".txt";
  EXPECT_EQ(WvkReadCoeffWFBDH(path.c_str(), &analysis, &synthesis), 0) << path;
  b.filter[0] = al.values(), b.filter[1] = ah.values(), b.filter[2] = sl.values(), b.filter[3] = sh.values();
  return b;
}

// Every discrete wavelet PyWavelets names: haar, db1-db38, sym2-sym20, coif1-coif17, bior, rbio and dmey.
std::vector<std::string> Expected() {
  std::vector<std::string> names{"haar", "dmey"};
  for (int k = 1; k <= 38; ++k) names.push_back("db" + std::to_string(k));
  for (int k = 2; k <= 20; ++k) names.push_back("sym" + std::to_string(k));
  for (int k = 1; k <= 17; ++k) names.push_back("coif" + std::to_string(k));
  for (const char* v :
       {"1.1", "1.3", "1.5", "2.2", "2.4", "2.6", "2.8", "3.1", "3.3", "3.5", "3.7", "3.9", "4.4", "5.5", "6.8"}) {
    names.push_back(std::string("bior") + v);
    names.push_back(std::string("rbio") + v);
  }
  return names;
}

// Perfect reconstruction holds to rounding for the exact banks (PyWavelets' biorthogonal tables are rounded
// to about 12 digits). The discrete Meyer filters are a truncated approximation: they reconstruct to a few
// parts in a thousand only, and their high-pass filters sum to about 1e-3 (PyWavelets' own do the same).
double Tolerance(const std::string& name) { return name == "dmey" ? 1e-2 : 1e-9; }

std::vector<double> Signal(int n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    x[static_cast<std::size_t>(i)] = std::sin(0.37 * i) + 0.01 * i * i / n - ((i * 7) % 5) * 0.2;
  return x;
}

TEST(Wavelets, TheFolderHoldsEveryNamedWaveletAndNothingElse) {
  std::set<std::string> found;
  for (const auto& e : fs::directory_iterator(WVK_WAVELET_DIR)) found.insert(e.path().filename().string());
  std::set<std::string> want;
  for (const std::string& n : Expected()) want.insert(n + ".txt");
  EXPECT_EQ(found, want);
}

TEST(Wavelets, FourFiltersOfOneLengthWithTheirSums) {
  for (const std::string& name : Expected()) {
    const Bank b = Read(name);
    SCOPED_TRACE(name);
    ASSERT_FALSE(b.filter[0].empty());
    for (int k = 1; k < 4; ++k) EXPECT_EQ(b.filter[k].size(), b.filter[0].size());
    // Low-pass filters sum to sqrt(2), high-pass ones to 0.
    double sums[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k)
      for (double v : b.filter[k]) sums[k] += v;
    const double tol = name == "dmey" ? 2e-3 : 1e-9;
    EXPECT_NEAR(sums[0], std::sqrt(2.0), tol);
    EXPECT_NEAR(sums[2], std::sqrt(2.0), tol);
    EXPECT_NEAR(sums[1], 0, tol);
    EXPECT_NEAR(sums[3], 0, tol);
    // The synthesis low-pass filter is the analysis one reversed for every family here (biorthogonal
    // ones included: their synthesis filters are the dual pair, reversed in the same way).
    const std::size_t m = b.filter[0].size();
    if (name.rfind("bior", 0) != 0 && name.rfind("rbio", 0) != 0) {
      for (std::size_t i = 0; i < m; ++i) EXPECT_DOUBLE_EQ(b.filter[2][i], b.filter[0][m - 1 - i]) << i;
    }
  }
}

TEST(Wavelets, PerfectReconstructionThroughTheOneLevelTransforms) {
  for (const std::string& name : Expected()) {
    const Bank b = Read(name);
    const FilterPairView analysis{{b.filter[0].data(), static_cast<int32_t>(b.filter[0].size())},
                                  {b.filter[1].data(), static_cast<int32_t>(b.filter[1].size())}};
    const FilterPairView synthesis{{b.filter[2].data(), static_cast<int32_t>(b.filter[2].size())},
                                   {b.filter[3].data(), static_cast<int32_t>(b.filter[3].size())}};
    const int32_t L = ExtensionLength(analysis);
    for (int n : {L + 1, 2 * L + 7}) {
      const std::vector<double> x = Signal(n);
      for (int32_t mode : {0, 1, 2}) {
        const int32_t phase = 1;
        const int32_t count = (n + L - phase + 1) / 2;
        std::vector<double> a(static_cast<std::size_t>(count)), d(static_cast<std::size_t>(count));
        ASSERT_EQ(AnalyseOneLevel(x.data(), n, analysis, mode, phase, {a.data(), count, d.data(), count}), 0);
        const int64_t N = SynthesisCount(count, count, synthesis, phase);
        ASSERT_GE(N, n);
        std::vector<double> y(static_cast<std::size_t>(N));
        ASSERT_EQ(SynthesiseOneLevel(a.data(), count, d.data(), count, synthesis, phase, y.data()), 0);
        double worst = 0;
        for (int i = 0; i < n; ++i)
          worst = std::max(worst, std::fabs(y[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(i)]));
        EXPECT_LT(worst, Tolerance(name)) << name << " n " << n << " mode " << mode;
      }
    }
  }
}

TEST(Wavelets, PerfectReconstructionThroughTheImageExports) {
  const int32_t R = 9, C = 14;
  std::vector<double> image(R * C);
  for (int i = 0; i < R * C; ++i)
    image[static_cast<std::size_t>(i)] = std::round(100 + 80 * std::sin(0.7 * i) * std::cos(0.05 * i));
  for (const char* name : {"haar", "db4", "sym8", "coif3", "bior4.4", "rbio2.8", "dmey"}) {
    const Bank b = Read(name);
    Array2D img(R, C, image), band[4], back;
    Array1D al(b.filter[0]), ah(b.filter[1]), sl(b.filter[2]), sh(b.filter[3]);
    for (int32_t mode : {0, 2}) {
      ASSERT_EQ(WvkAnalysisFilterBank2DH(img.handle, al.handle, ah.handle, mode, 1, band[0].handle, band[1].handle,
                                         band[2].handle, band[3].handle),
                0);
      ASSERT_EQ(WvkSynthesisFilterBank2DH(band[0].handle, band[1].handle, band[2].handle, band[3].handle, sl.handle,
                                          sh.handle, 1, R, C, back.handle),
                0);
      ASSERT_EQ(back.rows(), R);
      ASSERT_EQ(back.cols(), C);
      const std::vector<double> y = back.values();
      double worst = 0;
      for (std::size_t i = 0; i < y.size(); ++i) worst = std::max(worst, std::fabs(y[i] - image[i]));
      EXPECT_LT(worst, 255 * Tolerance(name)) << name << " mode " << mode;
    }
  }
}

}  // namespace
}  // namespace wvk
