// Denoising of 2^20 samples with db4 over 10 levels, soft thresholding, one noise scale per level, for
// each rule, through the export as a host calls it; bench/peers/denoise_pywt.py times the same work
// with PyWavelets and NumPy on the same signal. The pieces (decomposition, shrinkage, reconstruction,
// the SURE sort) are timed beside it. Compare the two in the same run: on a loaded machine both vary.
// About half of a call here (and of the peer's) is the kernel giving fresh pages to the large blocks
// that malloc maps and unmaps on every call; GLIBC_TUNABLES=glibc.malloc.mmap_threshold=268435456:
// glibc.malloc.trim_threshold=1073741824 keeps them mapped, for both sides.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "db4.h"
#include "denoise/denoise.h"
#include "denoise/levels.h"
#include "dxrt/dxrt.hpp"
#include "numeric/arrays.h"
#include "numeric/radixsort.h"
#include "wvk/wvk.h"

namespace {

constexpr int32_t kN = 1 << 20;
constexpr int32_t kLevels = 10;

// The peer's signal: a chirp plus Gaussian noise of sigma 0.1 by Box-Muller from a 64-bit LCG.
std::vector<double> Signal() {
  std::vector<double> x(kN);
  uint64_t state = 7;
  const auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) * 0x1p-53;
  };
  const double pi = 3.141592653589793;
  for (int32_t i = 0; i < kN; i += 2) {
    const double u1 = 1.0 - next(), u2 = next();
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double z[2] = {r * std::cos(2 * pi * u2), r * std::sin(2 * pi * u2)};
    for (int k = 0; k < 2; ++k) {
      const double t = (i + k + 0.5) / kN;
      x[i + k] = std::sqrt(t * (1 - t)) * std::sin(2.1 * pi / (t + 0.05)) + 0.1 * z[k];
    }
  }
  return x;
}

struct Bank {
  std::vector<double> fA = kDb4Low, fB = kDb4High, gA = kDb4RecLow, gB = kDb4RecHigh;
};

void Export(benchmark::State& state) {
  const int32_t rule = static_cast<int32_t>(state.range(0));
  const std::vector<double> x = Signal();
  const Bank b;
  const dxrt::Array1D signal(x), out, fA(b.fA), fB(b.fB), gA(b.gA), gB(b.gB);
  FilterPair analysis{fA.get(), fB.get()}, synthesis{gA.get(), gB.get()};
  for (auto _ : state) {
    const int32_t code = WvkDeNoise1DH(signal.get(), kLevels, rule, 1, 2, 1, &analysis, &synthesis, 1, 0, out.get());
    if (code != 0) state.SkipWithError("denoising failed");
    benchmark::DoNotOptimize(out.handle);
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

struct Pieces {
  std::vector<double> x = Signal();
  Bank b;
  wvk::FilterBankView bank{{{b.fA.data(), 8}, {b.fB.data(), 8}}, {{b.gA.data(), 8}, {b.gB.data(), 8}}};
  int32_t N = static_cast<int32_t>(wvk::CoefficientCount(kN, kLevels, 7, 1));
  std::vector<double> a = std::vector<double>(static_cast<std::size_t>(N)), c = a;
  std::vector<int32_t> table = std::vector<int32_t>(kLevels + 2);
  std::vector<double> y = std::vector<double>(kN);
  Pieces() {
    wvk::DenoiseWorkspace work;
    wvk::DecomposeLevels(x.data(), kN, bank.analysis, kLevels, 1, 1, {a.data(), N, table.data(), kLevels + 2}, work);
  }
};

// DenoiseSignal on plain arrays: the export without the host's handles.
void Pipeline(benchmark::State& state) {
  Pieces p;
  const int32_t rule = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    wvk::DenoiseSignal(wvk::UnalignedSamples::Of(p.x.data(), kN), p.bank, {kLevels, {rule, 1, 2}, 1, 1, 0},
                       wvk::UnalignedSink::Of(p.y.data(), kN));
    benchmark::DoNotOptimize(p.y.data());
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

void Decompose(benchmark::State& state) {
  Pieces p;
  for (auto _ : state) {
    wvk::DenoiseWorkspace work;  // a fresh one per call, as the pipeline makes it
    wvk::DecomposeLevels(p.x.data(), kN, p.bank.analysis, kLevels, 1, 1, {p.c.data(), p.N, p.table.data(), kLevels + 2},
                         work);
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

void Shrink(benchmark::State& state) {
  Pieces p;
  const int32_t rule = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    wvk::DenoiseWorkspace work;
    wvk::ShrinkLevels(kLevels, {p.a.data(), p.N, p.table.data(), kLevels + 2}, {rule, 1, 2}, p.c.data(), work);
    benchmark::DoNotOptimize(p.c.data());
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

void Reconstruct(benchmark::State& state) {
  Pieces p;
  for (auto _ : state) {
    wvk::DenoiseWorkspace work;
    wvk::ReconstructLevels({p.a.data(), p.N, p.table.data(), kLevels + 2}, p.bank.synthesis, 1,
                           wvk::UnalignedSink::Of(p.y.data(), kN), work);
    benchmark::DoNotOptimize(p.y.data());
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

// The finest detail's squares (2^19 values), sorted by the radix sort and by SortValues.
void SortSquares(benchmark::State& state) {
  Pieces p;
  const int32_t n = p.table[kLevels];
  std::vector<double> s(static_cast<std::size_t>(n)), work(s.size());
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t i = 0; i < n; ++i) s[i] = p.a[p.N - n + i] * p.a[p.N - n + i];
    state.ResumeTiming();
    if (state.range(0) == 0)
      wvk::RadixSortNonNegative(s.data(), work.data(), n);
    else
      wvk::SortValues(s.data(), n, 0, nullptr);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(Export)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(Pipeline)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(Decompose)->Unit(benchmark::kMillisecond);
BENCHMARK(Shrink)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(Reconstruct)->Unit(benchmark::kMillisecond);
BENCHMARK(SortSquares)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
