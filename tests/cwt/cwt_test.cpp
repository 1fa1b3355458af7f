// The transform and its convolution against a literal reference: every sum over every tap, with the
// zeros around the signal multiplied in, in increasing tap order. The library forms only the taps that
// meet the signal and vectorises across outputs, so the two must agree bit for bit on every kernel.
#include "cwt/cwt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "cwt/tables.h"
#include "kernels/kernels.h"

namespace wvk {
namespace {

using Vec = std::vector<double>;

// out[i] = sum_k f[k] * x[o + i*s - k], x zero outside, for i < (n + Lf - 1) / s.
Vec ReferenceConvolve(const Vec& x, const Vec& f, int64_t o, int64_t s) {
  const int64_t n = static_cast<int64_t>(x.size()), L = static_cast<int64_t>(f.size());
  Vec out(static_cast<std::size_t>((n + L - 1) / s));
  for (std::size_t i = 0; i < out.size(); ++i) {
    double sum = 0.0;
    for (int64_t k = 0; k < L; ++k) {
      const int64_t t = o + static_cast<int64_t>(i) * s - k;
      sum += f[static_cast<std::size_t>(k)] * (t >= 0 && t < n ? x[static_cast<std::size_t>(t)] : 0.0);
    }
    out[i] = sum;
  }
  return out;
}

struct Table {
  Vec abscissae, integral;
};

Table TableOf(int type, const Vec& w, double delta) {
  Table t;
  if (type < 3) {
    t.abscissae.assign(kBuiltInAbscissae[type], kBuiltInAbscissae[type] + kBuiltInTableSize);
    t.integral.assign(kBuiltInIntegrals[type], kBuiltInIntegrals[type] + kBuiltInTableSize);
    return t;
  }
  const std::size_t m = w.size();
  const double end = delta * static_cast<double>(m), step = end / static_cast<double>(m - 1);
  double sum = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    t.abscissae.push_back(i + 1 == m ? end : static_cast<double>(i) * step);
    sum += w[i];
    t.integral.push_back(delta * sum);
  }
  return t;
}

// The transform as first differences of two sampled convolutions with the whole resampled filter.
Vec ReferenceTransform(const Vec& x, int type, const Vec& w, double delta, const Vec& scales, int d) {
  const Table t = TableOf(type, w, delta);
  const int64_t M = static_cast<int64_t>(t.integral.size()), n = static_cast<int64_t>(x.size());
  double X = 0;
  for (double v : t.abscissae) X = std::max(X, v - t.abscissae[0]);
  const double h = t.abscissae[1] - t.abscissae[0];
  const int64_t N = n / d, S = static_cast<int64_t>(scales.size());
  Vec out(static_cast<std::size_t>(N * S));
  for (int64_t k = 0; k < S; ++k) {
    const double a = scales[static_cast<std::size_t>(k)];
    const int64_t C = static_cast<int64_t>(std::floor(a * X));
    Vec f(static_cast<std::size_t>(C + 1));
    for (int64_t m = 0; m <= C; ++m) {
      const double q = std::floor(static_cast<double>(C - m) / (a * h));
      f[static_cast<std::size_t>(m)] = t.integral[static_cast<std::size_t>(std::min<double>(q, M - 1))];
    }
    const int64_t E = std::max<int64_t>(0, (C - 1) / 2);
    const Vec u = ReferenceConvolve(x, f, E, d), v = ReferenceConvolve(x, f, E + 1, d);
    for (int64_t i = 0; i < N; ++i)
      out[static_cast<std::size_t>(i * S + k)] =
          -std::sqrt(a) * (v[static_cast<std::size_t>(i)] - u[static_cast<std::size_t>(i)]);
  }
  return out;
}

// Bitwise equal, or both NaN (a NaN made by 0 * inf need not carry the library's NaN bits).
::testing::AssertionResult SameBits(const Vec& expected, const Vec& actual) {
  if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::isnan(expected[i]) && std::isnan(actual[i])) continue;
    if (std::memcmp(&expected[i], &actual[i], sizeof(double)) != 0)
      return ::testing::AssertionFailure() << "element " << i << ": " << expected[i] << " vs " << actual[i];
  }
  return ::testing::AssertionSuccess();
}

Vec Noise(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> dist;
  Vec v(n);
  for (double& e : v) e = dist(gen);
  return v;
}

