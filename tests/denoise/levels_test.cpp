// Multi-level decomposition and reconstruction: sizes, layout, codes, perfect reconstruction.
#include "denoise/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "denoise/denoise_testing.h"
#include "filters/onelevel.h"
#include "support/host_arrays.h"

namespace {

using namespace denoisetest;
using wvk::DecomposeLevels;
using wvk::ReconstructLevels;
using wvk::UnalignedSink;

// Whether the count doubles at bytes are those of want, any NaN matching any NaN: which NaN a sum of
// two NaNs keeps depends on the operand order the compiler picked for the commutative addition.
bool SameSamples(const unsigned char* bytes, const V& want, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    double got;
    std::memcpy(&got, bytes + 8 * static_cast<std::size_t>(i), 8);
    const double w = want[static_cast<std::size_t>(i)];
    if (std::isnan(got) && std::isnan(w)) continue;
    if (std::memcmp(&got, &w, 8) != 0) return false;
  }
  return true;
}

V Ramp(int32_t n) {
  V x(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = std::sin(0.37 * i) + 0.01 * i * (i % 3);
  return x;
}

struct Decomposition {
  int32_t code = 0;
  V coefficients;
  std::vector<int32_t> table;
};

Decomposition Decompose(const V& x, const wvk_test::WaveletBank& w, int32_t levels, int32_t mode, int32_t phase) {
  const int32_t L = wvk::ExtensionLength(Size(w.fA), Size(w.fB));
  Decomposition d;
  d.coefficients.assign(static_cast<std::size_t>(wvk::CoefficientCount(Size(x), levels, L, phase)), -5.0);
  d.table.assign(static_cast<std::size_t>(levels + 2), -5);
  d.code = DecomposeLevels(x.data(), Size(x), View(w).analysis, levels, mode, phase,
                           {d.coefficients.data(), Size(d.coefficients), d.table.data(), levels + 2}, NewWorkspace{});
  return d;
}

int32_t Reconstruct(const Decomposition& d, const wvk_test::WaveletBank& w, int32_t phase, V& out) {
  return ReconstructLevels(
      {d.coefficients.data(), Size(d.coefficients), d.table.data(), static_cast<int32_t>(d.table.size())},
      View(w).synthesis, phase, UnalignedSink::Of(out.data(), Size(out)), NewWorkspace{});
}

// 100 samples, filters of 4 taps (L = 3), phase 0, three levels: sizes 52, 28, 16.
TEST(DecomposeLevels, SizesAndLayout) {
  const wvk_test::WaveletBank& w = Bank("db2");
  const V x = Ramp(100);
  EXPECT_EQ(wvk::CoefficientCount(100, 3, 3, 0), 112);
  const Decomposition d = Decompose(x, w, 3, 1, 0);
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.table, (std::vector<int32_t>{16, 16, 28, 52, 100}));
  // [approximation 3 | detail 3 | detail 2 | detail 1], each level from the previous approximation.
  V a = x;
  std::size_t end = d.coefficients.size();
  for (const int32_t nj : {52, 28, 16}) {
    V na(static_cast<std::size_t>(nj)), nd(static_cast<std::size_t>(nj));
    ASSERT_EQ(wvk::AnalyseOneLevel(a.data(), Size(a), View(w).analysis, 1, 0, {na.data(), nj, nd.data(), nj}), 0);
    EXPECT_EQ(V(d.coefficients.begin() + static_cast<std::ptrdiff_t>(end) - nj,
                d.coefficients.begin() + static_cast<std::ptrdiff_t>(end)),
              nd);
    end -= static_cast<std::size_t>(nj);
    a = na;
  }
  EXPECT_EQ(end, 16u);
  EXPECT_EQ(V(d.coefficients.begin(), d.coefficients.begin() + 16), a);
  // Phase 1 and phase 3 (taken modulo 2): 51, 27, 15.
  for (const int32_t phase : {1, 3}) {
    const Decomposition d1 = Decompose(x, w, 3, 1, phase);
    ASSERT_EQ(d1.code, 0);
    EXPECT_EQ(d1.table, (std::vector<int32_t>{15, 15, 27, 51, 100}));
  }
}

