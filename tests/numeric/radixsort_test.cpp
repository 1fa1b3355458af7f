// The radix sort of non-negative values against SortValues, its reference.
#include "numeric/radixsort.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "numeric/arrays.h"

namespace wvk {
namespace {

using V = std::vector<double>;
const double kInf = std::numeric_limits<double>::infinity();

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// The radix sort gives SortValues' sequence on non-negative values: squares of noise over a wide range,
// repeated values, zeros, infinities and subnormals, below and above its comparison-sort cutoff.
TEST(RadixSortNonNegative, SameSequenceAsSortValues) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (const int32_t n : {0, 1, 2, 100, 511, 512, 513, 5000, 70000}) {
    V x(static_cast<std::size_t>(n)), scratch(x.size()), expected(x.size());
    for (double& e : x) {
      const double z = noise(rng) * std::exp(noise(rng) * 10);
      e = z * z;
    }
    for (std::size_t i = 0; i < x.size(); i += 13) x[i] = x[(i * 7) % x.size()];
    if (n > 3) {
      x[1] = 0.0;
      x[2] = kInf;
      x[3] = std::numeric_limits<double>::denorm_min();
    }
    if (n > 0) { ASSERT_EQ(SortValues(x.data(), n, 0, expected.data()), 0); }
    RadixSortNonNegative(x.data(), scratch.data(), n);
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(Bits(x[i]), Bits(expected[i])) << n << " " << i;
  }
  // Keys that share their high digits (values in [1, 2)) skip those passes.
  V same(4000), scratch(4000), expected(4000);
  for (std::size_t i = 0; i < same.size(); ++i) same[i] = 1.0 + static_cast<double>((i * 2654435761u) % 4000) / 4000;
  SortValues(same.data(), 4000, 0, expected.data());
  RadixSortNonNegative(same.data(), scratch.data(), 4000);
  EXPECT_EQ(same, expected);
}

}  // namespace
}  // namespace wvk
