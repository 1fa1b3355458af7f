// Wavelet packets through the exports: the full tree of 2^18 samples with db4 to level 6 with every
// node's entropy read, then the reconstruction (bench/peers/packets_pywt.py times pywt.WaveletPacket on
// the same work); a reconstruction from level 12 of 2^20 samples, which joins 4096 pairs at once; and
// one split of the low node at the end of a pyramid, whose cost must not grow with the node's level; and
// one level and the 20-level pyramid of 2^20 samples, periodic, both ways.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace {

// db4 as pywt.Wavelet('db4').filter_bank gives it: dec_lo, dec_hi, rec_lo, rec_hi.
const std::vector<double> kDecLo = {-0.010597401785069032, 0.0328830116668852,    0.030841381835560764,
                                    -0.18703481171909309,  -0.027983769416859854, 0.6308807679298589,
                                    0.7148465705529157,    0.2303778133088965};
std::vector<double> Reversed(const std::vector<double>& v) { return {v.rbegin(), v.rend()}; }
std::vector<double> Alternated(const std::vector<double>& v, int first) {
  std::vector<double> w(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) w[k] = (k % 2 == static_cast<std::size_t>(first) ? -1 : 1) * v[k];
  return w;
}

struct Bank {
  const std::vector<double> recLo = Reversed(kDecLo);
  const std::vector<double> decHi = Alternated(recLo, 0);  // pywt: dec_hi[k] = (-1)^(k+1) rec_lo[k]
  const std::vector<double> recHi = Reversed(decHi);
  const dxrt::Array1D fA{kDecLo}, fB{decHi}, gA{recLo}, gB{recHi};
};

std::vector<double> Signal(int32_t n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = std::sin(0.01 * i) + 0.3 * std::cos(0.37 * i);
  return x;
}

// Decomposition (Shannon entropy of every node), every node's entropy read back, reconstruction.
void PacketTreeAndReconstruction(benchmark::State& state) {
  const int32_t n = 1 << 18, level = 6;
  const std::vector<double> x = Signal(n);
  Bank bank;
  FilterPair synthesis{bank.gA.get(), bank.gB.get()}, analysis{bank.fA.get(), bank.fB.get()};
  const dxrt::Array1D signal(x), out;
  uint32_t ref = 0;
  WvkWPacketRefMakeH(&ref);
  double sum = 0;
  for (auto _ : state) {
    WvkWPacketDecomposition1DH(ref, signal.get(), level, 1, 0, 0, &synthesis, &analysis);
    for (int32_t node = 0; node <= (1 << (level + 1)) - 2; ++node) {
      NodeAddress a{0, node, 0};
      double e = 0;
      WvkWPacketReadEntropyH(ref, &a, &e);
      sum += e;
    }
    WvkWPacketReconstruction1DH(ref, out.get());
  }
  benchmark::DoNotOptimize(sum);
  WvkWPacketRefDeleteH(ref);
  state.SetItemsProcessed(state.iterations() * n);
}

// The decomposition alone and the reconstruction alone, from level 12 of 2^20 samples: the join must
// cost a small multiple of the decomposition.
void DeepTree(benchmark::State& state) {
  const int32_t n = 1 << 20, level = 12;
  const bool reconstruct = state.range(0) != 0;
  const std::vector<double> x = Signal(n);
  Bank bank;
  FilterPair synthesis{bank.gA.get(), bank.gB.get()}, analysis{bank.fA.get(), bank.fB.get()};
  const dxrt::Array1D signal(x), out;
  uint32_t ref = 0;
  WvkWPacketRefMakeH(&ref);
  for (auto _ : state) {
    if (reconstruct) {
      state.PauseTiming();
      WvkWPacketDecomposition1DH(ref, signal.get(), level, 2, 0, 0, &synthesis, &analysis);
      state.ResumeTiming();
      WvkWPacketReconstruction1DH(ref, out.get());
    } else {
      WvkWPacketDecomposition1DH(ref, signal.get(), level, 2, 0, 0, &synthesis, &analysis);
    }
  }
  WvkWPacketRefDeleteH(ref);
  state.SetLabel(reconstruct ? "reconstruction" : "decomposition");
}