// Runs the body once with the plain loop (parameter -1) and once with the kernels of every set this
// machine has (an index into kernels::kEveryIsa).
class Kernels : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (GetParam() >= 0 && !kernels::testing::ForceIsa(kernels::kEveryIsa[GetParam()])) GTEST_SKIP() << "set absent";
    testing::ForcePlainLoop(GetParam() < 0);
    testing::ForceTransformPath(1);
  }
  void TearDown() override {
    testing::ForcePlainLoop(false);
    kernels::testing::ResetIsa();
    testing::ForceTransformPath(0);
  }
};
std::string KernelName(const ::testing::TestParamInfo<int>& p) {
  static const char* const kNames[] = {"Loop", "Scalar", "Sse2", "Avx2", "Avx512"};
  return kNames[p.param + 1];
}
INSTANTIATE_TEST_SUITE_P(All, Kernels, ::testing::Values(-1, 0, 1, 2, 3), KernelName);

TEST(ResampledIndices, BuiltInGrids) {
  const double h = kBuiltInAbscissae[0][1] - kBuiltInAbscissae[0][0];
  struct Case {
    double scale;
    int64_t C;
    int step;  // j_i = step*i - 1 for i >= 1
  };
  for (const Case& c : {Case{0.5, 8, 128}, Case{1, 16, 64}, Case{2, 32, 32}}) {
    const ScaleGrid g = ScaleGridOf(c.scale, 16.0, 100);
    ASSERT_EQ(g.C, c.C);
    std::vector<int32_t> j(static_cast<std::size_t>(c.C + 1));
    ASSERT_EQ(ResampledIndices(c.scale, h, 1024, 0, static_cast<int32_t>(j.size()), j.data()), 0);
    EXPECT_EQ(j[0], 0);
    for (std::size_t i = 1; i < j.size(); ++i) EXPECT_EQ(j[i], c.step * static_cast<int>(i) - 1) << c.scale << " " << i;
  }
  EXPECT_EQ(ScaleGridOf(1, 16.0, 100).E, 7);

  // Meyer: X = 15.984375, h = 1/64.
  const double X = kBuiltInAbscissae[1][1023] - kBuiltInAbscissae[1][0];
  const ScaleGrid g = ScaleGridOf(1, X, 100);
  ASSERT_EQ(g.C, 15);
  std::vector<int32_t> j(16);
  ASSERT_EQ(ResampledIndices(1, 1.0 / 64, 1024, 0, 16, j.data()), 0);
  EXPECT_EQ(j.back(), 960);
  EXPECT_EQ(*std::max_element(j.begin(), j.end()), 960);
}

TEST(ResampledIndices, HeldAtLastEntry) {
  // i / (a h) just above M - 1 must not index past the table.
  int32_t j[2];
  ASSERT_EQ(ResampledIndices(1, 1.0, 4, 3, 2, j), 0);
  EXPECT_EQ(j[0], 3);
  EXPECT_EQ(j[1], 3);
}

TEST(ScaleGrid, UnusableScales) {
  for (double a : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300,
                   std::numeric_limits<double>::denorm_min() * 0})
    EXPECT_EQ(ScaleGridOf(a, 16.0, 10).C, -1) << a;
  // n + C must stay a 32-bit count.
  EXPECT_EQ(ScaleGridOf((2147483647.0 - 10) / 16, 16.0, 10).C, 2147483637);
  EXPECT_EQ(ScaleGridOf((2147483647.0 - 9) / 16, 16.0, 10).C, -1);
  EXPECT_EQ(ScaleGridOf(1e-300, 16.0, 10).C, 0);
  EXPECT_EQ(ScaleGridOf(1e-300, 16.0, 10).E, 0);
}

TEST_P(Kernels, ConvolveSampledMatchesReference) {
  std::mt19937 gen(7);
  for (int n : {1, 2, 3, 10, 47, 130}) {
    for (int L : {1, 2, 5, 33, 64, 200}) {
      const Vec x = Noise(static_cast<std::size_t>(n), gen()), f = Noise(static_cast<std::size_t>(L), gen());
      for (int s : {1, 2, 3, 7, 64, 65, 300}) {
        for (int o : {-70, -1, 0, 1, 5, L / 2, L + n}) {
          const Vec expected = ReferenceConvolve(x, f, o, s);
          Vec out(expected.size() + 1, 99.0);
          ASSERT_EQ(ConvolveSampled(x.data(), n, f.data(), L, out.data(), o, s), 0);
          EXPECT_EQ(out.back(), 99.0);
          out.pop_back();
          EXPECT_TRUE(SameBits(expected, out)) << n << " " << L << " " << s << " " << o;
        }
      }
    }
  }
}

