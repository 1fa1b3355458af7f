// WvkConWaveletTransformH through the host's handles: its checks in order, its output sizes, the
// returned table, PyWavelets as a peer, and every resize and allocation failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "core/scratch.h"
#include "cwt/cwt.h"
#include "cwt/tables.h"
#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace {

#include "pywt_golden.inc"

using Vec = std::vector<double>;

Vec Read1D(Float64ArrayHandle h) {
  Vec v(static_cast<std::size_t>(DxrtSize1D(h)));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = DxrtGet1D(h, static_cast<int32_t>(i));
  return v;
}

struct Matrix {
  int32_t rows = -1, cols = -1;
  Vec values;
};

Matrix Read2D(Float64Array2DHandle h) {
  Matrix m;
  const unsigned char* block = reinterpret_cast<const unsigned char*>(*h);
  std::memcpy(&m.rows, block, 4);
  std::memcpy(&m.cols, block + 4, 4);
  m.values.resize(static_cast<std::size_t>(std::max(0, m.rows)) * static_cast<std::size_t>(std::max(0, m.cols)));
  if (!m.values.empty()) std::memcpy(m.values.data(), block + 8, m.values.size() * sizeof(double));
  return m;
}

// The export's handles: signal, scales, caller's wavelet, output matrix (with stale contents) and table.
struct Call {
  dxrt::Array1D signalArray, scalesArray, samplesArray, tableFirst{Vec(3)}, tableSecond{Vec(3)};
  dxrt::Array2D outArray{2, 2, {}};
  Float64ArrayHandle x = signalArray.get(), scales = scalesArray.get(), samples = samplesArray.get();
  Float64Array2DHandle out = outArray.get();
  FilterPair table{tableFirst.get(), tableSecond.get()};
  UserWavelet user{};

  Call(const Vec& signal, const Vec& a, const Vec& w = {}, double delta = 1)
      : signalArray(signal), scalesArray(a), samplesArray(w) {
    user.delta = delta;
    user.samples = samples;
  }
  int32_t Run(int32_t type, int32_t step = 1) {
    return WvkConWaveletTransformH(x, type, &user, scales, step, out, &table);
  }
  bool AllEmpty() {
    const Matrix m = Read2D(out);
    return m.rows == 0 && m.cols == 0 && DxrtSize1D(table.first) == 0 && DxrtSize1D(table.second) == 0;
  }
};

TEST(ConWaveletTransform, UserWaveletByHand) {
  // Samples 1, 2, 3 at interval 0.5: abscissae 0, 0.75, 1.5 (X = 1.5, h = 0.75), integral 0.5, 1.5, 3.
  // Scale 1: C = 1, indices 0, 1, filter 1.5, 0.5, E = 0. Scale 2: C = 3, indices 0, 0, 1, 2, filter
  // 3, 1.5, 0.5, 0.5, E = 1. An impulse at time 0 gives y = the filter; the coefficients are
  // -sqrt(a) (y[E + 1 + i] - y[E + i]).
  Call c({1, 0, 0, 0}, {1, 2}, {1, 2, 3}, 0.5);
  ASSERT_EQ(c.Run(3), 0);
  EXPECT_EQ(Read1D(c.table.first), (Vec{0, 0.75, 1.5}));
  EXPECT_EQ(Read1D(c.table.second), (Vec{0.5, 1, 1.5}));
  const Matrix m = Read2D(c.out);
  ASSERT_EQ(m.rows, 4);
  ASSERT_EQ(m.cols, 2);
  const double r2 = std::sqrt(2.0);
  const Vec expected = {-1 * (0.5 - 1.5), -r2 * (0.5 - 1.5),  //
                        -1 * (0 - 0.5),   -r2 * (0.5 - 0.5),  //
                        -1 * (0 - 0),     -r2 * (0 - 0.5),    //
                        -1 * (0 - 0),     -r2 * (0 - 0)};
  EXPECT_EQ(m.values, expected);
}

