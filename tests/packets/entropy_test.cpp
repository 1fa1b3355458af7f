// The Shannon and log-energy entropies, whose logarithms come from the vector kernel, keep the bits of
// the plain loop (std::log per value, terms added in index order) on every set the processor has.
#include "packets/entropy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kernels/kernels.h"

namespace wvk {
namespace {

double PlainShannon(const std::vector<double>& v) {
  double sum = 0;
  for (const double s : v) {
    const double s2 = s * s;
    if (s2 != 0) sum += s2 * std::log(s2);
  }
  return -sum;
}

double PlainLogEnergy(const std::vector<double>& v) {
  double sum = 0;
  for (const double s : v) {
    const double s2 = s * s;
    if (s2 != 0) sum += std::log(s2);
  }
  return sum;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, 8) == 0; }

TEST(Entropy, ShannonAndLogEnergyKeepThePlainLoopsBits) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  std::mt19937_64 rng(5);
  std::normal_distribution<double> g;
  struct Case {
    const char* name;
    int32_t every;  // the special value at every every-th index (0: none)
    double special;
  };
  // Values of every magnitude; zeros (skipped), +-1 (log 0), subnormals whose squares vanish, squares
  // that overflow, NaN; lengths around the kernel's block and vector sizes.
  const Case cases[] = {{"plain", 0, 0},   {"zeros", 3, 0.0},         {"negative zeros", 5, -0.0},
                        {"ones", 7, -1.0}, {"subnormal", 11, 1e-310}, {"overflow", 37, 1e200},
                        {"nan", 37, nan},  {"infinity", 37, -inf}};
  for (const Case& c : cases) {
    for (const int32_t n : {0, 1, 3, 17, 255, 256, 257, 1000, 4099}) {
      std::vector<double> v(static_cast<std::size_t>(n));
      for (int32_t i = 0; i < n; ++i)
        v[i] =
            c.every != 0 && i % c.every == 1 ? c.special : g(rng) * std::pow(10.0, static_cast<double>(rng() % 9) - 4);
      const double shannon = PlainShannon(v), logEnergy = PlainLogEnergy(v);
      for (const kernels::Isa isa : kernels::kEveryIsa) {
        if (!kernels::testing::ForceIsa(isa)) continue;
        double e = 7;
        ASSERT_EQ(NodeEntropy(v.data(), n, kShannon, 0, e), 0);
        EXPECT_TRUE(SameBits(e, shannon)) << c.name << " n " << n << " set " << static_cast<int>(isa);
        ASSERT_EQ(NodeEntropy(v.data(), n, kLogEnergy, 0, e), 0);
        EXPECT_TRUE(SameBits(e, logEnergy)) << c.name << " n " << n << " set " << static_cast<int>(isa);
      }
      kernels::testing::ResetIsa();
    }
  }
}

}  // namespace
}  // namespace wvk