TEST_P(Kernels, ConvolveSampledNonFiniteTaps) {
  const double inf = std::numeric_limits<double>::infinity();
  const Vec x = Noise(40, 3);
  for (std::size_t at : {0u, 17u, 59u}) {
    for (double bad : {inf, -inf, std::nan("")}) {
      Vec f = Noise(60, 4);
      f[at] = bad;
      for (int s : {1, 3, 100}) {
        const Vec expected = ReferenceConvolve(x, f, 2, s);
        Vec out(expected.size());
        ASSERT_EQ(ConvolveSampled(x.data(), 40, f.data(), 60, out.data(), 2, s), 0);
        EXPECT_TRUE(SameBits(expected, out)) << at << " " << bad << " " << s;
      }
    }
  }
}

TEST(ConvolveSampled, Codes) {
  const double x[2] = {1, 2}, f[2] = {1, 1};
  double out[4];
  EXPECT_EQ(ConvolveSampled(x, 0, f, 2, out, 0, 1), 1);
  EXPECT_EQ(ConvolveSampled(x, 2, f, 0, out, 0, 1), 1);
  EXPECT_EQ(ConvolveSampled(x, 2, f, 2, out, 0, 0), 22);
  ASSERT_EQ(ConvolveSampled(x, 2, f, 2, out, 0, 1), 0);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(out[2], 2);
}

struct TransformCase {
  int type;
  int n;
  int d;
  Vec scales;
};

TEST_P(Kernels, TransformMatchesReference) {
  const Vec user = {0.5, 1, -2, 0.25, 3, -1, 0.125};
  const std::vector<TransformCase> cases = {
      {0, 1, 1, {1, 2}},
      {0, 2, 1, {0.5, 1}},
      {0, 100, 1, {0.3, 0.5, 1, 1.7, 2, 5.5, 20}},
      {0, 37, 1, {64, 100, 3.25}},  // filters far longer than the signal
      {1, 80, 1, {1, 2, 3, 0.7}},
      {2, 90, 1, {1, 4, 9.5}},
      {2, 90, 2, {1, 4, 9.5, 30}},
      {0, 100, 3, {1, 2, 7, 40}},
      {1, 100, 7, {2, 5}},
      {2, 300, 65, {1, 3, 60}},  // step beyond the vector kernels
      {0, 10, 10, {1, 2}},       // one output row
      {3, 50, 1, {0.5, 1, 2, 3.3, 10}},
      {3, 50, 4, {1, 2.5, 40}},
  };
  for (const TransformCase& c : cases) {
    const Vec x = Noise(static_cast<std::size_t>(c.n), static_cast<unsigned>(c.n * 31 + c.type));
    const double delta = 0.37;
    const int m = c.type == 3 ? static_cast<int>(user.size()) : kBuiltInTableSize;
    const int N = c.n / c.d, S = static_cast<int>(c.scales.size());
    Vec out(static_cast<std::size_t>(N * S)), xs(static_cast<std::size_t>(m)), vs(static_cast<std::size_t>(m));
    ASSERT_EQ(ContinuousWaveletTransform(x.data(), c.n, {c.type, user.data(), static_cast<int32_t>(user.size()), delta},
                                         c.scales.data(), S, c.d, out.data(), {xs.data(), vs.data()}),
              0);
    EXPECT_EQ(WaveletTableCount(c.type, static_cast<int32_t>(user.size())), m);
    EXPECT_TRUE(SameBits(ReferenceTransform(x, c.type, user, delta, c.scales, c.d), out))
        << "type " << c.type << " n " << c.n << " d " << c.d;
  }
}

