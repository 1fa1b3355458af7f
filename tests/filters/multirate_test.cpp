#include "filters/multirate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "support/host_arrays.h"

namespace wvk {
namespace {

using test::Array1D;
using V = std::vector<double>;

// The defining sums, written as plainly as possible, for bitwise comparison with the kernels.
V ReferenceDecimate(const V& x, const V& h, const V& p, const V& q, int factor, int phase, int C) {
  V z = p;
  z.insert(z.end(), x.begin(), x.end());
  z.insert(z.end(), q.begin(), q.end());
  const int M = static_cast<int>(h.size()), Lz = static_cast<int>(z.size());
  const int ph = ((phase % factor) + factor) % factor;
  const int V_ = Lz - M - ph >= 0 ? (Lz - M - ph) / factor + 1 : 0;
  V out(static_cast<std::size_t>(C), 0.0);
  for (int i = 0; i < std::min(V_, C); ++i) {
    double s = 0;
    for (int j = 0; j < M; ++j) s += h[M - 1 - j] * z[ph + i * factor + j];
    out[i] = s;
  }
  return out;
}

V ReferenceInterpolate(const V& x, const V& h, int factor, int phase) {
  const int M = static_cast<int>(h.size()), nx = static_cast<int>(x.size());
  const int ph = ((phase % factor) + factor) % factor, s = (factor - ph) % factor;
  const int C = nx * factor + ph - M + 1;
  V out(static_cast<std::size_t>(std::max(C, 0)), 0.0);
  for (int i = 0; i < C; ++i) {
    double sum = 0;
    for (int j = 0; j < nx; ++j) {
      const int k = M - 1 + i - s - j * factor;
      if (k >= 0 && k <= M - 1) sum += x[j] * h[k];
    }
    out[i] = sum;
  }
  return out;
}

bool BitEqual(const V& a, const V& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

V Random(std::mt19937& rng, int n) {
  std::uniform_real_distribution<double> u(-1, 1);
  V v(static_cast<std::size_t>(n));
  for (double& e : v) e = u(rng);
  return v;
}

TEST(DecimateFilter, WorkedValues) {
  const V x{1, 2, 3, 4, 5, 6}, h{1, 1};
  V out(3, -1);
  EXPECT_EQ(DecimateFilter(x.data(), 6, {h.data(), 2}, {nullptr, 0, nullptr, 0}, 2, 0, out.data(), 3), 0);
  EXPECT_EQ(out, (V{3, 7, 11}));
  EXPECT_EQ(DecimateFilter(x.data(), 6, {h.data(), 2}, {nullptr, 0, nullptr, 0}, 2, 1, out.data(), 3), 0);
  EXPECT_EQ(out, (V{5, 9, 0})) << "C = 3, V = 2: the last output stays 0";

  // 11 samples, 4 taps, factor 2: C = 6, V = 4.
  V x11(11), out6(6, -1);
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
  for (int factor : {1, 2, 3, 5, 8})
    for (int M : {1, 2, 3, 7, 16, 33})
      for (int nx : {1, 2, 5, 17, 64, 700, 1500})
        for (int phase : {0, 1, factor - 1, factor + 1}) {
          const V x = Random(rng, nx), h = Random(rng, M), p = Random(rng, M / 2), q = Random(rng, M - 1);
          const int C = static_cast<int>(DecimationCount(nx, static_cast<int>(p.size()), factor, phase % factor)) + 2;
          V out(static_cast<std::size_t>(std::max(C, 0)), -7);
          ASSERT_EQ(DecimateFilter(x.data(), nx, {h.data(), M},
                                   {p.data(), static_cast<int>(p.size()), q.data(), static_cast<int>(q.size())}, factor,
                                   phase, out.data(), C),
                    0);
          ASSERT_TRUE(BitEqual(out, ReferenceDecimate(x, h, p, q, factor, phase, C)))
              << "factor " << factor << " M " << M << " nx " << nx << " phase " << phase;
        }
}

TEST(DecimateFilter, RejectsBeforeWriting) {
  const V x{1, 2}, h{1};
  V out{5, 5};
  EXPECT_EQ(DecimateFilter(x.data(), 0, {h.data(), 1}, {nullptr, 0, nullptr, 0}, 2, 0, out.data(), 2), 1);
  EXPECT_EQ(DecimateFilter(x.data(), 2, {h.data(), 0}, {nullptr, 0, nullptr, 0}, 2, 0, out.data(), 2), 1);
  EXPECT_EQ(DecimateFilter(x.data(), 2, {h.data(), 1}, {nullptr, -1, nullptr, 0}, 2, 0, out.data(), 2), 1);
  EXPECT_EQ(DecimateFilter(x.data(), 2, {h.data(), 1}, {nullptr, 0, nullptr, -1}, 2, 0, out.data(), 2), 1);
  EXPECT_EQ(out, (V{5, 5}));
}

TEST(InterpolateFilter, WorkedValues) {
  const V x{1, 2, 3}, h{1, 1};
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
  EXPECT_EQ(InterpolateFilter(x.data(), 3, {h.data(), 2}, 2, 0, out.data(), 6), -20008);
  EXPECT_EQ(out, V(6, 9));
  EXPECT_EQ(InterpolateFilter(x.data(), 0, {h.data(), 2}, 2, 0, out.data(), 6), 1);
  // A factor above the filter length leaves outputs without taps; a failed allocation must not have
  // cleared them already.
  V wide;
  const int64_t allocations = test::ExpectEveryAllocationFailureReported([&] {
    wide.assign(9, 9);
    const int32_t code = InterpolateFilter(x.data(), 3, {h.data(), 2}, 3, 1, wide.data(), 9);
    EXPECT_EQ(wide, code == 0 ? ReferenceInterpolate(x, h, 3, 1) : V(9, 9));
    return code;
  });
  EXPECT_GE(allocations, 1);
}

TEST(DecimateFilter, FailedAllocationLeavesOutUntouched) {
  const V x{1, 2, 3, 4, 5}, h{1, 2};
  V out;
  const int64_t allocations = test::ExpectEveryAllocationFailureReported([&] {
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
          if (C < 0) continue;
          V out(static_cast<std::size_t>(C), -7);
          ASSERT_EQ(InterpolateFilter(x.data(), nx, {h.data(), M}, factor, phase, out.data(), C), 0);
          ASSERT_TRUE(BitEqual(out, expected)) << "factor " << factor << " M " << M << " nx " << nx;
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
        for (const auto& [first, count] : {std::pair{0, 1}, {0, C}, {C - 1, 1}, {7, 1000}, {1111, C - 1111}, {3, 0}}) {
          V part(static_cast<std::size_t>(count) + 1, -7);
          ASSERT_EQ(InterpolateRange(xs, {h.data(), M}, factor, phase, C, first, UnalignedSink::Of(part.data(), count)),
                    0);
          EXPECT_EQ(std::memcmp(part.data(), whole.data() + first, static_cast<std::size_t>(count) * 8), 0)
              << "factor " << factor << " M " << M << " first " << first;
          EXPECT_EQ(part.back(), -7);
        }
        V part(4, -7);
        for (const auto& [first, count] : {std::pair{-1, 2}, {C - 1, 2}, {0, -1}})
          EXPECT_EQ(InterpolateRange(xs, {h.data(), M}, factor, phase, C, first, UnalignedSink::Of(part.data(), count)),
                    1);
        EXPECT_EQ(InterpolateRange(xs, {h.data(), M}, factor, phase, C + 1, 0, UnalignedSink::Of(part.data(), 2)),
                  -20008);
        EXPECT_EQ(part, V(4, -7));
      }
}

// Every sum starts from +0, so products that are all -0 give +0 (a sum seeded with its first product
// would give -0), on the vector paths as on the scalar one.
TEST(MultirateSums, StartFromPositiveZero) {
  const V x(40, -1.0), h{0.0, 0.0, 0.0};
  V dec(19, -7), inter(78, -7);
  ASSERT_EQ(DecimateFilter(x.data(), 40, {h.data(), 3}, {nullptr, 0, nullptr, 0}, 2, 0, dec.data(), 19), 0);
  ASSERT_EQ(InterpolateFilter(x.data(), 40, {h.data(), 3}, 2, 0, inter.data(), 78), 0);
  for (double v : dec) EXPECT_FALSE(std::signbit(v));
  for (double v : inter) EXPECT_FALSE(std::signbit(v));
}

// ---- exports ----

TEST(WvkDecimationFilterH, WorkedValueAndFullConvolution) {
  Array1D x{1, 2, 3, 4, 5, 6}, h{1, 1}, none, out{42};
  EXPECT_EQ(WvkDecimationFilterH(x.handle, h.handle, none.handle, none.handle, 2, 1, out.handle), 0);
  EXPECT_EQ(out.values(), (V{5, 9, 0}));

  // nH - 1 zeros on both sides: every output is a convolution value.
  Array1D h3{1, 2, 3}, zeros{0, 0};
  for (int phase : {0, 1}) {
    EXPECT_EQ(WvkDecimationFilterH(x.handle, h3.handle, zeros.handle, zeros.handle, 2, phase, out.handle), 0);
    const int C = static_cast<int>(std::ceil((6 + 3 - 1 - phase) / 2.0));
    V conv(8, 0);
    const V xv = x.values();
    for (int i = 0; i < 8; ++i)
      for (int k = 0; k < 3; ++k)
        if (i - k >= 0 && i - k < 6) conv[i] += (k + 1) * xv[i - k];
    V expected;
    for (int i = phase; i < 8; i += 2) expected.push_back(conv[i]);
    EXPECT_EQ(static_cast<int>(expected.size()), C);
    EXPECT_EQ(out.values(), expected);
  }
}

// The signal may also be the output (or the leading samples): the result is that of distinct arrays.
TEST(WvkDecimationFilterH, SignalHandleAlsoTheOutput) {
  const V xs{1, 2, 3, 4, 5, 6, 7};
  Array1D h{1, 2, 3}, lead{0.5, -1}, none, reference;
  {
    Array1D x(xs);
    ASSERT_EQ(WvkDecimationFilterH(x.handle, h.handle, lead.handle, none.handle, 2, 1, reference.handle), 0);
  }
  Array1D x(xs);
  ASSERT_EQ(WvkDecimationFilterH(x.handle, h.handle, lead.handle, none.handle, 2, 1, x.handle), 0);
  EXPECT_EQ(x.values(), reference.values());
  Array1D y(xs), out;
  ASSERT_EQ(WvkDecimationFilterH(y.handle, h.handle, y.handle, y.handle, 3, 2, out.handle), 0);
  Array1D leadY(xs), trailY(xs), expected;
  ASSERT_EQ(WvkDecimationFilterH(y.handle, h.handle, leadY.handle, trailY.handle, 3, 2, expected.handle), 0);
  EXPECT_EQ(out.values(), expected.values());
}

TEST(WvkDecimationFilterH, ChecksInOrderAndEmptiesOut) {
  Array1D x{1, 2, 3}, h{1, 1}, none;
  const struct {
    bool emptyX, emptyH;
    int factor, phase;
    int32_t code;
  } cases[] = {
      {true, true, 1, -1, -42201},
      {false, true, 1, -1, -42213},
      {false, true, 2, 5, -42218},
      {false, false, 2, 2, -42215},
      {false, false, 2, -1, -42215},
      {false, false, INT32_MIN, 0, -42213},
      {false, false, INT32_MAX, INT32_MAX - 1, 0},
  };
  for (const auto& c : cases) {
    Array1D out{9, 9};
    EXPECT_EQ(WvkDecimationFilterH(c.emptyX ? none.handle : x.handle, c.emptyH ? none.handle : h.handle, none.handle,
                                   none.handle, c.factor, c.phase, out.handle),
              c.code)
        << c.factor << " " << c.phase;
    if (c.code != 0) { EXPECT_EQ(out.size(), 0); }
  }
  // A huge factor with phase 0 keeps only the first complete position.
  Array1D out;
  EXPECT_EQ(WvkDecimationFilterH(x.handle, h.handle, none.handle, none.handle, INT32_MAX, 0, out.handle), 0);
  EXPECT_EQ(out.values(), (V{3}));
}

TEST(WvkDecimationFilterH, NullAndBrokenHandlesCountAsEmpty) {
  Array1D x{1, 2, 3}, h{1}, out{1};
  WvkF64Arr1D* noBlock = nullptr;
  EXPECT_EQ(WvkDecimationFilterH(nullptr, h.handle, nullptr, nullptr, 2, 0, out.handle), -42201);
  EXPECT_EQ(WvkDecimationFilterH(x.handle, &noBlock, nullptr, nullptr, 2, 0, out.handle), -42218);
  EXPECT_EQ(WvkDecimationFilterH(x.handle, h.handle, nullptr, nullptr, 2, 0, out.handle), 0);
  EXPECT_EQ(out.values(), (V{1, 3}));
  Array1D negative{5};
  negative.SetSizeField(-3);
  EXPECT_EQ(WvkDecimationFilterH(negative.handle, h.handle, nullptr, nullptr, 2, 0, out.handle), -42201);
}

TEST(WvkDecimationFilterH, NonFiniteSamplesPropagate) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  Array1D x{1, nan, 3, inf, 5, 6}, h{1, 1}, out;
  EXPECT_EQ(WvkDecimationFilterH(x.handle, h.handle, nullptr, nullptr, 2, 0, out.handle), 0);
  const V v = out.values();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(std::isnan(v[0]));
  EXPECT_EQ(v[1], inf);
  EXPECT_EQ(v[2], 11);
}

TEST(WvkDecimationFilterH, ResizeAndAllocationFailures) {
  Array1D x{1, 2, 3, 4, 5}, h{1, -1, 2}, p{1, 1}, q{2};
  EXPECT_EQ(test::ExpectEveryResizeFailureReported([&] {
              Array1D out;
              const int32_t code = WvkDecimationFilterH(x.handle, h.handle, p.handle, q.handle, 2, 1, out.handle);
              if (code != 0) { EXPECT_EQ(out.size(), 0); }
              return code;
            }),
            1);
  EXPECT_GE(test::ExpectEveryAllocationFailureReported([&] {
              Array1D out;
              const int32_t code = WvkDecimationFilterH(x.handle, h.handle, p.handle, q.handle, 2, 1, out.handle);
              if (code != 0) { EXPECT_EQ(out.size(), 0); }
              return code;
            }),
            4);
}

TEST(WvkInterpolationFilterH, WorkedValuesAndChecks) {
  Array1D x{1, 2, 3}, h{1, 1}, none, out;
  EXPECT_EQ(WvkInterpolationFilterH(x.handle, h.handle, 2, 1, out.handle), 0);
  EXPECT_EQ(out.values(), (V{1, 1, 2, 2, 3, 3}));

  const struct {
    bool emptyX, emptyH;
    int factor, phase;
    int32_t code;
  } cases[] = {{true, false, 2, 0, -42201},  {false, false, 1, 0, -42214},        {false, true, 0, 0, -42214},
               {false, true, 2, 0, -42218},  {false, false, 2, 2, -42215},        {false, false, 2, -1, -42215},
               {false, false, 1000, 999, 0}, {false, false, INT32_MAX, 0, -42201}};  // 3 * INT32_MAX outputs: unusable
  for (const auto& c : cases) {
    Array1D o{7};
    EXPECT_EQ(WvkInterpolationFilterH(c.emptyX ? none.handle : x.handle, c.emptyH ? none.handle : h.handle, c.factor,
                                      c.phase, o.handle),
              c.code);
    if (c.code != 0) { EXPECT_EQ(o.size(), 0); }
  }
}

TEST(WvkInterpolationFilterH, SignalHandleAlsoTheOutput) {
  const V xs{1, -2, 3, 0.5, 5};
  Array1D h{1, 2, 3, 4, 5}, x(xs), reference;
  ASSERT_EQ(WvkInterpolationFilterH(x.handle, h.handle, 3, 1, reference.handle), 0);
  ASSERT_EQ(WvkInterpolationFilterH(x.handle, h.handle, 3, 1, x.handle), 0);
  EXPECT_EQ(x.values(), reference.values());
}

TEST(WvkInterpolationFilterH, CountFromZeroToNegative) {
  // nX * factor + phase + 1 = nH gives an empty output; one tap more is unusable.
  Array1D x{1, 2}, h6{1, 1, 1, 1, 1, 1}, h7{1, 1, 1, 1, 1, 1, 1}, out{3};
  EXPECT_EQ(WvkInterpolationFilterH(x.handle, h6.handle, 2, 1, out.handle), 0);
  EXPECT_EQ(out.size(), 0);
  Array1D out2{3};
  EXPECT_EQ(WvkInterpolationFilterH(x.handle, h7.handle, 2, 1, out2.handle), -42201);
  EXPECT_EQ(out2.size(), 0);
}

TEST(WvkInterpolationFilterH, ResizeAndAllocationFailures) {
  Array1D x{1, 2, 3, 4}, h{1, 2, 3};
  test::ExpectEveryResizeFailureReported([&] {
    Array1D out;
    return WvkInterpolationFilterH(x.handle, h.handle, 3, 2, out.handle);
  });
  test::ExpectEveryAllocationFailureReported([&] {
    Array1D out;
    return WvkInterpolationFilterH(x.handle, h.handle, 3, 2, out.handle);
  });
}

}  // namespace
}  // namespace wvk
