/*
 * Runs the dot-product kernel and the decimating and interpolating filters under different
 * instruction sets and requires the same bytes from each. ForceKernelSet both probes and switches:
 * a false result means the set cannot be used here and is skipped, otherwise later calls run on
 * it. Since that choice outlasts the call, each test finishes with ResetKernelSet. Comparing with
 * memcmp also catches differences that == would miss, such as the sign of a zero.
 */
#include "numeric/kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "filters/multirate.h"

namespace wvk {
namespace {

using V = std::vector<double>;

V Random(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<double> u(-1, 1);
  V v(n);
  for (double& e : v) e = u(rng) * 1e3;
  return v;
}

// Every instruction set gives the scalar results bit for bit, for every length around the vector widths.
TEST(Kernels, EveryInstructionSetMatchesScalarBitForBit) {
  std::mt19937 rng(5);
  const V base = Random(rng, 400), taps = Random(rng, 40);
  std::vector<int64_t> offsets(40);
  // The offsets stay within 0 to 49 and are not sorted: 0, 7, and so on to 49, then 6.
  for (int t = 0; t < 40; ++t) offsets[t] = (t * 7) % 50;
  for (KernelSet set : {KernelSet::kSse2, KernelSet::kAvx2}) {
    if (!testing::ForceKernelSet(set)) continue;
    for (int64_t n : {1, 3, 4, 7, 8, 11, 12, 13, 25, 300}) {
      for (int count : {0, 1, 5, 40}) {
        V expected(n), got(n);
        ASSERT_TRUE(testing::ForceKernelSet(KernelSet::kScalar));
        DotAcrossOutputs(expected.data(), n, taps.data(), offsets.data(), count, base.data());
        ASSERT_TRUE(testing::ForceKernelSet(set));
        DotAcrossOutputs(got.data(), n, taps.data(), offsets.data(), count, base.data());
        EXPECT_EQ(std::memcmp(expected.data(), got.data(), n * sizeof(double)), 0) << "n " << n << " count " << count;
      }
    }
  }
  testing::ResetKernelSet();
}

// The filters built on the kernels give the same bits on every instruction set.
TEST(Kernels, FiltersAgreeAcrossInstructionSets) {
  std::mt19937 rng(9);
  const V x = Random(rng, 3001), h = Random(rng, 23);
  V reference;
  for (KernelSet set : {KernelSet::kScalar, KernelSet::kSse2, KernelSet::kAvx2}) {
    if (!testing::ForceKernelSet(set)) continue;
    V dec(1500), inter(2 * 3001 - 23 + 1 + 1);
    ASSERT_EQ(DecimateFilter(x.data(), 3001, {h.data(), 23}, {nullptr, 0, nullptr, 0}, 2, 1, dec.data(), 1500), 0);
    ASSERT_EQ(InterpolateFilter(x.data(), 3001, {h.data(), 23}, 2, 1, inter.data(), static_cast<int32_t>(inter.size())),
              0);
    V all = dec;
    all.insert(all.end(), inter.begin(), inter.end());
    // The scalar set comes first in the list, so its output becomes the reference for the vector
    // sets.
    if (reference.empty())
      reference = all;
    else
      EXPECT_EQ(std::memcmp(reference.data(), all.data(), all.size() * sizeof(double)), 0);
  }
  testing::ResetKernelSet();
}

}  // namespace
}  // namespace wvk