TEST_P(Kernels, TransformWithNonFiniteWaveletSamples) {
  const double inf = std::numeric_limits<double>::infinity();
  // An infinite sample makes every later integral entry infinite; 1e308 twice overflows only in part.
  for (const Vec& user : {Vec{1, 2, inf, 1, -1, 0.5}, Vec{1e308, 1e308, -1e308, -1e308, 2}, Vec{std::nan(""), 1, 2}}) {
    const Vec x = Noise(40, 11), scales = {0.5, 1, 3, 20};
    for (int d : {1, 3}) {
      const int N = 40 / d;
      Vec out(static_cast<std::size_t>(N * 4)), xs(user.size()), vs(user.size());
      ASSERT_EQ(ContinuousWaveletTransform(x.data(), 40, {3, user.data(), static_cast<int32_t>(user.size()), 1.5},
                                           scales.data(), 4, d, out.data(), {xs.data(), vs.data()}),
                0);
      EXPECT_TRUE(SameBits(ReferenceTransform(x, 3, user, 1.5, scales, d), out));
    }
  }
}

TEST(Transform, StepTakesEveryDthRow) {
  const Vec x = Noise(10, 5), scales = {1, 2.5};
  Vec all(20), every3(6), xs(1024), vs(1024);
  ASSERT_EQ(ContinuousWaveletTransform(x.data(), 10, {0, nullptr, 0, 0}, scales.data(), 2, 1, all.data(),
                                       {xs.data(), vs.data()}),
            0);
  ASSERT_EQ(ContinuousWaveletTransform(x.data(), 10, {0, nullptr, 0, 0}, scales.data(), 2, 3, every3.data(),
                                       {xs.data(), vs.data()}),
            0);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 2; ++k)
      EXPECT_EQ(every3[static_cast<std::size_t>(i * 2 + k)], all[static_cast<std::size_t>(i * 3 * 2 + k)]);
}

TEST(Transform, NormalisedBySquareRootOfScale) {
  // A unit impulse at time q gives y[t] = f[t - q], so the coefficient at time i is
  // -sqrt(a) * (f[E + 1 + i - q] - f[E + i - q]); any other scale list keeps each scale's factor.
  testing::ForceTransformPath(1);
  Vec x(64, 0.0);
  x[30] = 1;
  const Vec scales = {2.5, 1};
  Vec out(128), xs(1024), vs(1024);
  ASSERT_EQ(ContinuousWaveletTransform(x.data(), 64, {0, nullptr, 0, 0}, scales.data(), 2, 1, out.data(),
                                       {xs.data(), vs.data()}),
            0);
  const double h = xs[1] - xs[0];
  for (int k = 0; k < 2; ++k) {
    const double a = scales[static_cast<std::size_t>(k)];
    const ScaleGrid g = ScaleGridOf(a, 16, 64);
    auto f = [&](int64_t m) {
      if (m < 0 || m > g.C) return 0.0;
      int32_t j;
      EXPECT_EQ(ResampledIndices(a, h, 1024, g.C - m, 1, &j), 0);
      return vs[static_cast<std::size_t>(j)];
    };
    for (int64_t i = 0; i < 64; ++i)
      EXPECT_EQ(out[static_cast<std::size_t>(i * 2 + k)], -std::sqrt(a) * (f(g.E + 1 + i - 30) - f(g.E + i - 30)));
  }
  testing::ForceTransformPath(0);
}

TEST(Transform, Codes) {
  const Vec x = {1, 2, 3}, scales = {1}, w = {1, 2};
  Vec out(3, 7.0), xs(1024, 7.0), vs(1024, 7.0);
  auto run = [&](int n, int type, const double* samples, int m, double delta, const Vec& a, int d) {
    return ContinuousWaveletTransform(x.data(), n, {type, samples, m, delta}, a.data(), static_cast<int32_t>(a.size()),
                                      d, out.data(), {xs.data(), vs.data()});
  };
  EXPECT_EQ(run(0, 0, nullptr, 0, 0, scales, 1), 1);
  EXPECT_EQ(run(3, 0, nullptr, 0, 0, scales, 0), 22);
  EXPECT_EQ(run(3, 4, nullptr, 0, 0, scales, 1), 11);
  EXPECT_EQ(run(3, -1, nullptr, 0, 0, scales, 1), 11);
  EXPECT_EQ(run(3, 3, w.data(), 2, 0, scales, 1), 30);
  EXPECT_EQ(run(3, 3, w.data(), 2, std::nan(""), scales, 1), 30);
  EXPECT_EQ(run(3, 3, w.data(), 1, 1, scales, 1), 30);
  EXPECT_EQ(run(3, 3, w.data(), 0, 1, scales, 1), 30);
  EXPECT_EQ(run(3, 3, nullptr, 2, 1, scales, 1), 30);
  for (double bad : {0.0, -2.0, std::nan(""), std::numeric_limits<double>::infinity(), 2e8})
    EXPECT_EQ(run(3, 0, nullptr, 0, 0, {1, bad}, 1), 1) << bad;
  // An infinite interval gives an infinite support: no scale can be resampled on it.
  EXPECT_EQ(run(3, 3, w.data(), 2, std::numeric_limits<double>::infinity(), scales, 1), 1);
  // Nothing was written by any failed call.
  EXPECT_EQ(out[0], 7.0);
  EXPECT_EQ(xs[0], 7.0);
  EXPECT_EQ(vs[0], 7.0);
}

