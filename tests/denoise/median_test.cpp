// The median magnitude by selection and the noise scales of segments (denoise/median.h).
#include "denoise/median.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/scratch.h"
#include "denoise/denoise_testing.h"
#include "numeric/arrays.h"

namespace wvk {
namespace {

using V = std::vector<double>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

// Table [2, 2, 4, 8] over 8 values: segment 0 is the last 4 (finest detail), segment 1 the 2 before.
TEST(EstimateNoise, SegmentsOfATable) {
  const V a = {9, 9, 1, kNaN, 1, -2, 3, -4};
  const int32_t table[] = {2, 2, 4, 8};
  const int32_t finest = 0, both[] = {0, 1};
  double scale[2] = {-1, -1};
  ASSERT_EQ(EstimateNoise({a.data(), 8, table, 4}, &finest, 1, scale, nullptr, denoisetest::NewWorkspace{}), 0);
  EXPECT_DOUBLE_EQ(scale[0], 2.5 / 0.6745);
  EXPECT_NEAR(scale[0], 3.7064, 1e-4);
  ASSERT_EQ(EstimateNoise({a.data(), 8, table, 4}, both, 2, scale, nullptr, denoisetest::NewWorkspace{}), 0);
  EXPECT_TRUE(std::isnan(scale[1]));  // the median's NaN code is not passed on
  EXPECT_EQ(Bits(scale[1]), Bits(QuietNaN()));
  // The extended table [0, 2, 2, 4, 8]: segment 2 is the approximation.
  const int32_t extended[] = {0, 2, 2, 4, 8}, approximation = 2;
  ASSERT_EQ(EstimateNoise({a.data(), 8, extended, 5}, &approximation, 1, scale, nullptr, denoisetest::NewWorkspace{}),
            0);
  EXPECT_DOUBLE_EQ(scale[0], 9 / 0.6745);

  const int32_t outside[] = {2, -1, 7};
  for (const int32_t k : outside)
    EXPECT_EQ(EstimateNoise({a.data(), 8, table, 4}, &k, 1, scale, nullptr, denoisetest::NewWorkspace{}), -20061) << k;
  EXPECT_EQ(EstimateNoise({a.data(), 7, table, 4}, &finest, 1, scale, nullptr, denoisetest::NewWorkspace{}),
            1);  // the table overruns the array
  const int32_t negative[] = {2, -2, 4, 8}, empty[] = {4, 4, 0, 8};
  EXPECT_EQ(EstimateNoise({a.data(), 8, negative, 4}, &finest, 1, scale, nullptr, denoisetest::NewWorkspace{}), 1);
  EXPECT_EQ(EstimateNoise({a.data(), 8, empty, 4}, &finest, 1, scale, nullptr, denoisetest::NewWorkspace{}), -20003);
  wvk::testing::FailAllocationAt(1);
  EXPECT_EQ(EstimateNoise({a.data(), 8, table, 4}, &finest, 1, scale, nullptr, denoisetest::NewWorkspace{}), -20001);
  wvk::testing::FailAllocationAt(0);
}

// The selection gives the median of the sorted magnitudes, odd and even counts, with ties and signed
// zeros, with and without the buckets (which serve counts from 4096 up).
TEST(EstimateNoise, MedianBySelectionMatchesMedian) {
  std::mt19937_64 rng(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<uint32_t> buckets(kMedianBuckets);
  for (const int32_t n : {1, 2, 3, 4, 5, 10, 101, 1000, 4095, 4096, 4097, 10000, 30001, 40000, 40001}) {
    for (const bool gaussian : {false, true}) {
      V x(static_cast<std::size_t>(n)), m(x.size()), work(x.size());
      for (double& e : x) e = gaussian ? noise(rng) : static_cast<double>(static_cast<int64_t>(rng() % 41) - 20) / 4.0;
      x[0] = -0.0;
      for (std::size_t i = 0; i < x.size(); ++i) m[i] = std::fabs(x[i]);
      double expected;
      ASSERT_EQ(Median(m.data(), n, &expected), 0);
      SCOPED_TRACE(::testing::Message() << n << " " << gaussian);
      // The largest value comes along, as MaxMin finds it, NaN or not.
      double top = 0.0, largest = -1.0, largestOfAll = -1.0;
      ASSERT_EQ(MaxMin(x.data(), n, &top, nullptr, nullptr, nullptr), 0);
      EXPECT_EQ(Bits(MedianMagnitude(x.data(), n, work.data(), buckets.data(), &largest)), Bits(expected));
      EXPECT_EQ(Bits(MedianMagnitude(x.data(), n, work.data(), nullptr, &largestOfAll)), Bits(expected));
      EXPECT_EQ(largest, top);
      EXPECT_EQ(largestOfAll, top);
      x[static_cast<std::size_t>(n) / 2] = -kNaN;
      ASSERT_EQ(MaxMin(x.data(), n, &top, nullptr, nullptr, nullptr), 0);
      EXPECT_EQ(Bits(MedianMagnitude(x.data(), n, work.data(), buckets.data(), &largest)), Bits(QuietNaN()));
      EXPECT_EQ(Bits(MedianMagnitude(x.data(), n, work.data(), nullptr, &largestOfAll)), Bits(QuietNaN()));
      if (n > 1) {
        EXPECT_EQ(largest, top);
        EXPECT_EQ(largestOfAll, top);
      }
    }
  }
  // Two clusters of magnitudes 20 octaves apart, half the values in each: for an even count the middle
  // ranks lie one in each, too far apart for the buckets gathered around any sample's median; with and
  // without infinities and a NaN beside them.
  for (const int32_t n : {4096, 4097, 40000, 40001}) {
    for (const int variant : {0, 1, 2}) {
      V x(static_cast<std::size_t>(n)), m(x.size()), work(x.size());
      for (int32_t i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = i < n / 2 ? 1.0 + 0.1 * noise(rng) : 0x1p20 * (1.0 + 0.01 * noise(rng));
      std::shuffle(x.begin(), x.end(), rng);
      if (variant >= 1) x[5] = -kInf;
      if (variant == 2) x[static_cast<std::size_t>(n) - 2] = kNaN;
      for (std::size_t i = 0; i < x.size(); ++i) m[i] = std::fabs(x[i]);
      double expected = QuietNaN();
      if (variant < 2) { ASSERT_EQ(Median(m.data(), n, &expected), 0); }
      SCOPED_TRACE(::testing::Message() << n << " variant " << variant);
      EXPECT_EQ(Bits(MedianMagnitude(x.data(), n, work.data(), buckets.data())), Bits(expected));
    }
  }
  // The two middle ranks in different buckets (empty buckets between them): the lower one is the
  // largest of its bucket.
  for (const int32_t n : {4096, 10000, 40000}) {
    V x(static_cast<std::size_t>(n)), m(x.size()), work(x.size());
    for (int32_t i = 0; i < n; ++i)
      x[static_cast<std::size_t>(i)] = i % 2 ? -(1.0 + 0.06 * noise(rng) * noise(rng) / 64) : 3.0 + (i % 7) * 0x1p-10;
    for (std::size_t i = 0; i < x.size(); ++i) m[i] = std::fabs(x[i]);
    double expected;
    ASSERT_EQ(Median(m.data(), n, &expected), 0);
    EXPECT_EQ(Bits(MedianMagnitude(x.data(), n, work.data(), buckets.data())), Bits(expected)) << n;
  }
}

}  // namespace
}  // namespace wvk
