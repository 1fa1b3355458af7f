// Tests of the array utilities (numeric/arrays.h).
#include "numeric/arrays.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "core/scratch.h"

namespace wvk {
namespace {

using V = std::vector<double>;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// EXPECT_EQ on doubles fails for two NaNs and accepts 0.0 against -0.0, so the tests that expect
// one particular NaN compare representations through this.
uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

TEST(Transpose, IntoSecondArrayAndInPlace) {
  V a{1, 2, 3, 4, 5, 6}, t(6);
  // Storage is row by row: the value at row r, column c of the source lands at c * rows + r. Here
  // 4 sits at row 1, column 0, so it moves to index 0 * 2 + 1 = 1.
  EXPECT_EQ(Transpose(a.data(), 2, 3, t.data()), 0);
  EXPECT_EQ(t, (V{1, 4, 2, 5, 3, 6}));
  // A null dst transposes in place, which leaves a as 3 x 2; the next call must therefore pass the
  // dimensions swapped.
  EXPECT_EQ(Transpose(a.data(), 2, 3, nullptr), 0);
  EXPECT_EQ(a, (V{1, 4, 2, 5, 3, 6}));
  // dst equal to src is the in-place transpose too (back to the 2 x 3 original).
  EXPECT_EQ(Transpose(a.data(), 3, 2, a.data()), 0);
  EXPECT_EQ(a, (V{1, 2, 3, 4, 5, 6}));
  // A line or a column keeps its order.
  V line{1, 2, 3}, copy(3);
  EXPECT_EQ(Transpose(line.data(), 1, 3, copy.data()), 0);
  EXPECT_EQ(copy, line);
  EXPECT_EQ(Transpose(line.data(), 3, 1, nullptr), 0);
  EXPECT_EQ(Transpose(line.data(), 0, 3, nullptr), -20003);
  EXPECT_EQ(Transpose(line.data(), 3, -1, nullptr), -20003);
}

TEST(Transpose, LargeNonSquareRoundTrip) {
  const int rows = 67, cols = 130;
  V a(rows * cols), t(rows * cols), back(rows * cols);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<double>(i);
  ASSERT_EQ(Transpose(a.data(), rows, cols, t.data()), 0);
  // t has 130 rows of 67, so index 5 * 67 + 3 is its row 5, column 3, which must hold the value
  // from row 3, column 5 of a: 3 * 130 + 5 = 395.
  EXPECT_EQ(t[5 * rows + 3], a[3 * cols + 5]);
  ASSERT_EQ(Transpose(t.data(), cols, rows, back.data()), 0);
  EXPECT_EQ(back, a);
  // The in-place call needs working memory here, so a forced allocation failure must come back as
  // a code with the array untouched. Had the transpose gone through, a[1] would hold 130, the
  // first value of the old second row.
  testing::FailAllocationAt(1);
  EXPECT_EQ(Transpose(a.data(), rows, cols, nullptr), -20001);
  testing::FailAllocationAt(0);
  EXPECT_EQ(a[1], 1) << "unchanged after the failure";
}

TEST(MaxMin, IgnoresNaNAndKeepsFirstTies) {
  // In the first row 3 stands at indices 1 and 3 and 1 at indices 2 and 4; the lower index of each
  // pair is expected, counted with the leading NaN included.
  const struct {
    V v;
    double max;
    int32_t maxAt;
    double min;
    int32_t minAt;
  } cases[] = {
      {{kNaN, 3, 1, 3, 1}, 3, 1, 1, 2},
      {{2}, 2, 0, 2, 0},
      {{-kInf, kInf, 0}, kInf, 1, -kInf, 0},
      {{5, 4, 6, 3}, 6, 2, 3, 3},
  };
  for (const auto& c : cases) {
    double mx, mn;
    int32_t ix, in;
    EXPECT_EQ(MaxMin(c.v.data(), static_cast<int32_t>(c.v.size()), &mx, &ix, &mn, &in), 0);
    EXPECT_EQ(mx, c.max);
    EXPECT_EQ(ix, c.maxAt);
    EXPECT_EQ(mn, c.min);
    EXPECT_EQ(in, c.minAt);
  }
  const V allNaN{kNaN, kNaN};
  double mx = 0, mn = 0;
  int32_t ix = 0, in = 0;
  EXPECT_EQ(MaxMin(allNaN.data(), 2, &mx, &ix, &mn, &in), 0);
  // Input of nothing but NaN is no error: the code is 0, both values are this exact quiet NaN and
  // both indices are -1. An empty input is refused instead.
  EXPECT_EQ(Bits(mx), 0x7FF8000000000000u);
  EXPECT_EQ(Bits(mn), 0x7FF8000000000000u);
  EXPECT_EQ(ix, -1);
  EXPECT_EQ(in, -1);
  EXPECT_EQ(MaxMin(allNaN.data(), 0, &mx, &ix, &mn, &in), -20003);
}

TEST(Ramp, LinearAndLogarithmic) {
  V out(5);
  // With the end included the step is (end - start) / (count - 1) = 0.25; the excluded end below
  // divides by count, giving 0.2.
  EXPECT_EQ(Ramp(5, 0, 1, 0, out.data(), 0), 0);
  EXPECT_EQ(out, (V{0, 0.25, 0.5, 0.75, 1}));
  EXPECT_EQ(Ramp(5, 0, 1, 1, out.data(), 0), 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], 0 + i * 0.2);
  // The included end is set exactly, not computed.
  EXPECT_EQ(Ramp(3, 0, 0.3, 0, out.data(), 0), 0);
  EXPECT_EQ(out[2], 0.3);
  // Spacing 1 keeps a constant ratio between neighbours, here 10. The middle point is computed and
  // gets a tolerance, while both ends must match exactly.
  EXPECT_EQ(Ramp(3, 1, 100, 0, out.data(), 1), 0);
  EXPECT_EQ(out[0], 1);
  EXPECT_NEAR(out[1], 10, 1e-12);
  EXPECT_EQ(out[2], 100);
  // Any nonzero excludeEnd excludes.
  EXPECT_EQ(Ramp(1, 3, 7, 5, out.data(), 0), 0);
  EXPECT_EQ(out[0], 3);
}

TEST(Ramp, CodesInOrder) {
  V out(4, -1);
  // Rows with two faults fix which check wins: a bad count is reported before an unknown spacing,
  // as in {-3, ..., 9}. An included end needs two points unless start equals end, so {1, 2, 2}
  // passes, yet count 0 still fails. Logarithmic spacing refuses a zero or negative start and a
  // NaN end.
  const struct {
    int32_t count;
    double start, end;
    int32_t exclude, spacing, code;
  } cases[] = {
      {0, 0, 1, 1, 0, -20005},    {-3, 0, 1, 1, 9, -20005}, {1, 0, 1, 0, 0, -20006},   {0, 0, 0, 0, 0, -20006},
      {1, 2, 2, 0, 0, 0},         {3, 0, 1, 0, 2, -20061},  {1, 0, 1, 0, 2, -20006},   {3, 0, 100, 0, 1, -20140},
      {3, 1, kNaN, 0, 1, -20140}, {3, -1, 1, 1, 1, -20140}, {3, 1, 10, 0, -1, -20061},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Ramp(c.count, c.start, c.end, c.exclude, out.data(), c.spacing), c.code)
        << c.count << " " << c.start << " " << c.end << " " << c.exclude << " " << c.spacing;
}

TEST(FloorLog2, Values) {
  // The result is the index of the highest set bit, with -1 for zero and negatives: 1025 lies
  // between 2^10 and 2^11, so it gives 10.
  const struct {
    int32_t n, k;
  } cases[] = {{0, -1}, {-5, -1}, {INT32_MIN, -1}, {1, 0}, {2, 1}, {3, 1}, {1024, 10}, {1025, 10}, {INT32_MAX, 30}};
  for (const auto& c : cases) EXPECT_EQ(FloorLog2(c.n), c.k) << c.n;
}

TEST(SortValues, NaNsFirstThenNumbers) {
  V a{3, kNaN, 1, kNaN, 2}, d(5);
  // A nonzero third argument sorts in descending order. NaNs lead in both directions, so they
  // don't simply swap ends with the order.
  EXPECT_EQ(SortValues(a.data(), 5, 1, d.data()), 0);
  EXPECT_TRUE(std::isnan(d[0]) && std::isnan(d[1]));
  EXPECT_EQ((V{d[2], d[3], d[4]}), (V{3, 2, 1}));
  EXPECT_EQ(a[0], 3) << "a different dst leaves src unchanged";
  EXPECT_EQ(SortValues(a.data(), 5, 0, a.data()), 0);
  EXPECT_EQ(Bits(a[0]), 0x7FF8000000000000u);
  EXPECT_TRUE(std::isnan(a[1]));
  EXPECT_EQ((V{a[2], a[3], a[4]}), (V{1, 2, 3}));
  V one{kNaN};
  EXPECT_EQ(SortValues(one.data(), 1, 0, nullptr), 0);
  EXPECT_EQ(SortValues(one.data(), 0, 0, nullptr), -20003);
  V infs{kInf, -kInf, 0, kNaN};
  EXPECT_EQ(SortValues(infs.data(), 4, 0, nullptr), 0);
  EXPECT_TRUE(std::isnan(infs[0]));
  EXPECT_EQ((V{infs[1], infs[2], infs[3]}), (V{-kInf, 0, kInf}));
}

TEST(SortValues, RandomWithNaNsAgreesWithOrdering) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-10, 10);
  for (int n : {2, 17, 1000, 5000}) {
    V a(static_cast<std::size_t>(n));
    int nans = 0;
    // Rounding to whole numbers from -10 to 10 forces many ties, and the comma expression counts
    // each NaN as it is stored.
    for (double& e : a) { e = (rng() % 7 == 0) ? (++nans, kNaN) : std::round(u(rng)); }
    ASSERT_EQ(SortValues(a.data(), n, 0, nullptr), 0);
    for (int i = 0; i < nans; ++i) ASSERT_TRUE(std::isnan(a[i]));
    // Starting at nans + 1 keeps a[i - 1] a number; a comparison with a NaN would be false and
    // fail the assertion.
    for (int i = nans + 1; i < n; ++i) ASSERT_LE(a[i - 1], a[i]);
  }
}

