// One-level analysis and synthesis of one line, as the image, packet and denoising transforms call them,
// also of 2^20 samples with zero and periodic extension.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "filters/extension.h"
#include "filters/onelevel.h"

namespace {

// Any filters of the given length serve for timing.
std::vector<double> Taps(int taps, double sign) {
  std::vector<double> h(taps);
  for (int k = 0; k < taps; ++k) h[k] = std::cos(0.7 * k + 0.3) * (k % 2 ? sign : 1.0);
  return h;
}

void Analyse(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0)), taps = static_cast<int32_t>(state.range(1));
  const int32_t mode = static_cast<int32_t>(state.range(2));
  const std::vector<double> fA = Taps(taps, 1), fB = Taps(taps, -1);
  std::vector<double> x(n);
  for (int32_t i = 0; i < n; ++i) x[i] = std::sin(0.01 * i);
  const int32_t L = taps - 1, count = (n + L + 1) / 2;
  std::vector<double> a(count), b(count);
  for (auto _ : state) {
    wvk::AnalyseOneLevel(x.data(), n, {{fA.data(), taps}, {fB.data(), taps}}, mode, 0,
                         {a.data(), count, b.data(), count});
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void Synthesise(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0)), taps = static_cast<int32_t>(state.range(1));
  const std::vector<double> gA = Taps(taps, 1), gB = Taps(taps, -1);
  const int32_t L = taps - 1, count = (n + L + 1) / 2;
  std::vector<double> a(count, 0.5), b(count, -0.25),
      out(wvk::SynthesisCount(count, count, {{nullptr, taps}, {nullptr, taps}}, 0));
  for (auto _ : state) {
    wvk::SynthesiseOneLevel(a.data(), count, b.data(), count, {{gA.data(), taps}, {gB.data(), taps}}, 0, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(Analyse)->ArgsProduct({{64, 1024, 65536}, {2, 8, 20}, {wvk::kExtendSymmetric}});
BENCHMARK(Analyse)->ArgsProduct({{1024}, {8}, {wvk::kExtendZero, wvk::kExtendTapered, wvk::kExtendQuadratic}});
BENCHMARK(Analyse)
    ->ArgsProduct({{1 << 20}, {8}, {wvk::kExtendZero, wvk::kExtendPeriodic}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Synthesise)->ArgsProduct({{64, 1024, 65536}, {2, 8, 20}});
BENCHMARK(Synthesise)->Args({1 << 20, 8})->Unit(benchmark::kMillisecond);
