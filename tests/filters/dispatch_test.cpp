// The filters give the same bits on every instruction set the processor has.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "filters/multirate.h"
#include "filters/onelevel.h"
#include "filters/streaming.h"
#include "kernels/kernels.h"

namespace wvk {
namespace {

using Vec = std::vector<double>;

Vec Random(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<double> u(-1, 1);
  Vec v(n);
  for (double& e : v) e = u(rng) * 1e3;
  return v;
}

// Decimation and interpolation by several factors and the one-level analysis and synthesis, on every
// set, against the scalar kernels.
TEST(Dispatch, FiltersAgreeAcrossInstructionSets) {
  std::mt19937 rng(9);
  const Vec x = Random(rng, 3001), h = Random(rng, 23), g = Random(rng, 8);
  Vec reference;
  for (const kernels::Isa isa : kernels::kEveryIsa) {
    if (!kernels::testing::ForceIsa(isa)) continue;
    Vec all;
    for (const int32_t factor : {2, 3, 4, 5}) {
      Vec dec(3001 / factor + 1), inter(static_cast<std::size_t>(3001 * factor - 23 + 1 + 1));
      ASSERT_EQ(
          DecimateFilter(x.data(), 3001, {h.data(), 23}, {}, factor, 1, dec.data(), static_cast<int32_t>(dec.size())),
          0);
      ASSERT_EQ(InterpolateFilter(x.data(), 3001, {h.data(), 23}, factor, 1, inter.data(),
                                  static_cast<int32_t>(inter.size())),
                0);
      all.insert(all.end(), dec.begin(), dec.end());
      all.insert(all.end(), inter.begin(), inter.end());
    }
    Vec a(1504), b(1504), y(3002);
    const FilterPairView pair{{g.data(), 8}, {h.data(), 8}};
    ASSERT_EQ(AnalyseOneLevel(x.data(), 3001, pair, 1, 1, {a.data(), 1504, b.data(), 1504}), 0);
    ASSERT_EQ(SynthesiseOneLevel(a.data(), 1504, b.data(), 1504, pair, 1, y.data()), 0);
    all.insert(all.end(), a.begin(), a.end());
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), y.begin(), y.end());
    // The same from samples at a 4-byte offset, read in place, and a synthesis of 7 taps (classes of
    // 4 and 3 taps) written to two places.
    std::vector<unsigned char> bytes(3001 * 8 + 4);
    std::memcpy(bytes.data() + 4, x.data(), 3001 * 8);
    const FilterPairView odd{{g.data(), 7}, {h.data(), 7}};
    ASSERT_EQ(AnalyseOneLevel(UnalignedSamples{bytes.data() + 4, 3001}, odd, 1, 1, {a.data(), 1504, b.data(), 1504}),
              0);
    const auto N = static_cast<std::size_t>(SynthesisCount(1504, 1504, odd, 1));
    Vec z(N), copy(N);
    ASSERT_EQ(SynthesiseOneLevel(a.data(), 1504, b.data(), 1504, odd, 1, z.data(),
                                 {UnalignedSink::Of(copy.data(), static_cast<int32_t>(N))}),
              0);
    EXPECT_EQ(std::memcmp(z.data(), copy.data(), N * sizeof(double)), 0);
    all.insert(all.end(), a.begin(), a.end());
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), z.begin(), z.end());
    if (reference.empty())
      reference = all;
    else
      EXPECT_EQ(std::memcmp(reference.data(), all.data(), all.size() * sizeof(double)), 0)
          << "set " << static_cast<int>(isa);
  }
  kernels::testing::ResetIsa();
}

}  // namespace
}  // namespace wvk