TEST(ConWaveletTransform, OutputRowsFollowTheStep) {
  const Vec x = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
  Call ref(x, {1, 2});
  ASSERT_EQ(ref.Run(2, 1), 0);
  const Matrix all = Read2D(ref.out);
  ASSERT_EQ(all.rows, 10);
  for (int32_t step : {0, -3, 11, 1}) {
    Call c(x, {1, 2});
    ASSERT_EQ(c.Run(2, step), 0);
    const Matrix m = Read2D(c.out);
    EXPECT_EQ(m.rows, 10) << step;
    EXPECT_EQ(m.values, all.values) << step;
  }
  {
    Call c(x, {1, 2});
    ASSERT_EQ(c.Run(2, 10), 0);
    EXPECT_EQ(Read2D(c.out).rows, 1);
  }
  Call c(x, {1, 2});
  ASSERT_EQ(c.Run(2, 3), 0);
  const Matrix m = Read2D(c.out);
  ASSERT_EQ(m.rows, 3);
  ASSERT_EQ(m.cols, 2);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(m.values[static_cast<std::size_t>(2 * i + k)], all.values[static_cast<std::size_t>(6 * i + k)]);
}

TEST(ConWaveletTransform, EmptyScaleListStillReturnsTheTable) {
  Call c({1, 2, 3, 4, 5}, {});
  ASSERT_EQ(c.Run(1, 2), 0);
  const Matrix m = Read2D(c.out);
  EXPECT_EQ(m.rows, 2);
  EXPECT_EQ(m.cols, 0);
  const Vec xs = Read1D(c.table.first), vs = Read1D(c.table.second);
  ASSERT_EQ(xs.size(), 1024u);
  ASSERT_EQ(vs.size(), 1024u);
  EXPECT_TRUE(std::equal(xs.begin(), xs.end(), wvk::kBuiltInAbscissae[1]));
  EXPECT_TRUE(std::equal(vs.begin(), vs.end(), wvk::kBuiltInIntegrals[1]));
}

TEST(ConWaveletTransform, ChecksInOrder) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Vec x;
    int32_t type;
    Vec w;
    double delta;
    Vec scales;
    int32_t code;
  };
  const std::vector<Case> cases = {
      {{}, 4, {}, 0, {1}, -42201},  // empty signal before anything else
      {{1, 2}, 4, {}, 0, {1}, -42211},
      {{1, 2}, -1, {}, 0, {1}, -42211},
      {{1, 2}, 3, {}, 1, {1}, -42230},   // no samples
      {{1, 2}, 3, {1}, 1, {1}, -42230},  // one sample: no grid step
      {{1, 2}, 3, {1, 2}, 0, {1}, -42230},
      {{1, 2}, 3, {1, 2}, -1, {1}, -42230},
      {{1, 2}, 3, {1, 2}, std::nan(""), {1}, -42230},
      {{1, 2}, 3, {1, 2}, inf, {1}, -42201},  // infinite support
      {{1, 2}, 0, {}, 0, {1, 0}, -42201},
      {{1, 2}, 0, {}, 0, {-1}, -42201},
      {{1, 2}, 0, {}, 0, {std::nan("")}, -42201},
      {{1, 2}, 0, {}, 0, {inf}, -42201},
      {{1, 2}, 0, {}, 0, {1.5e8}, -42201},  // 16 * a taps do not fit 32-bit counts
  };
  for (const Case& k : cases) {
    Call c(k.x, k.scales, k.w, k.delta);
    EXPECT_EQ(c.Run(k.type), k.code) << k.type << " " << k.delta;
    EXPECT_TRUE(c.AllEmpty());
  }
}

TEST(ConWaveletTransform, NullClusters) {
  // No caller's wavelet: fine for the built-in types, no samples for type 3.
  Call c({1, 2, 3}, {1});
  EXPECT_EQ(WvkConWaveletTransformH(c.x, 0, nullptr, c.scales, 1, c.out, &c.table), 0);
  EXPECT_EQ(Read2D(c.out).rows, 3);
  EXPECT_EQ(WvkConWaveletTransformH(c.x, 3, nullptr, c.scales, 1, c.out, &c.table), -42230);
  EXPECT_TRUE(c.AllEmpty());
  // No table cluster: nothing to return the table through.
  EXPECT_EQ(WvkConWaveletTransformH(c.x, 0, &c.user, c.scales, 1, c.out, nullptr), -42201);
  const Matrix m = Read2D(c.out);
  EXPECT_EQ(m.rows, 0);
  EXPECT_EQ(m.cols, 0);
}

