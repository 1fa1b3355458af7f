// wvk wavefun: phi scaled to integral 1 (psi by the same factor) against db2's closed-form values at the
// integers, and --raw as the export's own values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/run_tool.h"
#include "tools/wvk/host.h"
#include "tools/wvk/io.h"

namespace {

namespace fs = std::filesystem;

class Wavefun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("wvk_wavefun_" + std::to_string(getpid()))).string();
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The t, phi and psi columns of `wavefun ARGS -o out.csv`.
  wvktool::Matrix Run(const std::string& args) const {
    const wvktest::ToolRun r = wvktest::RunTool(dir_, "wavefun " + args + " -o out.csv");
    EXPECT_EQ(r.code, 0) << args << ": " << r.err;
    return wvktool::ReadMatrix(dir_ + "/out.csv");
  }
  double At(const wvktool::Matrix& m, std::size_t row, int col) const {
    return m.values[row * static_cast<std::size_t>(m.cols) + static_cast<std::size_t>(col)];
  }
  std::string dir_;
};

// The cascade reaches phi(1) = (1 + sqrt 3) / 2 and phi(2) = (1 - sqrt 3) / 2 as the level grows: its error
// at the integers falls by the factor sqrt 2 h_0 = 0.683 per level (the start's value at t = 0 decays that
// slowly), 0.22 over four levels.
TEST_F(Wavefun, Db2ApproachesTheClosedFormAtTheIntegersWithIntegralOne) {
  const double want[2] = {(1 + std::sqrt(3.0)) / 2, (1 - std::sqrt(3.0)) / 2};
  const std::vector<double> h = wvktool::ReadFilterBank(std::string(WVK_SOURCE_WAVELET_DIR) + "/db2.txt").synthesisLow;
  const double factor = (h[0] + h[1] + h[2]) / std::sqrt(2.0);
  double error[2][2] = {};
  for (int k = 0; k < 2; ++k) {
    const int level = k == 0 ? 10 : 14;
    const std::size_t P = std::size_t{1} << level;
    const wvktool::Matrix m = Run("-w db2 -l " + std::to_string(level));
    const wvktool::Matrix raw = Run("-w db2 --raw -l " + std::to_string(level));
    ASSERT_EQ(m.rows, static_cast<int>(3 * P));
    ASSERT_EQ(raw.rows, m.rows);
    double phiSum = 0, psiSum = 0;
    for (std::size_t i = 0; i < 3 * P; ++i) {
      ASSERT_EQ(At(m, i, 0), static_cast<double>(i) / static_cast<double>(P));
      phiSum += At(m, i, 1), psiSum += At(m, i, 2);
      for (int c : {1, 2}) ASSERT_NEAR(At(raw, i, c), At(m, i, c) * factor, 1e-14) << i;
    }
    EXPECT_NEAR(phiSum / static_cast<double>(P), 1.0, 1e-12) << level;
    EXPECT_NEAR(psiSum / static_cast<double>(P), 0.0, 1e-12) << level;
    for (int t = 1; t <= 2; ++t) error[k][t - 1] = std::fabs(At(m, static_cast<std::size_t>(t) * P, 1) - want[t - 1]);
  }
  for (int t = 0; t < 2; ++t) {
    EXPECT_LT(error[1][t], 4e-3) << "phi(" << t + 1 << ")";
    EXPECT_LT(error[1][t], 0.3 * error[0][t]) << "phi(" << t + 1 << ")";
  }
}

TEST_F(Wavefun, TapsThatCannotBeScaledAreRefusedUnlessRaw) {
  // The low-pass taps before the last sum to 0: no factor makes phi integrate to 1.
  std::ofstream(dir_ + "/flat.txt") << "a\n0\n1\n\nb\n1\n-1\n\nc\n0\n1\n\nd\n1\n-1\n";
  const wvktest::ToolRun r = wvktest::RunTool(dir_, "wavefun --coeffs flat.txt -l 2");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("sum to 0, so phi cannot be scaled to integral 1: use --raw"), std::string::npos) << r.err;
  EXPECT_EQ(wvktest::RunTool(dir_, "wavefun --coeffs flat.txt -l 2 --raw").code, 0);
}

}  // namespace