TEST(Transform, HugeScaleFormsOnlyTheTapsThatMeetTheSignal) {
  // C = 2^31 - 1 - n taps: only about 2n of them meet the signal, and only those are formed.
  const Vec x = Noise(10, 9);
  const Vec scales = {(2147483647.0 - 10) / 16};
  Vec out(10), xs(1024), vs(1024);
  ASSERT_EQ(ContinuousWaveletTransform(x.data(), 10, {0, nullptr, 0, 0}, scales.data(), 1, 1, out.data(),
                                       {xs.data(), vs.data()}),
            0);
  // Every tap that meets the signal is the same table entry at this scale, so the first differences
  // are those of the signal's running sum's ends: all the coefficients are finite.
  for (double v : out) EXPECT_TRUE(std::isfinite(v));
}

// ---- The FFT path against the direct sums ----

Vec SignalOf(int kind, int n) {
  Vec x(static_cast<std::size_t>(n));
  std::mt19937 gen(static_cast<unsigned>(kind * 131 + n));
  std::uniform_real_distribution<double> u(-1, 1);
  const double pi = 3.14159265358979323846;
  double walk = 0;
  for (int t = 0; t < n; ++t) {
    double v = 0;
    switch (kind) {
      case 0:  // uniform noise
        v = u(gen);
        break;
      case 1:  // a step
        v = t >= n / 3 ? 1 : 0;
        break;
      case 2:  // an impulse
        v = t == n / 2 ? 1 : 0;
        break;
      case 3:  // a random walk
        walk += u(gen);
        v = walk;
        break;
      case 4:  // noise on a large offset
        v = 1000 + u(gen);
        break;
      default:  // a large smooth bump, whose rows cancel the most
        v = 1000 * std::pow(std::sin(pi * t / n), 2) + 1e-3 * u(gen);
        break;
    }
    x[static_cast<std::size_t>(t)] = v;
  }
  return x;
}

struct PathRun {
  Vec out, xs, vs;
};

PathRun RunPath(int path, const Vec& x, int type, const Vec& user, const Vec& scales, int d) {
  testing::ForceTransformPath(path);
  const int n = static_cast<int>(x.size()), S = static_cast<int>(scales.size());
  const int m = type == 3 ? static_cast<int>(user.size()) : kBuiltInTableSize;
  PathRun r{Vec(static_cast<std::size_t>((n / d) * S)), Vec(static_cast<std::size_t>(m)),
            Vec(static_cast<std::size_t>(m))};
  EXPECT_EQ(ContinuousWaveletTransform(x.data(), n, {type, user.data(), static_cast<int32_t>(user.size()), 0.125},
                                       scales.data(), S, d, r.out.data(), {r.xs.data(), r.vs.data()}),
            0);
  testing::ForceTransformPath(0);
  return r;
}

// Largest |a - b| over each scale's column, relative to the largest |a| of that column.
double WorstRelativeToRow(const Vec& a, const Vec& b, int S) {
  double worst = 0;
  const std::size_t N = a.size() / static_cast<std::size_t>(S);
  for (int k = 0; k < S; ++k) {
    double largest = 0, diff = 0;
    for (std::size_t i = 0; i < N; ++i) {
      largest = std::max(largest, std::fabs(a[i * S + k]));
      diff = std::max(diff, std::fabs(a[i * S + k] - b[i * S + k]));
    }
    worst = std::max(worst, largest > 0 ? diff / largest : diff);
  }
  return worst;
}

