// One-level analysis and synthesis of one line, as the image, packet and denoising transforms call them,
// also of 2^20 samples with zero and periodic extension, and a synthesis that also writes a copy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "filters/extension.h"
#include "filters/onelevel.h"

namespace {

// Any filters of the given length serve for timing.
std::vector<double> Taps(int taps, double sign) {
  std::vector<double> h(taps);
  // The sign applies to odd k only, so the two filters of a pair differ just there: tap 1 is
  // cos(1.0), about 0.54, with sign 1 and -0.54 with sign -1.
  for (int k = 0; k < taps; ++k) h[k] = std::cos(0.7 * k + 0.3) * (k % 2 ? sign : 1.0);
  return h;
}

void Analyse(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0)), taps = static_cast<int32_t>(state.range(1));
  const int32_t mode = static_cast<int32_t>(state.range(2));
  const std::vector<double> fA = Taps(taps, 1), fB = Taps(taps, -1);
  std::vector<double> x(n);
  for (int32_t i = 0; i < n; ++i) x[i] = std::sin(0.01 * i);
  // Half of n + L, rounded up, in each band: n = 64 with 8 taps gives L = 7 and count = 36.
  const int32_t L = taps - 1, count = (n + L + 1) / 2;
  std::vector<double> a(count), b(count);
  for (auto _ : state) {
    wvk::AnalyseOneLevel(x.data(), n, {{fA.data(), taps}, {fB.data(), taps}}, mode, 0,
                         {a.data(), count, b.data(), count});
    benchmark::DoNotOptimize(a.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// range(2) = 1 also writes the outputs to a copy at a 4-byte offset, as a reconstruction's last merge
// writes the root into a host block.
void Synthesise(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0)), taps = static_cast<int32_t>(state.range(1));
  const std::vector<double> gA = Taps(taps, 1), gB = Taps(taps, -1);
  const int32_t L = taps - 1, count = (n + L + 1) / 2;
  const int64_t nOut = wvk::SynthesisCount(count, count, {{nullptr, taps}, {nullptr, taps}}, 0);
  std::vector<double> a(count, 0.5), b(count, -0.25), out(nOut), host(nOut + 1);
  const wvk::UnalignedSink copy =
      state.range(2) != 0
          ? wvk::UnalignedSink{reinterpret_cast<unsigned char*>(host.data()) + 4, static_cast<int32_t>(nOut)}
          : wvk::UnalignedSink{};
  for (auto _ : state) {
    wvk::SynthesiseOneLevel(a.data(), count, b.data(), count, {{gA.data(), taps}, {gB.data(), taps}}, 0, out.data(),
                            {copy, nOut});
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(host.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(Analyse)->ArgsProduct({{64, 1024, 65536}, {2, 8, 20}, {wvk::kExtendSymmetric}});
BENCHMARK(Analyse)->ArgsProduct({{1024}, {8}, {wvk::kExtendZero, wvk::kExtendTapered, wvk::kExtendQuadratic}});
BENCHMARK(Analyse)
    ->ArgsProduct({{1 << 20}, {8}, {wvk::kExtendZero, wvk::kExtendPeriodic}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Synthesise)->ArgsProduct({{64, 1024, 65536}, {2, 8, 20}, {0}});
BENCHMARK(Synthesise)->ArgsProduct({{1 << 20}, {8}, {0, 1}})->Unit(benchmark::kMillisecond);