TEST(ConWaveletTransform, EveryResizeFailure) {
  for (int32_t type : {0, 3, 4}) {
    for (int32_t n = 1; n <= 3; ++n) {
      Call c({1, 2, 3, 4}, {1, 2}, {1, -1, 2}, 0.25);
      DxrtFailResizeAt(n, 7);
      EXPECT_EQ(c.Run(type), -42207) << type << " " << n;
      DxrtFailResizeAt(0, 0);
      EXPECT_TRUE(c.AllEmpty());
    }
  }
}

TEST(ConWaveletTransform, EveryAllocationFailure) {
  for (int32_t type : {0, 3}) {
    for (int32_t step : {1, 2, 100}) {
      // Each call starts from an empty scale-set cache, so that every call makes the same allocations.
      Call c(Vec(300, 1.5), {1, 2, 40}, {1, -1, 2}, 0.25);
      wvk::DropTransformCache();
      wvk::testing::FailAllocationAt(0);
      ASSERT_EQ(c.Run(type, step), 0);
      const int64_t count = wvk::testing::AllocationCount();
      ASSERT_GT(count, 0);
      for (int64_t k = 1; k <= count; ++k) {
        wvk::DropTransformCache();
        wvk::testing::FailAllocationAt(k);
        EXPECT_EQ(c.Run(type, step), -20001) << type << " " << step << " " << k;
        wvk::testing::FailAllocationAt(0);
        EXPECT_TRUE(c.AllEmpty());
      }
    }
  }
}

// PyWavelets computes the same transform from double-precision tables; ours are rounded to single
// precision. Each tap differs by at most 2^-24 of its size and the tiny tails of the integral by a few
// 1e-16, so a coefficient of scale a differs by at most sqrt(a) * sum|x| * (2^-23 max|psi| + 1e-14).
// Times and signs line up exactly (no index offset) on these integer scales, where both resample the
// table at the same indices.
TEST(ConWaveletTransform, AgreesWithPyWavelets) {
  const Vec x(kGoldenSignal, kGoldenSignal + kGoldenN), a(kGoldenScales, kGoldenScales + kGoldenScaleCount);
  double l1 = 0;
  for (double v : x) l1 += std::fabs(v);
  struct Peer {
    int32_t type;
    const double (*golden)[kGoldenN];
  };
  for (const Peer& p : {Peer{0, kGoldenMexh}, Peer{2, kGoldenMorl}}) {
    Call c(x, a);
    ASSERT_EQ(c.Run(p.type), 0);
    const Matrix m = Read2D(c.out);
    ASSERT_EQ(m.rows, kGoldenN);
    ASSERT_EQ(m.cols, kGoldenScaleCount);
    const double* psi = wvk::kBuiltInIntegrals[p.type];
    double maxPsi = 0;
    for (int i = 0; i < 1024; ++i) maxPsi = std::max(maxPsi, std::fabs(psi[i]));
    for (int k = 0; k < kGoldenScaleCount; ++k) {
      const double bound = std::sqrt(a[static_cast<std::size_t>(k)]) * l1 * (std::ldexp(maxPsi, -23) + 1e-14);
      for (int i = 0; i < kGoldenN; ++i) {
        const double ours = m.values[static_cast<std::size_t>(i * kGoldenScaleCount + k)], theirs = p.golden[k][i];
        EXPECT_NEAR(ours, theirs, bound) << "type " << p.type << " scale " << a[static_cast<std::size_t>(k)] << " time "
                                         << i;
      }
    }
  }
}

TEST(ConWaveletTransform, ConcurrentCallsAgree) {
  Vec x(2000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.01 * static_cast<double>(i * i % 977));
  Call ref(x, {1, 3, 17});
  ASSERT_EQ(ref.Run(0), 0);
  const Matrix expected = Read2D(ref.out);
  std::vector<std::thread> threads;
  std::vector<int> same(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < 5; ++r) {
        Call c(x, {1, 3, 17});
        same[static_cast<std::size_t>(t)] += c.Run(0) == 0 && Read2D(c.out).values == expected.values;
      }
    });
  for (std::thread& th : threads) th.join();
  for (int s : same) EXPECT_EQ(s, 5);
}

}  // namespace
