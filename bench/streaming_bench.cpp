// Polyphase filtering of a long signal through the export: 10^6 outputs of a 32-tap filter.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace {

void BM_PolyPhaseFilter(benchmark::State& state) {
  const int32_t taps = 32, count = 1000000, D = static_cast<int32_t>(state.range(0));
  // Distance between the first and last of 32 taps spaced D apart: 31 for D = 1, 124 for D = 4.
  // The signal is longer than the output count by this much, so that every output has a full set
  // of samples.
  const int32_t reach = (taps - 1) * D;
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> x(static_cast<std::size_t>(count + reach)), h(taps);
  for (double& v : x) v = u(rng);
  for (double& v : h) v = u(rng);
  const dxrt::Array1D X(x), H(h), out;
  for (auto _ : state) {
    if (WvkPolyPhaseFilterH(X.get(), H.get(), reach, D, count, out.get()) != 0) state.SkipWithError("filter failed");
    benchmark::ClobberMemory();
  }
  // The rate counts outputs, so it is comparable between the two values of D.
  state.SetItemsProcessed(state.iterations() * int64_t{count});
}
BENCHMARK(BM_PolyPhaseFilter)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