// Filters far longer than the signal make the levels grow.
TEST(DecomposeLevels, LongFilters) {
  V h(41, 0.0), g(41, 0.0);
  h[20] = 1.0;
  g[19] = 1.0;
  const wvk_test::WaveletBank w{"long", h, g, h, g};
  const Decomposition d = Decompose(Ramp(4), w, 2, 1, 0);
  ASSERT_EQ(d.code, 0);
  EXPECT_EQ(d.table, (std::vector<int32_t>{31, 31, 22, 4}));  // L = 40: 22, then 31
}

// db4 and made-up pairs of different, odd, single and long lengths, taps scale * wave(step * i + scale).
std::vector<wvk_test::WaveletBank> ChunkBanks(double (*wave)(double), double step) {
  const auto taps = [&](int32_t n, double scale) {
    V h(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i) h[static_cast<std::size_t>(i)] = scale * wave(step * i + scale);
    return h;
  };
  return {Bank("db4"),
          {"4 and 6", taps(4, 0.5), taps(6, -0.3), taps(4, 0.5), taps(6, -0.3)},
          {"5 and 3", taps(5, 0.4), taps(3, 0.9), taps(5, 0.4), taps(3, 0.9)},
          {"1 and 1", {0.7}, {-1.1}, {0.7}, {-1.1}},
          {"61 taps", taps(61, 0.05), taps(60, 0.06), taps(61, 0.05), taps(60, 0.06)}};
}

// A signal at any alignment, read in chunks for long signals in modes 0 to 2 (and copied whole
// otherwise), decomposes to the bits of the aligned signal: chunk-sized and ragged lengths (a last
// chunk of one sample), both phases, filters of different and odd lengths, long filters.
TEST(DecomposeLevels, UnalignedSignalInChunksGivesTheSameCoefficients) {
  const std::vector<wvk_test::WaveletBank> banks = ChunkBanks([](double t) { return std::cos(t); }, 0.7);
  for (const int32_t n : {65536, 98305}) {
    const V x = Ramp(n);
    // The samples 4 bytes past an aligned address, as a host keeps them.
    std::vector<unsigned char> bytes(8 * x.size() + 4);
    std::memcpy(bytes.data() + 4, x.data(), 8 * x.size());
    const wvk::UnalignedSamples packed{bytes.data() + 4, n};
    for (const wvk_test::WaveletBank& w : banks) {
      for (const int32_t mode : {0, 1, 2, 5}) {
        for (const int32_t phase : {0, 1}) {
          SCOPED_TRACE(::testing::Message() << n << " " << w.name << " mode " << mode << " phase " << phase);
          const int32_t levels = 3;
          const Decomposition expected = Decompose(x, w, levels, mode, phase);
          ASSERT_EQ(expected.code, 0);
          Decomposition d;
          d.coefficients.assign(expected.coefficients.size(), -5.0);
          d.table.assign(static_cast<std::size_t>(levels + 2), -5);
          wvk::DenoiseWorkspace work;
          ASSERT_EQ(DecomposeLevels(packed, View(w).analysis, levels, mode, phase,
                                    {d.coefficients.data(), Size(d.coefficients), d.table.data(), levels + 2}, work),
                    0);
          EXPECT_EQ(d.table, expected.table);
          ASSERT_EQ(std::memcmp(d.coefficients.data(), expected.coefficients.data(), 8 * d.coefficients.size()), 0);
        }
      }
    }
  }
}