TEST(Median, OddEvenNaNAndScratch) {
  // An even count averages the two middle values, (2 + 3) / 2 = 2.5. A single NaN anywhere makes
  // the result NaN and returns -20104.
  const struct {
    V v;
    double median;
    int32_t code;
  } cases[] = {
      {{4, 1, 3}, 3, 0}, {{4, 1, 3, 2}, 2.5, 0}, {{7}, 7, 0}, {{1, kNaN}, kNaN, -20104}, {{kNaN}, kNaN, -20104}};
  for (const auto& c : cases) {
    V src = c.v;
    double m = 0;
    EXPECT_EQ(Median(src.data(), static_cast<int32_t>(src.size()), &m), c.code);
    if (std::isnan(c.median)) {
      EXPECT_EQ(Bits(m), 0x7FF8000000000000u);
    } else {
      EXPECT_EQ(m, c.median);
    }
    EXPECT_EQ(src.size(), c.v.size());
    // Finding a median may reorder values, so the input is checked element by element, by bits
    // because some cases contain NaN.
    for (std::size_t i = 0; i < src.size(); ++i) EXPECT_EQ(Bits(src[i]), Bits(c.v[i])) << "src unchanged";
  }
  double m = 0;
  const V v{1, 2};
  EXPECT_EQ(Median(v.data(), 0, &m), -20003);
  // The length is valid this time, so -20001 can only come from the failed allocation of working
  // memory.
  testing::FailAllocationAt(1);
  EXPECT_EQ(Median(v.data(), 2, &m), -20001);
  testing::FailAllocationAt(0);
}