// Every output of the FFT path, forced for every scale or by the cost rule, is within 1e-12 of the
// direct sums relative to its row's largest magnitude, for every wavelet type, both steps, signals
// from noise to the smooth ones whose rows the direct sums themselves get only to 1e-9, and lengths
// whose transforms are 3 * 2^p (1000), 2^p (1500) and 5 * 2^p (2000) values long.
TEST(TransformFft, WithinBoundOfTheDirectSums) {
  Vec user(50);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1, 1);
  for (double& v : user) v = u(gen);
  const Vec scales = {0.5, 3, 8, 16.5, 31, 64};
  for (int kind = 0; kind <= 5; ++kind)
    for (const int n : {1000, 1500, 2000}) {
      const Vec x = SignalOf(kind, n);
      for (int type = 0; type <= 3; ++type)
        for (int d : {1, 3}) {
          const PathRun direct = RunPath(1, x, type, user, scales, d);
          for (int path : {0, 2}) {
            const PathRun other = RunPath(path, x, type, user, scales, d);
            EXPECT_LE(WorstRelativeToRow(direct.out, other.out, 6), 1e-12)
                << "signal " << kind << " n " << n << " type " << type << " d " << d << " path " << path;
            EXPECT_TRUE(SameBits(direct.vs, other.vs));
          }
        }
    }
}

// The FFT rows are the same bits on every instruction set.
TEST(TransformFft, SameBitsOnEverySet) {
  const Vec x = SignalOf(0, 3000), scales = {10, 20, 33.3, 64};
  const Vec user = {1, -2, 0.5};
  for (int type : {0, 2}) {
    kernels::testing::ForceIsa(kernels::Isa::kScalar);
    const PathRun want = RunPath(2, x, type, user, scales, 1);
    for (const kernels::Isa isa : {kernels::Isa::kSse2, kernels::Isa::kAvx2, kernels::Isa::kAvx512}) {
      if (!kernels::testing::ForceIsa(isa)) continue;
      EXPECT_TRUE(SameBits(want.out, RunPath(2, x, type, user, scales, 1).out)) << static_cast<int>(isa);
    }
    kernels::testing::ResetIsa();
    // And not the direct sums' bits: the path was taken.
    EXPECT_FALSE(SameBits(want.out, RunPath(1, x, type, user, scales, 1).out));
  }
}

// Signals longer than 2^16 samples take transforms whose twiddles are evaluated for the call.
TEST(TransformFft, LongSignals) {
  const Vec x = SignalOf(0, 70000), scales = {20, 33}, user;
  const PathRun direct = RunPath(1, x, 0, user, scales, 1), fft = RunPath(2, x, 0, user, scales, 1);
  EXPECT_LE(WorstRelativeToRow(direct.out, fft.out, 2), 1e-12);
  EXPECT_FALSE(SameBits(direct.out, fft.out));
}

// Where the FFT may not be used the direct sums run, bit for bit: non-finite samples (with their NaN
// rules), a wavelet with non-finite entries, signals too small or too large, and rows whose check fails
// (a smooth bump without noise at small scales, where the direct sums cancel to 1e-9 of their terms).
TEST(TransformFft, DirectWhereNotAllowed) {
  const double inf = std::numeric_limits<double>::infinity();
  const Vec scales = {8, 20, 40};
  Vec withNan = SignalOf(0, 1200), withInf = withNan, tiny = withNan, huge = withNan;
  withNan[100] = std::nan("");
  withInf[700] = -inf;
  for (double& v : tiny) v *= 1e-125;
  for (double& v : huge) v *= 1e125;
  const Vec user = {0.5, 1, 2};
  for (const Vec* x : {&withNan, &withInf, &tiny, &huge})
    EXPECT_TRUE(SameBits(RunPath(1, *x, 0, user, scales, 1).out, RunPath(2, *x, 0, user, scales, 1).out));
  const Vec x = SignalOf(0, 1200);
  for (const Vec& badUser : {Vec{1, inf, 1}, Vec{1e300, 1e300, -1e300, 5e299}, Vec{1e-300, -2e-300, 1e-300}})
    EXPECT_TRUE(SameBits(RunPath(1, x, 3, badUser, scales, 1).out, RunPath(2, x, 3, badUser, scales, 1).out));

  Vec bump(2000);
  for (std::size_t t = 0; t < bump.size(); ++t) bump[t] = 1000 * std::pow(std::sin(3.14159265358979 * t / 2000), 4);
  const Vec small = {6};
  EXPECT_TRUE(SameBits(RunPath(1, bump, 2, user, small, 1).out, RunPath(2, bump, 2, user, small, 1).out));
}

