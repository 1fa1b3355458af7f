// Decimation and interpolation through the exports, as a host calls them (handle copies included).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace {

// Values are uniform in [-1, 1) and depend only on the seed and n, so a benchmark that passes the
// same seeds gets the same data.
std::vector<double> Random(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double& e : v) e = u(rng);
  return v;
}

// Full convolution decimated by 2: M - 1 zeros on both sides.
void BM_Decimation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
  // Seeds 1 and 2 are also those of BM_DecimateKernel, so both time the same signal and filter.
  // The one array of zeros serves as the extension on either side.
  const std::vector<double> x = Random(n, 1), h = Random(M, 2), zeros(static_cast<std::size_t>(M - 1), 0.0);
  const dxrt::Array1D X(x), H(h), Z(zeros), out;
  for (auto _ : state)
    benchmark::DoNotOptimize(WvkDecimationFilterH(X.get(), H.get(), Z.get(), Z.get(), 2, 0, out.get()));
  state.SetItemsProcessed(state.iterations() * n);
}

// Interpolates by 2 with seeds 3 and 4, the same data as BM_InterpolateKernel; the rate counts
// input samples, not outputs.
void BM_Interpolation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
  const std::vector<double> x = Random(n, 3), h = Random(M, 4);
  const dxrt::Array1D X(x), H(h), out;
  for (auto _ : state) benchmark::DoNotOptimize(WvkInterpolationFilterH(X.get(), H.get(), 2, 0, out.get()));
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_Decimation)->ArgsProduct({{1 << 16, 1 << 20}, {4, 16, 64}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Interpolation)->ArgsProduct({{1 << 16, 1 << 20}, {4, 16, 64}})->Unit(benchmark::kMicrosecond);

#include "filters/multirate.h"

namespace {

// The kernels alone, on aligned arrays: what the exports add is the host's resize and the copies.
void BM_InterpolateKernel(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
  const std::vector<double> x = Random(n, 3), h = Random(M, 4);
  // Inserting zeros stretches the signal to 2n samples, and M taps fit entirely inside it at 2n -
  // M + 1 positions: n = 65536 and M = 4 give 131069 outputs.
  const int C = 2 * n - M + 1;
  std::vector<double> out(static_cast<std::size_t>(C));
  for (auto _ : state)
    benchmark::DoNotOptimize(wvk::InterpolateFilter(x.data(), n, {h.data(), M}, 2, 0, out.data(), C));
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_DecimateKernel(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), M = static_cast<int>(state.range(1));
  const std::vector<double> x = Random(n, 1), h = Random(M, 2), zeros(static_cast<std::size_t>(M - 1), 0.0);
  // The full convolution has n + M - 1 values, and keeping every second one rounds up, hence the
  // extra 1: n = 65536 and M = 4 give 65539 values and 32770 outputs.
  const int C = (n + M - 1 + 1) / 2;
  // Allocated once outside the loop, so the timing covers the kernel and not the allocation.
  std::vector<double> out(static_cast<std::size_t>(C));
  for (auto _ : state)
    benchmark::DoNotOptimize(wvk::DecimateFilter(x.data(), n, {h.data(), M}, {zeros.data(), M - 1, zeros.data(), M - 1},
                                                 2, 0, out.data(), C));
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

// The sizes and filter lengths match those of the export benchmarks, so the rows can be compared
// pair by pair.
BENCHMARK(BM_DecimateKernel)->ArgsProduct({{1 << 16, 1 << 20}, {4, 16, 64}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InterpolateKernel)->ArgsProduct({{1 << 16, 1 << 20}, {4, 16, 64}})->Unit(benchmark::kMicrosecond);