TEST(SmallRoutines, DotReverseRunningSumConcatenate) {
  const V x{1, 2, 3}, y{4, 5, 6};
  double dot = 0;
  EXPECT_EQ(DotProduct(x.data(), y.data(), 3, &dot), 0);
  EXPECT_EQ(dot, 32);
  EXPECT_EQ(DotProduct(x.data(), y.data(), 0, &dot), -20003);

  V r(3);
  ReverseFloat64(x.data(), r.data(), 3);
  EXPECT_EQ(r, (V{3, 2, 1}));
  // A negative length does nothing and r keeps the earlier result.
  ReverseFloat64(x.data(), r.data(), -2);
  EXPECT_EQ(r, (V{3, 2, 1}));
  const std::vector<int32_t> xi{1, 2, 3, 4};
  std::vector<int32_t> ri(4);
  ReverseInt32(xi.data(), ri.data(), 4);
  EXPECT_EQ(ri, (std::vector<int32_t>{4, 3, 2, 1}));

  const V five{1, 2, 3, 4, 5};
  V sums(5);
  EXPECT_EQ(RunningSum(five.data(), 5, sums.data()), 0);
  EXPECT_EQ(sums, (V{1, 3, 6, 10, 15}));
  EXPECT_EQ(RunningSum(five.data(), 0, sums.data()), -20003);

  // The second array wins where the two ranges overlap.
  V dst(5, 0);
  const V a{1, 1, 1, 1}, b{9, 9};
  // a fills indices 0 to 3, then b, placed from index 1, replaces indices 1 and 2. Index 4 lies
  // beyond both ranges and keeps its 0.
  Concatenate(a.data(), 4, b.data(), 2, 1, dst.data());
  EXPECT_EQ(dst, (V{1, 9, 9, 1, 0}));
}

}  // namespace
}  // namespace wvk