// One split of the low node of level range(0), holding 2 values, at the end of a periodic db4 pyramid
// (level 1, then splits of nodes 1, 3, 7, ...) of 2^(level + 1) samples: the split extends the entropy
// table to level + 1 for the first time. Only the split is timed; the pyramid is rebuilt untimed.
void PyramidSplit(benchmark::State& state) {
  const auto level = static_cast<int32_t>(state.range(0));
  const int32_t n = 2 << level;
  const std::vector<double> x = Signal(n);
  Bank bank;
  FilterPair synthesis{bank.gA.get(), bank.gB.get()}, analysis{bank.fA.get(), bank.fB.get()};
  const dxrt::Array1D signal(x);
  uint32_t ref = 0;
  WvkWPacketRefMakeH(&ref);
  for (auto _ : state) {
    WvkWPacketDecomposition1DH(ref, signal.get(), 1, 2, 0, 0, &synthesis, &analysis);
    for (int32_t j = 1; j < level; ++j) {
      NodeAddress low{j, 0, 0};
      WvkWPacketSplit1DH(ref, &low);
    }
    NodeAddress low{level, 0, 0};
    const auto start = std::chrono::steady_clock::now();
    const int32_t code = WvkWPacketSplit1DH(ref, &low);
    const auto stop = std::chrono::steady_clock::now();
    if (code != 0) state.SkipWithError("split failed");
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
  }
  WvkWPacketRefDeleteH(ref);
}

// One level of 2^20 samples (range(1) = 0) or the 20-level pyramid (1: level 1, then splits of nodes 1,
// 3, 7, ...), db4 in extension mode range(2) with the caller's entropy value; range(0) = 0 times the
// decomposition, 1 the reconstruction, into a host block kept between calls.
void Levels(benchmark::State& state) {
  const int32_t n = 1 << 20;
  const bool reconstruct = state.range(0) != 0;
  const int32_t levels = state.range(1) != 0 ? 20 : 1;
  const auto mode = static_cast<int32_t>(state.range(2));
  const std::vector<double> x = Signal(n);
  Bank bank;
  FilterPair synthesis{bank.gA.get(), bank.gB.get()}, analysis{bank.fA.get(), bank.fB.get()};
  const dxrt::Array1D signal(x), out(x);
  uint32_t ref = 0;
  WvkWPacketRefMakeH(&ref);
  DxrtKeepBlocksOnResize(1);  // a host that keeps a block large enough, as the comparison driver's
  auto decompose = [&] {
    WvkWPacketDecomposition1DH(ref, signal.get(), 1, mode, 5, 0, &synthesis, &analysis);
    for (int32_t j = 1; j < levels; ++j) {
      NodeAddress low{j, 0, 0};
      WvkWPacketSplit1DH(ref, &low);
    }
  };
  for (auto _ : state) {
    if (reconstruct) {
      state.PauseTiming();
      decompose();
      state.ResumeTiming();
      if (WvkWPacketReconstruction1DH(ref, out.get()) != 0) state.SkipWithError("reconstruction failed");
    } else {
      decompose();
    }
  }
  DxrtKeepBlocksOnResize(0);
  WvkWPacketRefDeleteH(ref);
  state.SetLabel(std::string(levels == 1 ? "one level " : "pyramid ") + (reconstruct ? "inverse" : "forward") +
                 (mode == 2   ? ", periodic"
                  : mode == 0 ? ", zeros"
                              : ""));
}

}  // namespace

BENCHMARK(Levels)
    ->ArgsProduct({{0, 1}, {0, 1}, {2}})
    ->Args({0, 0, 0})
    ->Args({1, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(PyramidSplit)
    ->Arg(10)
    ->Arg(14)
    ->Arg(19)
    ->Iterations(40)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(PacketTreeAndReconstruction)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DeepTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