// A long reconstruction synthesises its last level a chunk of outputs at a time: the outputs are the
// bits of the last level synthesised whole, for the same filters, lengths and phases, written to an
// output at any alignment.
TEST(ReconstructLevels, LastLevelInChunksGivesTheSameSamples) {
  const std::vector<wvk_test::WaveletBank> banks = ChunkBanks([](double t) { return std::sin(t); }, 0.9);
  for (const int32_t n : {65536, 98305, 100001}) {
    for (const wvk_test::WaveletBank& w : banks) {
      for (const int32_t phase : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << n << " " << w.name << " phase " << phase);
        Decomposition d = Decompose(Ramp(n), w, 2, 1, phase);
        ASSERT_EQ(d.code, 0);
        // Infinities, a NaN and signed zeros in the finest detail around the first chunks' edges.
        const double specials[] = {std::numeric_limits<double>::infinity(), -0.0, std::nan(""), 0.0, -1e308};
        for (const int32_t edge : {8192, 16384})
          for (int32_t k = -2; k <= 2; ++k)
            d.coefficients[d.coefficients.size() - d.table[2] + edge + k] = specials[k + 2];
        // The level below the last, reconstructed whole (it is shorter than the chunks serve), then the
        // last level synthesised whole.
        const int32_t n1 = d.table[2];
        const std::vector<int32_t> upper(d.table.begin(), d.table.end() - 1);
        const int32_t below = Size(d.coefficients) - n1;
        const int64_t c = wvk::SynthesisCount(d.table[0], d.table[1], View(w).synthesis, phase);
        ASSERT_LT(c, 65536);
        V approximation(static_cast<std::size_t>(c));
        ASSERT_EQ(ReconstructLevels({d.coefficients.data(), below, upper.data(), static_cast<int32_t>(upper.size())},
                                    View(w).synthesis, phase,
                                    UnalignedSink::Of(approximation.data(), Size(approximation)), NewWorkspace{}),
                  0);
        const int64_t e = wvk::SynthesisCount(static_cast<int32_t>(c), n1, View(w).synthesis, phase);
        ASSERT_GE(e, n);
        V expected(static_cast<std::size_t>(e));
        ASSERT_EQ(wvk::SynthesiseOneLevel(approximation.data(), static_cast<int32_t>(c), d.coefficients.data() + below,
                                          n1, View(w).synthesis, phase, expected.data()),
                  0);
        for (const int32_t count : {n, static_cast<int32_t>(e)}) {
          std::vector<unsigned char> bytes(8 * static_cast<std::size_t>(count) + 4, 0xA5);
          ASSERT_EQ(ReconstructLevels({d.coefficients.data(), Size(d.coefficients), d.table.data(),
                                       static_cast<int32_t>(d.table.size())},
                                      View(w).synthesis, phase, {bytes.data() + 4, count}, NewWorkspace{}),
                    0);
          ASSERT_TRUE(SameSamples(bytes.data() + 4, expected, count)) << count;
        }
      }
    }
  }
}

