// Tests of filters/multirate_exports through host handles: the decimation and interpolation exports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "filters/multirate.h"
#include "support/host_arrays.h"

namespace wvk {
namespace {

using test::Array1D;
using V = std::vector<double>;

// ---- exports ----

TEST(WvkDecimationFilterH, WorkedValueAndFullConvolution) {
  // With phase 1 and factor 2 the windows start at x[1] and x[3], giving 2 + 3 = 5 and 4 + 5 = 9.
  // A third output is counted, ceil((6 - 1) / 2) = 3, but its window would need a seventh sample,
  // so it is 0. The 42 in out must not survive.
  Array1D x{1, 2, 3, 4, 5, 6}, h{1, 1}, none, out{42};
  EXPECT_EQ(WvkDecimationFilterH(x.handle, h.handle, none.handle, none.handle, 2, 1, out.handle), 0);
  EXPECT_EQ(out.values(), (V{5, 9, 0}));

  // nH - 1 zeros on both sides: every output is a convolution value.
  Array1D h3{1, 2, 3}, zeros{0, 0};
  for (int phase : {0, 1}) {
    EXPECT_EQ(WvkDecimationFilterH(x.handle, h3.handle, zeros.handle, zeros.handle, 2, phase, out.handle), 0);
    // The leading samples enter the count and the trailing ones do not: 6 + 2 - phase positions
    // taken in steps of 2, so 4 outputs for either phase.
    const int C = static_cast<int>(std::ceil((6 + 3 - 1 - phase) / 2.0));
    V conv(8, 0);
    const V xv = x.values();
    // The taps are 1, 2, 3, hence the factor k + 1. The full convolution has 6 + 3 - 1 = 8 values.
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
    // The reference comes from a separate handle, before the aliased call below overwrites its own
    // input.
    Array1D x(xs);
    ASSERT_EQ(WvkDecimationFilterH(x.handle, h.handle, lead.handle, none.handle, 2, 1, reference.handle), 0);
  }
  Array1D x(xs);
  // The result has ceil((7 + 2 - 1) / 2) = 4 values against 7 samples, so the array being read is
  // also the one whose length changes.
  ASSERT_EQ(WvkDecimationFilterH(x.handle, h.handle, lead.handle, none.handle, 2, 1, x.handle), 0);
  EXPECT_EQ(x.values(), reference.values());
  Array1D y(xs), out;
  // One handle serves as signal, leading and trailing samples. The expected values come from three
  // separate arrays with the same contents.
  ASSERT_EQ(WvkDecimationFilterH(y.handle, h.handle, y.handle, y.handle, 3, 2, out.handle), 0);
  Array1D leadY(xs), trailY(xs), expected;
  ASSERT_EQ(WvkDecimationFilterH(y.handle, h.handle, leadY.handle, trailY.handle, 3, 2, expected.handle), 0);
  EXPECT_EQ(out.values(), expected.values());
}

TEST(WvkDecimationFilterH, ChecksInOrderAndEmptiesOut) {
  Array1D x{1, 2, 3}, h{1, 1}, none;
  // Rows with several bad arguments fix which check wins: an empty signal comes before the factor,
  // the factor before an empty filter, and an empty filter before the phase. The last row takes
  // the largest factor with its largest phase, factor - 1, which is accepted.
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
    // The array starts with two values, so a size of 0 after an error shows that the call emptied
    // it and did not merely leave it alone.
    Array1D out{9, 9};
    EXPECT_EQ(WvkDecimationFilterH(c.emptyX ? none.handle : x.handle, c.emptyH ? none.handle : h.handle, none.handle,
                                   none.handle, c.factor, c.phase, out.handle),
              c.code)
        << c.factor << " " << c.phase;
    if (c.code != 0) { EXPECT_EQ(out.size(), 0); }
  }
  // A huge factor with phase 0 keeps only the first complete position.
  Array1D out;
  // The count is ceil(3 / INT32_MAX) = 1, and the single window gives 1 + 2 = 3.
  EXPECT_EQ(WvkDecimationFilterH(x.handle, h.handle, none.handle, none.handle, INT32_MAX, 0, out.handle), 0);
  EXPECT_EQ(out.values(), (V{3}));
}

TEST(WvkDecimationFilterH, NullAndBrokenHandlesCountAsEmpty) {
  Array1D x{1, 2, 3}, h{1}, out{1};
  WvkF64Arr1D* noBlock = nullptr;
  EXPECT_EQ(WvkDecimationFilterH(nullptr, h.handle, nullptr, nullptr, 2, 0, out.handle), -42201);
  // A valid handle that points to a null block is read as an empty array, here an empty filter.
  // Null handles for the leading and trailing samples are no error and mean that there are none.
  EXPECT_EQ(WvkDecimationFilterH(x.handle, &noBlock, nullptr, nullptr, 2, 0, out.handle), -42218);
  EXPECT_EQ(WvkDecimationFilterH(x.handle, h.handle, nullptr, nullptr, 2, 0, out.handle), 0);
  EXPECT_EQ(out.values(), (V{1, 3}));
  Array1D negative{5};
  // A negative size field also counts as empty, so the signal check reports it.
  negative.SetSizeField(-3);
  EXPECT_EQ(WvkDecimationFilterH(negative.handle, h.handle, nullptr, nullptr, 2, 0, out.handle), -42201);
}

TEST(WvkDecimationFilterH, NonFiniteSamplesPropagate) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // The windows are (1, nan), (3, inf) and (5, 6). Each special value stays within its own window,
  // so the last output is the ordinary sum 11.
  Array1D x{1, nan, 3, inf, 5, 6}, h{1, 1}, out;
  EXPECT_EQ(WvkDecimationFilterH(x.handle, h.handle, nullptr, nullptr, 2, 0, out.handle), 0);
  const V v = out.values();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_TRUE(std::isnan(v[0]));
  EXPECT_EQ(v[1], inf);
  EXPECT_EQ(v[2], 11);
}

