// Tests of filters/multirate: worked values, the defining sums bit for bit, and failures that write nothing.
#include "filters/multirate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "support/host_arrays.h"
#include "support/values.h"

namespace wvk {
namespace {
using V = std::vector<double>;

// The defining sums, written as plainly as possible, for bitwise comparison with the kernels.
V ReferenceDecimate(const V& x, const V& h, const V& p, const V& q, int factor, int phase, int C) {
  // z is the signal with its leading samples p before it and its trailing samples q after it.
  // Window positions below are indices into z.
  V z = p;
  z.insert(z.end(), x.begin(), x.end());
  z.insert(z.end(), q.begin(), q.end());
  const int M = static_cast<int>(h.size()), Lz = static_cast<int>(z.size());
  // The C++ remainder keeps the sign of the phase, so factor is added before the second remainder:
  // phase -1 with factor 3 becomes 2.
  const int ph = ((phase % factor) + factor) % factor;
  // V_ counts the windows that fit wholly in z: 11 samples, 4 taps, factor 2 and phase 0 give 7 /
  // 2 + 1 = 4. The test for a negative difference is needed because division truncates towards
  // zero, and -1 / 2 + 1 would claim one window.
  const int V_ = Lz - M - ph >= 0 ? (Lz - M - ph) / factor + 1 : 0;
  V out(static_cast<std::size_t>(C), 0.0);
  for (int i = 0; i < std::min(V_, C); ++i) {
    double s = 0;
    // The order of the additions is part of the definition, since rounding depends on it: earliest
    // sample first, with the last tap. Outputs from V_ up to C keep their initial 0.
    for (int j = 0; j < M; ++j) s += h[M - 1 - j] * z[ph + i * factor + j];
    out[i] = s;
  }
  return out;
}

V ReferenceInterpolate(const V& x, const V& h, int factor, int phase) {
  const int M = static_cast<int>(h.size()), nx = static_cast<int>(x.size());
  // s is the shift that phase gives the samples on the output grid: 2 for phase 1 and factor 3.
  // The outer remainder turns s = factor into 0 when the phase is 0.
  const int ph = ((phase % factor) + factor) % factor, s = (factor - ph) % factor;
  const int C = nx * factor + ph - M + 1;
  // The count is negative when the filter is too long. Without the clamp the conversion to size_t
  // would ask for a huge vector.
  V out(static_cast<std::size_t>(std::max(C, 0)), 0.0);
  for (int i = 0; i < C; ++i) {
    double sum = 0;
    for (int j = 0; j < nx; ++j) {
      // k is the tap that sample j meets in output i. For 2 taps, factor 2 and phase 1, s is 1 and
      // k = i - 2j, so x[0] feeds outputs 0 and 1, and x[1] feeds outputs 2 and 3. Samples outside
      // the taps are skipped, not added as zero products.
      const int k = M - 1 + i - s - j * factor;
      if (k >= 0 && k <= M - 1) sum += x[j] * h[k];
    }
    out[i] = sum;
  }
  return out;
}

using test::SameBits;

V Random(std::mt19937& rng, int n) {
  // Values of both signs make partial sums cancel, so a different order of additions tends to show
  // in the last bits.
  std::uniform_real_distribution<double> u(-1, 1);
  V v(static_cast<std::size_t>(n));
  for (double& e : v) e = u(rng);
  return v;
}

TEST(DecimateFilter, WorkedValues) {
  const V x{1, 2, 3, 4, 5, 6}, h{1, 1};
  // Filling with -1 shows that a 0 at the end was written by the call and not left over.
  V out(3, -1);
  EXPECT_EQ(DecimateFilter(x.data(), 6, {h.data(), 2}, {nullptr, 0, nullptr, 0}, 2, 0, out.data(), 3), 0);
  EXPECT_EQ(out, (V{3, 7, 11}));
  EXPECT_EQ(DecimateFilter(x.data(), 6, {h.data(), 2}, {nullptr, 0, nullptr, 0}, 2, 1, out.data(), 3), 0);
  EXPECT_EQ(out, (V{5, 9, 0})) << "C = 3, V = 2: the last output stays 0";

  // 11 samples, 4 taps, factor 2: C = 6, V = 4.
  V x11(11), out6(6, -1);
  // The windows start at 0, 2, 4 and 6. One starting at 8 would need a twelfth sample. The checks
  // below sit on both sides of that edge: output 3 is 4 * 7 + 3 * 8 + 2 * 9 + 10 = 80, outputs 4
  // and 5 are 0.
  for (int i = 0; i < 11; ++i) x11[i] = i + 1;
  const V h4{1, 2, 3, 4};
  EXPECT_EQ(DecimateFilter(x11.data(), 11, {h4.data(), 4}, {nullptr, 0, nullptr, 0}, 2, 0, out6.data(), 6), 0);
  EXPECT_EQ(out6, ReferenceDecimate(x11, h4, {}, {}, 2, 0, 6));
  EXPECT_EQ(out6[4], 0);
  EXPECT_EQ(out6[5], 0);
  EXPECT_NE(out6[3], 0);
}

TEST(DecimateFilter, MatchesTheDefiningSumBitForBit) {
  std::mt19937 rng(7);
  // Factor 1 is valid for the kernel although the export refuses it. Phase factor + 1 checks that
  // the kernel reduces the phase itself.
  for (int factor : {1, 2, 3, 4, 5, 8})
    for (int M : {1, 2, 3, 7, 16, 33, 64})
      for (int nx : {1, 2, 5, 17, 64, 700, 1500, 5000})
        for (int phase : {0, 1, factor - 1, factor + 1}) {
          const V x = Random(rng, nx), h = Random(rng, M), p = Random(rng, M / 2), q = Random(rng, M - 1);
          // DecimationCount gets the reduced phase while the kernel gets the raw one. Two outputs
          // beyond the count are requested, so the zero tail after the last complete window is
          // compared as well.
          const int C = static_cast<int>(DecimationCount(nx, static_cast<int>(p.size()), factor, phase % factor)) + 2;
          V out(static_cast<std::size_t>(std::max(C, 0)), -7);
          ASSERT_EQ(DecimateFilter(x.data(), nx, {h.data(), M},
                                   {p.data(), static_cast<int>(p.size()), q.data(), static_cast<int>(q.size())}, factor,
                                   phase, out.data(), C),
                    0);
          // A comparison with == would accept -0 for +0, hence the comparison of bits.
          ASSERT_TRUE(SameBits(out, ReferenceDecimate(x, h, p, q, factor, phase, C)))
              << "factor " << factor << " M " << M << " nx " << nx << " phase " << phase;
        }
}

TEST(DecimateFilter, RejectsBeforeWriting) {
  const V x{1, 2}, h{1};
  V out{5, 5};
  EXPECT_EQ(DecimateFilter(x.data(), 0, {h.data(), 1}, {nullptr, 0, nullptr, 0}, 2, 0, out.data(), 2), 1);
  EXPECT_EQ(DecimateFilter(x.data(), 2, {h.data(), 0}, {nullptr, 0, nullptr, 0}, 2, 0, out.data(), 2), 1);
  // A null extension pointer is accepted with count 0, as in the worked values, but a negative
  // count is refused. The single check of out at the end covers all four calls.
  EXPECT_EQ(DecimateFilter(x.data(), 2, {h.data(), 1}, {nullptr, -1, nullptr, 0}, 2, 0, out.data(), 2), 1);
  EXPECT_EQ(DecimateFilter(x.data(), 2, {h.data(), 1}, {nullptr, 0, nullptr, -1}, 2, 0, out.data(), 2), 1);
  EXPECT_EQ(out, (V{5, 5}));
}

TEST(InterpolateFilter, WorkedValues) {
  const V x{1, 2, 3}, h{1, 1};
  // The phase changes the count: 3 * 2 + 0 - 2 + 1 = 5 for phase 0 and 6 for phase 1. The caller
  // must pass exactly that number.
  V out5(5), out6(6);
  EXPECT_EQ(InterpolateFilter(x.data(), 3, {h.data(), 2}, 2, 0, out5.data(), 5), 0);
  EXPECT_EQ(out5, (V{1, 2, 2, 3, 3}));
  EXPECT_EQ(InterpolateFilter(x.data(), 3, {h.data(), 2}, 2, 1, out6.data(), 6), 0);
  EXPECT_EQ(out6, (V{1, 1, 2, 2, 3, 3}));

  // One tap: the samples land on even positions with phase 0, on odd ones with phase 1.
  const V one{2};
  V even(6), odd(7);
  EXPECT_EQ(InterpolateFilter(x.data(), 3, {one.data(), 1}, 2, 0, even.data(), 6), 0);
  EXPECT_EQ(even, (V{2, 0, 4, 0, 6, 0}));
  EXPECT_EQ(InterpolateFilter(x.data(), 3, {one.data(), 1}, 2, 1, odd.data(), 7), 0);
  EXPECT_EQ(odd, (V{0, 2, 0, 4, 0, 6, 0}));
}

TEST(InterpolateFilter, FailuresLeaveOutUntouched) {
  const V x{1, 2, 3}, h{1, 1};
  V out(6, 9);
  // Six outputs are requested where the count is 5. A mismatch is an error and is neither cut
  // short nor padded.
  EXPECT_EQ(InterpolateFilter(x.data(), 3, {h.data(), 2}, 2, 0, out.data(), 6), -20008);
  EXPECT_EQ(out, V(6, 9));
  EXPECT_EQ(InterpolateFilter(x.data(), 0, {h.data(), 2}, 2, 0, out.data(), 6), 1);
  // A factor above the filter length leaves outputs without taps; a failed allocation must not have
  // cleared them already.
  V wide;
  const int64_t allocations = test::ExpectEveryAllocationFailureReported([&] {
    // The buffer is refilled on each call, so that values from an earlier successful run cannot
    // pass for an untouched or a correct result.
    wide.assign(9, 9);
    const int32_t code = InterpolateFilter(x.data(), 3, {h.data(), 2}, 3, 1, wide.data(), 9);
    // With 2 taps and factor 3, outputs 0, 3 and 6 meet no tap, and success gives 0, 1, 1, 0, 2,
    // 2, 0, 3, 3. After a failure all nine values must still be 9.
    EXPECT_EQ(wide, code == 0 ? ReferenceInterpolate(x, h, 3, 1) : V(9, 9));
    return code;
  });
  EXPECT_GE(allocations, 1);
}

TEST(DecimateFilter, FailedAllocationLeavesOutUntouched) {
  const V x{1, 2, 3, 4, 5}, h{1, 2};
  V out;
  const int64_t allocations = test::ExpectEveryAllocationFailureReported([&] {
    // Only two windows fit in 5 samples, so success gives 4, 10, 0, 0. Clearing that zero tail
    // before a failed allocation would show here.
    out.assign(4, 9);
    const int32_t code = DecimateFilter(x.data(), 5, {h.data(), 2}, {nullptr, 0, nullptr, 0}, 2, 0, out.data(), 4);
    EXPECT_EQ(out, code == 0 ? ReferenceDecimate(x, h, {}, {}, 2, 0, 4) : V(4, 9));
    return code;
  });
  EXPECT_GE(allocations, 1);
}

TEST(InterpolateFilter, MatchesTheDefiningSumBitForBit) {
  std::mt19937 rng(11);
  for (int factor : {1, 2, 3, 4, 9})
    for (int M : {1, 2, 3, 4, 8, 13, 31})
      for (int nx : {1, 2, 3, 10, 257})
        for (int phase = 0; phase < factor; ++phase) {
          const V x = Random(rng, nx), h = Random(rng, M);
          const V expected = ReferenceInterpolate(x, h, factor, phase);
          const int C = nx * factor + phase - M + 1;
          // Short signals with long filters have no valid count, for example 1 * 1 + 0 - 31 + 1 =
          // -29. A count of exactly 0 is still run and must succeed.
          if (C < 0) continue;
          V out(static_cast<std::size_t>(C), -7);
          ASSERT_EQ(InterpolateFilter(x.data(), nx, {h.data(), M}, factor, phase, out.data(), C), 0);
          ASSERT_TRUE(SameBits(out, expected)) << "factor " << factor << " M " << M << " nx " << nx;
        }
}

// Any range of the outputs is the same bits as that range of the whole interpolation; ranges outside
// the outputs, and a wrong total count, are refused without writing.
TEST(InterpolateRange, SlicesOfTheWhole) {
  std::mt19937 rng(12);
  for (int factor : {2, 3, 5})
    for (int M : {1, 4, 13})
      for (int phase = 0; phase < factor; ++phase) {
        const int nx = 1500;
        const V x = Random(rng, nx), h = Random(rng, M);
        const int C = nx * factor + phase - M + 1;
        V whole(static_cast<std::size_t>(C));
        ASSERT_EQ(InterpolateFilter(x.data(), nx, {h.data(), M}, factor, phase, whole.data(), C), 0);
        const UnalignedSamples xs = UnalignedSamples::Of(x.data(), nx);
        // The ranges are the first output, the whole, the last output, an inner stretch, a tail
        // and an empty range. The smallest C here is 1500 * 2 - 13 + 1 = 2988, so the fixed
        // positions fit in every case.
        for (const auto& [first, count] : {std::pair{0, 1}, {0, C}, {C - 1, 1}, {7, 1000}, {1111, C - 1111}, {3, 0}}) {
          // One element more than requested keeps its -7 unless the call writes past the range.
          V part(static_cast<std::size_t>(count) + 1, -7);
          ASSERT_EQ(InterpolateRange(xs, {h.data(), M}, factor, phase, C, first, UnalignedSink::Of(part.data(), count)),
                    0);
          EXPECT_EQ(std::memcmp(part.data(), whole.data() + first, static_cast<std::size_t>(count) * 8), 0)
              << "factor " << factor << " M " << M << " first " << first;
          EXPECT_EQ(part.back(), -7);
        }
        V part(4, -7);
        // These ranges start before the outputs, run one past their end, or have a negative count.
        for (const auto& [first, count] : {std::pair{-1, 2}, {C - 1, 2}, {0, -1}})
          EXPECT_EQ(InterpolateRange(xs, {h.data(), M}, factor, phase, C, first, UnalignedSink::Of(part.data(), count)),
                    1);
        // The range itself is valid here, and only the total is wrong by one, which has a code of
        // its own.
        EXPECT_EQ(InterpolateRange(xs, {h.data(), M}, factor, phase, C + 1, 0, UnalignedSink::Of(part.data(), 2)),
                  -20008);
        EXPECT_EQ(part, V(4, -7));
      }
}

// Every sum starts from +0, so products that are all -0 give +0 (a sum seeded with its first product
// would give -0), on the vector paths as on the scalar one.
TEST(MultirateSums, StartFromPositiveZero) {
  const V x(40, -1.0), h{0.0, 0.0, 0.0};
  // Both sizes leave no output that is merely filled with zero: (40 - 3) / 2 + 1 = 19 complete
  // windows, and 40 * 2 - 3 + 1 = 78 outputs that each meet at least one of the 3 taps.
  V dec(19, -7), inter(78, -7);
  ASSERT_EQ(DecimateFilter(x.data(), 40, {h.data(), 3}, {nullptr, 0, nullptr, 0}, 2, 0, dec.data(), 19), 0);
  ASSERT_EQ(InterpolateFilter(x.data(), 40, {h.data(), 3}, 2, 0, inter.data(), 78), 0);
  // signbit is needed because -0 == 0 holds, so an equality check could not tell the two apart.
  for (double v : dec) EXPECT_FALSE(std::signbit(v));
  for (double v : inter) EXPECT_FALSE(std::signbit(v));
}
}  // namespace
}  // namespace wvk