// A call that reads the thread's cached filters and spectra gives the bits of a call that forms them:
// repeated calls, other signals under one key (one that keeps the FFT off first), more scale sets than
// the cache holds, and spectra kept under one instruction set read under another.
TEST(TransformCache, CachedCallsGiveTheBitsOfFreshOnes) {
  const Vec user;
  const Vec noise = SignalOf(0, 3000), smooth = SignalOf(5, 3000);
  Vec withNan = noise;
  withNan[10] = std::nan("");
  const auto fresh = [&](int path, const Vec& x, int type, const Vec& scales, int step) {
    DropTransformCache();
    return RunPath(path, x, type, user, scales, step);
  };
  for (int type : {0, 2})
    for (int path : {0, 2})
      for (int step : {1, 3}) {
        const Vec scales = {2, 17, 40, 64, 90};
        const PathRun want = fresh(path, noise, type, scales, step);
        EXPECT_TRUE(SameBits(want.out, RunPath(path, noise, type, user, scales, step).out));
        EXPECT_TRUE(SameBits(want.out, RunPath(path, noise, type, user, scales, step).out));
        // The same key with other signals: nothing of the signal is kept.
        const PathRun other = fresh(path, smooth, type, scales, step);
        DropTransformCache();
        RunPath(path, withNan, type, user, scales, step);
        EXPECT_TRUE(SameBits(other.out, RunPath(path, smooth, type, user, scales, step).out));
        EXPECT_TRUE(SameBits(want.out, RunPath(path, noise, type, user, scales, step).out));
      }
  // Six scale sets and lengths in turn, more than the cache keeps, twice over.
  std::vector<PathRun> wants;
  const auto setOf = [](int s) { return Vec{1.0 + s, 12.5 + s, 50.0 + 3 * s}; };
  const auto signalOf = [&](int s) { return Vec(noise.begin(), noise.begin() + 1000 + 300 * s); };
  for (int s = 0; s < 6; ++s) wants.push_back(fresh(0, signalOf(s), 0, setOf(s), 1));
  for (int round = 0; round < 2; ++round)
    for (int s = 0; s < 6; ++s)
      EXPECT_TRUE(SameBits(wants[static_cast<std::size_t>(s)].out, RunPath(0, signalOf(s), 0, user, setOf(s), 1).out))
          << s;
  // Spectra kept under the widest set, read under each of the others.
  const Vec scales = {30, 45, 64};
  const PathRun want = fresh(2, noise, 2, scales, 1);
  for (const kernels::Isa isa : kernels::kEveryIsa) {
    if (!kernels::testing::ForceIsa(isa)) continue;
    EXPECT_TRUE(SameBits(want.out, RunPath(2, noise, 2, user, scales, 1).out)) << static_cast<int>(isa);
  }
  kernels::testing::ResetIsa();
  DropTransformCache();
}

// A scale set whose filters together are too large to keep (here 400 scales of about 5900 taps each)
// forms each filter where it is needed: its columns are those of the same scales in two smaller sets,
// which are kept.
TEST(TransformCache, SetsTooLargeToKeepFormTheirFiltersOnDemand) {
  const Vec x = SignalOf(0, 3000), user;
  Vec all, first, second;
  for (int k = 0; k < 400; ++k) (k < 200 ? first : second).push_back(1000 + 0.5 * k);
  all = first;
  all.insert(all.end(), second.begin(), second.end());
  DropTransformCache();
  const PathRun whole = RunPath(1, x, 0, user, all, 100);
  const PathRun a = RunPath(1, x, 0, user, first, 100), b = RunPath(1, x, 0, user, second, 100);
  const std::size_t N = 30;
  ASSERT_EQ(whole.out.size(), N * 400);
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t k = 0; k < 400; ++k) {
      const double want = k < 200 ? a.out[i * 200 + k] : b.out[i * 200 + k - 200];
      ASSERT_EQ(std::memcmp(&whole.out[i * 400 + k], &want, 8), 0) << i << " " << k;
    }
  DropTransformCache();
}

}  // namespace
}  // namespace wvk
