// Tests of filters/interpolation: the classes formed together match InterpolateRange bit for bit.
#include "filters/interpolation.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/scratch.h"
#include "filters/multirate.h"
#include "kernels/kernels.h"
#include "support/values.h"

namespace wvk {
namespace {

using Vec = std::vector<double>;

Vec Values(std::mt19937& rng, std::size_t n) { return test::SignedValues(rng, n, 37); }

// The classes formed together give InterpolateRange's bits for every factor, phase, filter length
// (classes of equal and of unequal tap counts), whole and partial ranges, at any output alignment, on
// every instruction set.
TEST(InterpolateClassesTogether, MatchesInterpolateRangeBitForBit) {
  // The fixed seed makes a mismatch repeatable.
  std::mt19937 rng(8);
  for (const int32_t nx : {1, 2, 9, 100, 3001}) {
    const Vec x = Values(rng, static_cast<std::size_t>(nx));
    for (const int32_t M : {1, 2, 3, 4, 5, 7, 16, 23, 64}) {
      const Vec h = Values(rng, static_cast<std::size_t>(M));
      for (int32_t factor = 2; factor <= 5; ++factor) {
        for (int32_t phase = 0; phase < factor; ++phase) {
          // The number of outputs for this phase: 50 samples, factor 2, phase 0 and 8 taps give
          // 100 - 8 + 1 = 93. It drops below 1 when the filter is too long for the signal, and
          // such combinations are skipped.
          const int64_t C = int64_t{nx} * factor + phase - M + 1;
          if (C < 1) continue;
          // The whole output, a stretch from the middle and the last value alone. For C = 1 the
          // middle one has count 0, so an empty range is covered as well.
          for (const auto& [first, count] : {std::pair<int64_t, int64_t>{0, C}, {C / 3, C / 2}, {C - 1, 1}}) {
            // The output starts 4 bytes in, off the 8-byte grid of a double. The filler in front
            // of it shows a write before the start.
            std::vector<unsigned char> want(static_cast<std::size_t>(count) * 8 + 4, 0xCD);
            ASSERT_EQ(InterpolateRange(UnalignedSamples::Of(x.data(), nx), {h.data(), M}, factor, phase,
                                       static_cast<int32_t>(C), static_cast<int32_t>(first),
                                       {want.data() + 4, static_cast<int32_t>(count)}),
                      0);
            for (const kernels::Isa isa : kernels::kEveryIsa) {
              if (!kernels::testing::ForceIsa(isa)) continue;
              std::vector<unsigned char> got(want.size(), 0xCD);
              ASSERT_EQ(InterpolateClassesTogether(UnalignedSamples::Of(x.data(), nx), {h.data(), M}, factor, phase,
                                                   static_cast<int32_t>(C), static_cast<int32_t>(first),
                                                   {got.data() + 4, static_cast<int32_t>(count)}),
                        0);
              // Comparing bytes, not doubles, also tells 0 from -0.
              EXPECT_EQ(want, got) << "nx " << nx << " M " << M << " factor " << factor << " phase " << phase
                                   << " first " << first << " count " << count << " set " << static_cast<int>(isa);
            }
          }
        }
      }
    }
  }
  // The forced set outlives the loop, so it is given back for the tests that follow.
  kernels::testing::ResetIsa();
}

// The checks are InterpolateRange's, and a failed allocation reports -20001.
TEST(InterpolateClassesTogether, ChecksAndAllocationFailures) {
  const Vec x(50, 1.0), h(8, 0.5);
  Vec out(200, 0.0);
  const UnalignedSamples xs = UnalignedSamples::Of(x.data(), 50);
  // 93 is the right total here, but 93 values from position 1 would end one past it.
  EXPECT_EQ(InterpolateClassesTogether(xs, {h.data(), 8}, 2, 0, 93, 1, UnalignedSink::Of(out.data(), 93)), 1);
  // A total of 90 disagrees with the 93 that the lengths give.
  EXPECT_EQ(InterpolateClassesTogether(xs, {h.data(), 8}, 2, 0, 90, 0, UnalignedSink::Of(out.data(), 90)), -20008);
  // Fails allocation 1, then 2, and so on, with no need to know how many there are.
  for (int64_t n = 1;; ++n) {
    testing::FailAllocationAt(n);
    const int32_t code = InterpolateClassesTogether(xs, {h.data(), 8}, 2, 0, 93, 0, UnalignedSink::Of(out.data(), 93));
    // Taken before the reset below clears it.
    const int64_t made = testing::AllocationCount();
    testing::FailAllocationAt(0);
    // Fewer allocations than n means the failure was never reached, so this run must succeed and
    // ends the loop.
    if (made < n) {
      EXPECT_EQ(code, 0);
      break;
    }
    EXPECT_EQ(code, -20001) << "allocation " << n;
  }
}

}  // namespace
}  // namespace wvk
