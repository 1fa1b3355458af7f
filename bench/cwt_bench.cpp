// The continuous transform of 4096 samples at the scales 1 .. 64, through the export (handles in and
// out, as the host calls it) and through the algorithm alone, repeated and as first calls; and one FFT
// pair's transforms at its length.
// bench/peers/cwt_pywt.py times the same work in PyWavelets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "cwt/cwt.h"
#include "dxrt/dxrt.hpp"
#include "kernels/fft.h"
#include "kernels/kernels.h"
#include "wvk/wvk.h"

namespace {

constexpr int kSamples = 4096;
constexpr int kScales = 64;

// The same signal as the peer script: two tones and a chirp.
std::vector<double> Signal() {
  std::vector<double> x(kSamples);
  for (int i = 0; i < kSamples; ++i)
    x[static_cast<std::size_t>(i)] = std::sin(0.05 * i) + 0.5 * std::sin(0.31 * i) + std::cos(1e-5 * i * i);
  return x;
}

std::vector<double> Scales() {
  std::vector<double> a(kScales);
  for (int k = 0; k < kScales; ++k) a[static_cast<std::size_t>(k)] = k + 1;
  return a;
}

void Export(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  const std::vector<double> x = Signal(), a = Scales();
  const dxrt::Array1D hx(x), ha(a), first, second;
  dxrt::Array2D out;
  FilterPair table{first.get(), second.get()};
  UserWavelet user{};
  for (auto _ : state) {
    if (WvkConWaveletTransformH(hx.get(), type, &user, ha.get(), 1, out.get(), &table) != 0)
      state.SkipWithError("transform failed");
    benchmark::ClobberMemory();
  }
  state.SetLabel(type == 0 ? "mexh" : "morl");
}
BENCHMARK(Export)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// Repeated calls with one scale set (the thread's cache then holds its filters and spectra), or with
// the cache dropped before each call (FirstCall: every call forms them, as a first call does).
void Run(benchmark::State& state, bool firstCall) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  const std::vector<double> x = Signal(), a = Scales();
  std::vector<double> out(static_cast<std::size_t>(kSamples) * kScales), xs(1024), vs(1024);
  for (auto _ : state) {
    if (firstCall) {
      state.PauseTiming();
      wvk::DropTransformCache();
      state.ResumeTiming();
    }
    if (wvk::ContinuousWaveletTransform(x.data(), kSamples, {type, nullptr, 0, 0}, a.data(), kScales, 1, out.data(),
                                        {xs.data(), vs.data()}) != 0)
      state.SkipWithError("transform failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(type == 0 ? "mexh" : "morl");
}
void Algorithm(benchmark::State& state) { Run(state, false); }
BENCHMARK(Algorithm)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
void FirstCall(benchmark::State& state) { Run(state, true); }
BENCHMARK(FirstCall)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

// The same work on the SSE2 kernels, for machines without AVX2.
void AlgorithmPortable(benchmark::State& state) {
  wvk::kernels::testing::ForceIsa(wvk::kernels::Isa::kSse2);
  Algorithm(state);
  wvk::kernels::testing::ResetIsa();
}
BENCHMARK(AlgorithmPortable)->Arg(0)->Unit(benchmark::kMillisecond);

// One pair's work on the FFT rows at the transform length of W6 (5120 values): the product with a kept
// spectrum and the inverse (range 1), or a forward transform (range 0).
void FftAt5120(benchmark::State& state) {
  constexpr int64_t kL = 5120;
  wvk::kernels::fft::Plan plan;
  if (!plan.Make(kL)) return state.SkipWithError("no plan");
  // The six arrays apart by more than their length, as the rows keep them (cwt/fft_rows.cpp).
  constexpr int64_t kApart = kL + 72;
  std::vector<double> block(6 * kApart);
  double *ar = block.data(), *ai = ar + kApart, *br = ai + kApart, *bi = br + kApart, *zr = bi + kApart,
         *zi = zr + kApart;
  for (int64_t i = 0; i < kL; ++i) {
    ar[i] = std::sin(0.1 * i);
    ai[i] = std::cos(0.7 * i);
    br[i] = std::sin(1.3 * i);
    bi[i] = std::cos(0.2 * i);
  }
  const bool inverse = state.range(0) != 0;
  for (auto _ : state) {
    if (inverse) {
      plan.ProductInverse({ar, ai}, {br, bi}, zr, zi);
    } else {
      std::copy(ar, ar + kL, zr);
      std::copy(ai, ai + kL, zi);
      plan.Forward(zr, zi);
    }
    benchmark::DoNotOptimize(zr);
  }
}
BENCHMARK(FftAt5120)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
