// One-level image analysis and synthesis through the exports, on 512 x 512 and 2048 x 2048 images with a
// 4-tap (db2) and a 16-tap (db8) orthogonal pair, symmetric extension and phase 1: the work of
// pywt.dwt2 / pywt.idwt2 with mode 'symmetric' (bench/peers/image_pywt.py).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace {

// Analysis low-pass filters (pywt.Wavelet('db2'/'db8').dec_lo); the others follow by the QMF relations.
const std::vector<double> kDb2 = {-0.12940952255126037, 0.2241438680420134, 0.8365163037378079, 0.48296291314453416};
const std::vector<double> kDb8 = {
    -0.00011747678412476953, 0.0006754494064505693, -0.00039174037337694705, -0.004870352993451574,
    0.008746094047405777,    0.013981027917398282,  -0.044088253930794755,   -0.017369301001807547,
    0.12874742662047847,     0.0004724845739132828, -0.2840155429615469,     -0.015829105256349306,
    0.5853546836542067,      0.6756307362972898,    0.31287159091429995,     0.05441584224310401};

struct Bank {
  std::vector<double> decLow, decHigh, recLow, recHigh;
};

Bank MakeBank(const std::vector<double>& decLow) {
  const std::size_t n = decLow.size();
  Bank b{decLow, std::vector<double>(n), std::vector<double>(n), std::vector<double>(n)};
  for (std::size_t k = 0; k < n; ++k) {
    // The synthesis low-pass is decLow read backwards, so for db2 it runs 0.48296, 0.83652,
    // 0.22414, -0.12941.
    b.recLow[k] = decLow[n - 1 - k];
    // Odd taps change sign and even taps keep it, with no reversal: db2 gives -0.12941, -0.22414,
    // 0.83652, -0.48296.
    b.recHigh[k] = (k % 2 ? -1.0 : 1.0) * decLow[k];
    b.decHigh[k] = b.recHigh[n - 1 - k];
  }
  return b;
}

// Fills an n x n image from a 32-bit linear congruential generator with a fixed seed, so every run
// of a given size works on identical pixels.
std::vector<double> Image(int32_t n) {
  std::vector<double> v(static_cast<std::size_t>(n) * n);
  uint32_t s = 12345;
  for (double& x : v) {
    s = s * 1664525u + 1013904223u;
    // The top 24 bits divided by 2^24 give a value in [0, 1). The first step wraps s to 87628868,
    // which shifts down to 342300 and yields about 0.0204.
    x = static_cast<double>(s >> 8) / 16777216.0;
  }
  return v;
}

// Both banks are built once, on the first call, and live until the program ends, so the returned
// reference stays valid. Any count other than 4 selects db8.
const Bank& BankFor(int64_t taps) {
  static const Bank b2 = MakeBank(kDb2), b8 = MakeBank(kDb8);
  return taps == 4 ? b2 : b8;
}

void Analysis(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const Bank& bank = BankFor(state.range(1));
  const std::vector<double> pixels = Image(n);
  dxrt::Array2D x(n, n, pixels), b[4];
  const dxrt::Array1D lo(bank.decLow), hi(bank.decHigh);
  for (auto _ : state) {
    // The four band handles are created once and passed again on every iteration; only this call
    // does the timed work.
    const int32_t code =
        WvkAnalysisFilterBank2DH(x.get(), lo.get(), hi.get(), 1, 1, b[0].get(), b[1].get(), b[2].get(), b[3].get());
    if (code != 0) state.SkipWithError("analysis failed");
    benchmark::ClobberMemory();
  }
  // The rate is in pixels; the 64-bit factor keeps the product from being formed in 32 bits.
  state.SetItemsProcessed(state.iterations() * int64_t{n} * n);
}

void Synthesis(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const Bank& bank = BankFor(state.range(1));
  const std::vector<double> pixels = Image(n);
  dxrt::Array2D x(n, n, pixels), b[4], y;
  const dxrt::Array1D lo(bank.decLow), hi(bank.decHigh), rlo(bank.recLow), rhi(bank.recHigh);
  // The bands are made once, before timing starts, and every iteration reads the same four. An
  // error reported here keeps the timed loop from running.
  if (WvkAnalysisFilterBank2DH(x.get(), lo.get(), hi.get(), 1, 1, b[0].get(), b[1].get(), b[2].get(), b[3].get()) != 0)
    state.SkipWithError("analysis failed");
  for (auto _ : state) {
    const int32_t code = WvkSynthesisFilterBank2DH(b[0].get(), b[1].get(), b[2].get(), b[3].get(), rlo.get(), rhi.get(),
                                                   1, 0, 0, y.get());
    if (code != 0) state.SkipWithError("synthesis failed");
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * int64_t{n} * n);
}

}  // namespace

// Four runs, each side length with each filter length, measured by wall-clock time.
BENCHMARK(Analysis)->ArgsProduct({{512, 2048}, {4, 16}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Synthesis)->ArgsProduct({{512, 2048}, {4, 16}})->Unit(benchmark::kMillisecond)->UseRealTime();