TEST(WvkDecimationFilterH, ResizeAndAllocationFailures) {
  // Both extensions are non-empty here, so the failure runs also cover calls that have leading and
  // trailing samples to read.
  Array1D x{1, 2, 3, 4, 5}, h{1, -1, 2}, p{1, 1}, q{2};
  EXPECT_EQ(test::ExpectEveryResizeFailureReported([&] {
              Array1D out;
              const int32_t code = WvkDecimationFilterH(x.handle, h.handle, p.handle, q.handle, 2, 1, out.handle);
              if (code != 0) { EXPECT_EQ(out.size(), 0); }
              return code;
            }),
            1);
  // The bound of 4 keeps the test from passing with hardly any allocation exercised. It is a
  // minimum, so further allocations do not break it.
  EXPECT_GE(test::ExpectEveryAllocationFailureReported([&] {
              Array1D out;
              const int32_t code = WvkDecimationFilterH(x.handle, h.handle, p.handle, q.handle, 2, 1, out.handle);
              if (code != 0) { EXPECT_EQ(out.size(), 0); }
              return code;
            }),
            4);
}

TEST(WvkInterpolationFilterH, WorkedValuesAndChecks) {
  // The count is 3 * 2 + 1 - 2 + 1 = 6, following nX * factor + phase - nH + 1.
  Array1D x{1, 2, 3}, h{1, 1}, none, out;
  EXPECT_EQ(WvkInterpolationFilterH(x.handle, h.handle, 2, 1, out.handle), 0);
  EXPECT_EQ(out.values(), (V{1, 1, 2, 2, 3, 3}));

  // As in decimation the factor is checked before an empty filter, but a bad factor has its own
  // code here, -42214 and not -42213. Factor 1000 with phase 999 shows that a factor far above the
  // filter length is accepted.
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
  // Unlike decimation the output outgrows the signal: 5 * 3 + 1 - 5 + 1 = 12 values from 5
  // samples. The reference must be formed first, because the second call replaces x.
  Array1D h{1, 2, 3, 4, 5}, x(xs), reference;
  ASSERT_EQ(WvkInterpolationFilterH(x.handle, h.handle, 3, 1, reference.handle), 0);
  ASSERT_EQ(WvkInterpolationFilterH(x.handle, h.handle, 3, 1, x.handle), 0);
  EXPECT_EQ(x.values(), reference.values());
}

TEST(WvkInterpolationFilterH, CountFromZeroToNegative) {
  // nX * factor + phase + 1 = nH gives an empty output; one tap more is unusable.
  Array1D x{1, 2}, h6{1, 1, 1, 1, 1, 1}, h7{1, 1, 1, 1, 1, 1, 1}, out{3};
  // The count is 2 * 2 + 1 - 6 + 1 = 0, which is a success with an empty result. Seven taps make
  // it -1, which gives the same code as an empty signal. Both outputs start with one value, so the
  // emptying is visible.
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
