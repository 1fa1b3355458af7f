// The exports built on the kernels module give the same bits on every instruction set the processor
// has: each runs under the scalar kernels first, then under every vector set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "kernels/kernels.h"
#include "support/host_arrays.h"

namespace wvk {
namespace {

using Vec = std::vector<double>;
using test::Array1D;
using test::Array2D;

// Each call advances the caller's generator, so the order of the calls decides which numbers each
// array gets.
Vec Values(std::mt19937& rng, std::size_t n) {
  std::uniform_real_distribution<double> u(-1, 1);
  Vec v(n);
  for (double& e : v) e = u(rng);
  return v;
}

// Every output of every export below, one after another.
Vec RunExports() {
  // Seeding afresh on every call gives each run identical inputs, so two results can differ only
  // through the active kernels.
  std::mt19937 rng(31);
  const Vec x = Values(rng, 2500), h = Values(rng, 29), lo = Values(rng, 8), hi = Values(rng, 8);
  Vec all;
  // Copies the values out at once, because the same output arrays are handed to the next call.
  const auto keep = [&all](const Vec& v) { all.insert(all.end(), v.begin(), v.end()); };
  Array1D X(x), H(h), Lo(lo), Hi(hi), out;
  for (const int32_t factor : {2, 3, 4}) {
    EXPECT_EQ(WvkDecimationFilterH(X.handle, H.handle, nullptr, nullptr, factor, 1, out.handle), 0);
    keep(out.values());
    EXPECT_EQ(WvkInterpolationFilterH(X.handle, H.handle, factor, 1, out.handle), 0);
    keep(out.values());
  }
  // The state holds 28 values, one fewer than the 29 taps in H.
  Array1D state(Vec(28, 0.5)), next, P(Vec(28, 0.25));
  EXPECT_EQ(WvkOnlineDecimationFilterH(X.handle, H.handle, state.handle, next.handle, nullptr, 2, 0, out.handle), 0);
  keep(out.values());
  EXPECT_EQ(WvkOnlinePolyPhaseFilterH(X.handle, H.handle, 28, 1, 2500, out.handle, P.handle, 2500, 0, nullptr), 0);
  keep(out.values());

  Array2D image(61, 75, Values(rng, 61 * 75)), b1, b2, b3, b4, back;
  for (const int32_t mode : {0, 1, 2, 3, 5, 6}) {
    EXPECT_EQ(WvkAnalysisFilterBank2DH(image.handle, Lo.handle, Hi.handle, mode, 1, b1.handle, b2.handle, b3.handle,
                                       b4.handle),
              0);
    for (const Array2D* b : {&b1, &b2, &b3, &b4}) keep(b->values());
    // Synthesis reads the four bands the analysis has just written, so a bit that differs there
    // can also carry into the reconstruction.
    EXPECT_EQ(WvkSynthesisFilterBank2DH(b1.handle, b2.handle, b3.handle, b4.handle, Lo.handle, Hi.handle, 1, 0, 0,
                                        back.handle),
              0);
    keep(back.values());
  }

  Array1D scales({1, 2.5, 7, 30}), first, second;
  Array2D coefficients;
  FilterPair table{first.handle, second.handle};
  for (const int32_t type : {0, 1, 2}) {
    for (const int32_t step : {1, 3}) {
      EXPECT_EQ(WvkConWaveletTransformH(X.handle, type, nullptr, scales.handle, step, coefficients.handle, &table), 0);
      keep(coefficients.values());
    }
  }
  return all;
}

TEST(Dispatch, SameBitsOnEveryInstructionSet) {
  ASSERT_TRUE(kernels::testing::ForceIsa(kernels::Isa::kScalar));
  const Vec reference = RunExports();
  // Failed status checks do not stop RunExports, so this floor keeps two nearly empty results from
  // passing as equal.
  ASSERT_GT(reference.size(), 100000u);
  for (const kernels::Isa isa : {kernels::Isa::kSse2, kernels::Isa::kAvx2, kernels::Isa::kAvx512}) {
    // False means the processor lacks this set, which is skipped rather than failed.
    if (!kernels::testing::ForceIsa(isa)) continue;
    const Vec got = RunExports();
    // Must stop the test on a mismatch, since memcmp below reads got.size() values from both
    // vectors.
    ASSERT_EQ(got.size(), reference.size());
    // Comparing bytes tells -0.0 from +0.0 and accepts identical NaNs, neither of which == would
    // do.
    EXPECT_EQ(std::memcmp(got.data(), reference.data(), got.size() * sizeof(double)), 0)
        << "set " << static_cast<int>(isa);
  }
  // The forced set stays active after RunExports returns, so without this later tests in the
  // process would inherit it.
  kernels::testing::ResetIsa();
}

}  // namespace
}  // namespace wvk