TEST(DecomposeLevels, CodesInOrder) {
  const wvk_test::WaveletBank& w = Bank("db2");
  const V x = Ramp(20);
  V c(200);
  std::vector<int32_t> t(10);
  const double* none = nullptr;
  struct Case {
    const char* what;
    int32_t n, lengthA, lengthB, levels, mode, phase, N, tableCount, code;
  } cases[] = {
      {"empty signal, empty filter, phase -1", 0, 0, 4, 2, 1, -1, 200, 10, 1},
      {"empty filter A, phase -1, no levels", 20, 0, 4, 0, 1, -1, 200, 10, 18},
      {"empty filter B", 20, 4, -1, 2, 1, 0, 200, 10, 18},
      {"phase -1, no levels", 20, 4, 4, 0, 1, -1, 200, 10, 16},
      {"no levels", 20, 4, 4, 0, 1, 0, 200, 10, 12},
      {"negative levels, mode 7", 20, 4, 4, -3, 7, 0, 200, 10, 12},
      {"table too short", 20, 4, 4, 3, 1, 0, 200, 4, 1},
      {"array too small for the first detail, mode 7", 20, 4, 4, 3, 7, 0, 10, 10, 1},
      {"mode 7 found at level 1 before the array overflows", 20, 4, 4, 3, 7, 0, 20, 10, 4},
      {"array too small for the details", 20, 4, 4, 3, 1, 0, 20, 10, 1},
      {"array too small for the approximation", 20, 4, 4, 1, 1, 0, 11, 10, 1},
      {"mode 7", 20, 4, 4, 2, 7, 0, 200, 10, 4},
      {"mode 4 without extensions", 20, 4, 4, 2, 4, 0, 200, 10, 4},
      {"linear extension of one sample", 1, 4, 4, 1, 5, 0, 200, 10, 1},
      {"fits exactly", 20, 4, 4, 1, 1, 0, 24, 10, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const wvk::FilterPairView pair{{k.lengthA > 0 ? w.fA.data() : none, k.lengthA},
                                   {k.lengthB > 0 ? w.fB.data() : none, k.lengthB}};
    EXPECT_EQ(DecomposeLevels(x.data(), k.n, pair, k.levels, k.mode, k.phase, {c.data(), k.N, t.data(), k.tableCount},
                              NewWorkspace{}),
              k.code);
  }
  // One-tap filters need no extension: mode 4 serves them.
  const V one = {1.0};
  const Decomposition d = Decompose(x, {"one tap", one, one, one, one}, 2, 4, 0);
  EXPECT_EQ(d.code, 0);
}

TEST(ReconstructLevels, CodesInOrder) {
  const wvk_test::WaveletBank& w = Bank("db2");
  const Decomposition d = Decompose(Ramp(20), w, 2, 1, 1);
  ASSERT_EQ(d.code, 0);
  V out(20, 3.0);
  const V keep = out;
  const UnalignedSink sink = UnalignedSink::Of(out.data(), 20);
  const auto Run = [&](const std::vector<int32_t>& table, int32_t N, wvk::FilterPairView pair, int32_t phase,
                       UnalignedSink o) {
    return ReconstructLevels({d.coefficients.data(), N, table.data(), Size(V(table.size()))}, pair, phase, o,
                             NewWorkspace{});
  };
  const wvk::FilterPairView pair = View(w).synthesis, emptyA{{nullptr, 0}, pair.second};
  const int32_t N = Size(d.coefficients);
  std::vector<int32_t> negative = d.table, over = d.table;
  negative[1] = -1;
  over[2] += 1;
  EXPECT_EQ(Run(d.table, 0, emptyA, -1, sink), 1);
  EXPECT_EQ(Run({}, N, emptyA, -1, sink), 1);
  EXPECT_EQ(Run(d.table, N, emptyA, -1, sink), 18);
  EXPECT_EQ(Run(d.table, N, pair, -1, sink), 16);
  EXPECT_EQ(Run(negative, N, pair, 1, sink), 1);
  EXPECT_EQ(Run(over, N, pair, 1, sink), 1);
  EXPECT_EQ(Run(d.table, N, pair, 1, UnalignedSink::Of(out.data(), 21)), 1);  // 20 samples reconstructed
  EXPECT_EQ(out, keep);
  // A synthesis pair longer than the levels leaves a level without samples.
  V h(41, 0.0);
  h[20] = 1.0;
  EXPECT_EQ(Run(d.table, N, {{h.data(), 41}, {h.data(), 41}}, 1, sink), 1);
  EXPECT_EQ(out, keep);
  EXPECT_EQ(Run(d.table, N, pair, 1, sink), 0);
  // A table of one entry is the approximation alone; of two entries too (no level).
  EXPECT_EQ(Run({d.table[0]}, N, pair, 1, UnalignedSink::Of(out.data(), d.table[0])), 0);
  EXPECT_EQ(V(out.begin(), out.begin() + d.table[0]), V(d.coefficients.begin(), d.coefficients.begin() + d.table[0]));
}

// Analysis then synthesis over every level gives the signal back, for equal and different filter
// lengths, every mode, both phases, lengths shorter than the filters included.
TEST(ReconstructLevels, PerfectReconstruction) {
  const std::vector<wvk_test::WaveletBank> banks = {Bank("haar"), Bank("db2"), Bank("db4"), LeGall()};
  for (const wvk_test::WaveletBank& w : banks) {
    for (const int32_t mode : {0, 1, 2, 3, 5, 6}) {
      for (const int32_t phase : {0, 1}) {
        for (const int32_t n : {3, 4, 7, 16, 33, 100}) {
          const V x = Ramp(n);
          // Linear and quadratic extensions need 2 and 3 samples at every level.
          const int32_t least = mode == 5 ? 2 : mode == 6 ? 3 : 1;
          int64_t shortest = n;
          for (int32_t levels = 1; levels <= 4 && shortest >= least; ++levels) {
            SCOPED_TRACE(::testing::Message()
                         << w.name << " mode " << mode << " phase " << phase << " n " << n << " levels " << levels);
            const Decomposition d = Decompose(x, w, levels, mode, phase);
            ASSERT_EQ(d.code, 0);
            V y(x.size());
            ASSERT_EQ(Reconstruct(d, w, phase, y), 0);
            for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i], 1e-11) << i;
            shortest = d.table[0];
          }
        }
      }
    }
  }
}

TEST(DecomposeLevels, AllocationFailures) {
  const wvk_test::WaveletBank& w = Bank("db4");
  const V x = Ramp(300);
  Decomposition d;
  const int64_t made = wvk::test::ExpectEveryAllocationFailureReported([&] {
    d = Decompose(x, w, 5, 6, 0);
    return d.code;
  });
  EXPECT_GT(made, 5);
  d = Decompose(x, w, 5, 6, 0);
  V y(x.size());
  EXPECT_GT(wvk::test::ExpectEveryAllocationFailureReported([&] { return Reconstruct(d, w, 0, y); }), 5);
}

}  // namespace
