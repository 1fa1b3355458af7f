// The library's side of bench/compare.sh: times the exports on the comparison workloads through the
// public header, with the stand-in run-time resizing like a real memory manager (blocks kept when big
// enough) and the output handles reused across calls.
//
// Usage: compare_driver [ids...] (all when none; "W9" runs the threaded image rows). One line per row:
//   <id> <median ms> <page faults per call> <check values...>
// or "<id> skip <reason>" when the library lacks the export; the CWT rows (W6, W6first), the rows made for
// the C peers (G1, G20, G2, G11) and COPY are in bench/c_rows.cpp. The check values are outputs at fixed
// positions that bench/peers/compare_peers.py prints from the peer's result in the same order.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "db4.h"
#include "driver.h"
#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace {

using bench::Hashed;
using bench::MinorFaults;
using bench::Print;
using bench::Signal;
using bench::Taps64;
using bench::Time;
using bench::Timing;

// ---- W3: 2048 x 2048, db4, symmetric extension (mode 1, phase 1), one level and back ----

constexpr int32_t kImage = 2048;

struct ImageWork {
  // Written in place, so that no second copy of the image counts in the peak memory.
  dxrt::Array2D image{kImage, kImage, {}}, band[4], back;
  const dxrt::Array1D lo{kDb4Low}, hi{kDb4High}, rlo{kDb4RecLow}, rhi{kDb4RecHigh};
  explicit ImageWork(uint32_t seed) {
    auto* data = reinterpret_cast<unsigned char*>(*image.handle) + 8;
    for (std::size_t i = 0; i < std::size_t{kImage} * kImage; ++i) {
      const double v = Hashed(i, seed);
      std::memcpy(data + i * 8, &v, 8);
    }
  }
  int32_t Analyse() {
    return WvkAnalysisFilterBank2DH(image.get(), lo.get(), hi.get(), 1, 1, band[0].get(), band[1].get(), band[2].get(),
                                    band[3].get());
  }
  int32_t Synthesise() {
    return WvkSynthesisFilterBank2DH(band[0].get(), band[1].get(), band[2].get(), band[3].get(), rlo.get(), rhi.get(),
                                     1, 0, 0, back.get());
  }
};

void RunW3() {
  ImageWork w(1);
  int32_t code = 0;
  const Timing a = Time([&] { code |= w.Analyse(); });
  if (code != 0) return Fail("W3a", code);
  std::vector<double> check;
  for (const auto& b : w.band)
    for (const auto& [r, c] : {std::pair{0, 0}, {3, 1026}, {700, 5}, {1026, 1026}})
      check.push_back(At2D(b.get(), r, c));
  Print("W3a", a, check);
  const Timing s = Time([&] { code |= w.Synthesise(); });
  if (code != 0) return Fail("W3s", code);
  check.clear();
  for (const auto& [r, c] : {std::pair{0, 0}, {1, 2047}, {1000, 1000}, {2047, 2047}})
    check.push_back(At2D(w.back.get(), r, c));
  Print("W3s", s, check);
}

// W3 once, alone in its process: the peak resident memory against the image, the bands and the image
// back (all held by the host).
void RunW3Memory() {
  ImageWork w(1);
  const int32_t code = w.Analyse() | w.Synthesise();
  if (code != 0) return Fail("W3mem", code);
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const double data = (2.0 * kImage * kImage + 4.0 * 1027 * 1027) * 8 / 1048576.0;
  std::printf("W3mem %.1f %.1f %.3f\n", u.ru_maxrss / 1024.0, data, u.ru_maxrss / 1024.0 / data);
  std::fflush(stdout);
}

// ---- W7: 64 taps, decimate 2^22 samples by 4, interpolate 2^20 samples by 4 ----

void RunW7() {
  const std::vector<double> h = Taps64();
  const dxrt::Array1D H(h), out;
  {
    const dxrt::Array1D X(Signal(std::size_t{1} << 22, 5));
    int32_t code = 0;
    const Timing t = Time([&] { code |= WvkDecimationFilterH(X.get(), H.get(), nullptr, nullptr, 4, 1, out.get()); });
    if (code != 0)
      Fail("W7dec", code);
    else
      Print("W7dec", t, {At1D(out.get(), 0), At1D(out.get(), 1000), At1D(out.get(), 500000), At1D(out.get(), 1048559)});
  }
  {
    const dxrt::Array1D X(Signal(std::size_t{1} << 20, 6));
    int32_t code = 0;
    const Timing t = Time([&] { code |= WvkInterpolationFilterH(X.get(), H.get(), 4, 0, out.get()); });
    if (code != 0)
      Fail("W7int", code);
    else
      Print("W7int", t, {At1D(out.get(), 0), At1D(out.get(), 3), At1D(out.get(), 1000001), At1D(out.get(), 4194240)});
  }
}

// ---- W8: 64 taps over 2^22 samples in blocks of 4096, state carried between blocks ----

void RunW8() {
  constexpr int32_t kBlock = 4096, kBlocks = (1 << 22) / kBlock, M = 64;
  const std::vector<double> h = Taps64(), x = Signal(std::size_t{1} << 22, 8);
  const dxrt::Array1D H(h), out;
  std::vector<dxrt::Array1D> blocks;
  blocks.reserve(kBlocks);
  for (int32_t b = 0; b < kBlocks; ++b) blocks.emplace_back(x.data() + std::size_t{kBlock} * b, kBlock);
  const std::vector<double> zeros(M - 1, 0.0);
  {
    // The state is the last M - 1 samples; block b's output i is the filter at stream sample 4096 b + 1 + 2 i.
    const dxrt::Array1D s0(zeros), s1(zeros);
    std::vector<double> check;
    int32_t code = 0;
    const Timing t = Time([&] {
      check.clear();
      // Raw copies of the owners' handles, traded after every block inside the timed call; the owners free them.
      Float64ArrayHandle in = s0.get(), next = s1.get();
      std::vector<double> zero(M - 1, 0.0);
      for (int32_t i = 0; i < M - 1; ++i) DxrtSet1D(in, i, 0.0);
      for (int32_t b = 0; b < kBlocks; ++b) {
        code |= WvkOnlineDecimationFilterH(blocks[static_cast<std::size_t>(b)].get(), H.get(), in, next, nullptr, 2, 1,
                                           out.get());
        if (b == 0 || b == 1) check.push_back(At1D(out.get(), 0));
        if (b == kBlocks - 1) check.push_back(At1D(out.get(), kBlock / 2 - 1));
        std::swap(in, next);
      }
    });
    if (code != 0)
      Fail("W8dec", code);
    else
      Print("W8dec", t, check);
  }
  {
    // History of M - 1 samples; block b's output i is the filter at stream sample 4096 b + i.
    const dxrt::Array1D P(zeros);
    std::vector<double> check;
    int32_t code = 0;
    const Timing t = Time([&] {
      check.clear();
      for (int32_t i = 0; i < M - 1; ++i) DxrtSet1D(P.get(), i, 0.0);
      for (int32_t b = 0; b < kBlocks; ++b) {
        code |= WvkOnlinePolyPhaseFilterH(blocks[static_cast<std::size_t>(b)].get(), H.get(), M - 1, 1, kBlock,
                                          out.get(), P.get(), kBlock, 0, nullptr);
        if (b == 0) check.push_back(At1D(out.get(), 0));
        if (b == 1) check.push_back(At1D(out.get(), 5));
        if (b == kBlocks - 1) check.push_back(At1D(out.get(), kBlock - 1));
      }
    });
    if (code != 0)
      Fail("W8poly", code);
    else
      Print("W8poly", t, check);
  }
}

// ---- W9: W3 (analysis and synthesis) on 1, 2, 4, 8 threads at once, each on its own image ----
// One line per thread count: ms per item, items per second, throughput against one thread, page faults
// per item. The threads are a pool, as a host's workers are: with the work made for all of them, each
// runs one round first (its warm-up, as every single-thread row has one), then all start each timed
// block of rounds together.
// A block's wall time is the figure; the median of several blocks is reported, since one block on a
// shared machine moves by a fifth from run to run.

struct Threaded {
  double seconds = 0;  // median wall time of one block of kRounds rounds on every thread
  double faults = 0;   // minor page faults per round and thread
  int32_t code = 0;
};
constexpr int kRounds = 6;

// round(t) runs one round of thread t's work; the first call on each thread is its warm-up.
Threaded TimeThreads(int threads, const std::function<int32_t(int)>& round) {
  constexpr int kBlocks = 7;
  std::vector<int32_t> codes(static_cast<std::size_t>(threads), 0);
  std::atomic<int> ready{0}, done{0}, block{-1};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      int32_t& code = codes[static_cast<std::size_t>(t)];
      code |= round(t);
      ready.fetch_add(1);
      for (int b = 0; b < kBlocks; ++b) {
        for (int now = block.load(); now < b; now = block.load()) block.wait(now);
        for (int r = 0; r < kRounds; ++r) code |= round(t);
        done.fetch_add(1);
        done.notify_one();
      }
    });
  while (ready.load() < threads) std::this_thread::yield();
  const long faults0 = MinorFaults();
  std::vector<double> seconds;
  for (int b = 0; b < kBlocks; ++b) {
    const auto t0 = std::chrono::steady_clock::now();
    block.store(b);
    block.notify_all();
    // Blocked, not spinning: the waiting thread must not take a core from the workers.
    for (int now = done.load(); now < threads * (b + 1); now = done.load()) done.wait(now);
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  for (auto& th : pool) th.join();
  std::sort(seconds.begin(), seconds.end());
  Threaded result;
  result.seconds = seconds[seconds.size() / 2];
  result.faults = static_cast<double>(MinorFaults() - faults0) / (threads * kRounds * kBlocks);
  for (int32_t c : codes) result.code |= c;
  return result;
}

void RunThreaded(const char* id, const std::function<std::function<int32_t(int)>(int)>& make) {
  double single = 0;
  for (const int threads : {1, 2, 4, 8}) {
    const Threaded r = TimeThreads(threads, make(threads));
    if (r.code != 0) return Fail(id, r.code);
    const double perSecond = threads * kRounds / r.seconds;
    if (threads == 1) single = perSecond;
    std::printf("%st%d %.4f %.2f %.3f %.1f\n", id, threads, 1e3 * r.seconds / (threads * kRounds), perSecond,
                perSecond / single, r.faults);
    std::fflush(stdout);
  }
}

void RunW9() {
  std::vector<std::unique_ptr<ImageWork>> work;
  RunThreaded("W9", [&](int threads) -> std::function<int32_t(int)> {
    work.clear();
    for (int t = 0; t < threads; ++t) work.push_back(std::make_unique<ImageWork>(100 + t));
    return [&](int t) {
      return work[static_cast<std::size_t>(t)]->Analyse() | work[static_cast<std::size_t>(t)]->Synthesise();
    };
  });
}

// What the memory system gives the same threads: each copies an image's 32 MiB into a block of its own
// and back, with plain stores, as W9 moves an image into bands and back. One round is one image's copy.
void RunW9Copy() {
  const auto n = std::size_t{kImage} * kImage;
  std::vector<std::vector<double>> a, b;
  RunThreaded("W9copy", [&](int threads) -> std::function<int32_t(int)> {
    a.assign(static_cast<std::size_t>(threads), std::vector<double>(n, 1.0));
    b.assign(static_cast<std::size_t>(threads), std::vector<double>(n, 0.0));
    return [&](int t) {
      double* x = a[static_cast<std::size_t>(t)].data();
      double* y = b[static_cast<std::size_t>(t)].data();
      // A loop of its own, not memcpy: the C library's copy of large blocks bypasses the caches.
      for (std::size_t i = 0; i < n; ++i) y[i] = x[i] + 1.0;
      for (std::size_t i = 0; i < n; ++i) x[i] = y[i] - 1.0;
      return int32_t{x[n / 2] == 1.0 ? 0 : 1};
    };
  });
}

// ---- W1 and W4: wavelet packets, db4 ----

// One level of 2^20 samples with zero extension and back: nodes 1 and 2 are pywt.dwt's cA and cD. The
// entropy is the caller's value (type 5), since pywt.dwt computes none.
void RunW1(const Packets& p) {
  const int32_t n = 1 << 20;
  const dxrt::Array1D x(Signal(n, 11)), out, coeff;
  const dxrt::Array1D lo(kDb4Low), hi(kDb4High), rlo(kDb4RecLow), rhi(kDb4RecHigh);
  FilterPair synthesis{rlo.get(), rhi.get()}, analysis{lo.get(), hi.get()};
  uint32_t ref = 0;
  p.make(&ref);
  int32_t code = 0;
  const Timing t = Time([&] {
    code |= p.decompose(ref, x.get(), 1, 0, 5, 0.0, &synthesis, &analysis);
    code |= p.reconstruct(ref, out.get());
  });
  std::vector<double> check;
  code |= p.decompose(ref, x.get(), 1, 0, 5, 0.0, &synthesis, &analysis);
  for (const int32_t index : {0, 1}) {
    NodeAddress a{1, index, 0};
    code |= p.readCoeff(ref, &a, coeff.get());
    for (const int32_t i : {0, 1000, 524290}) check.push_back(At1D(coeff.get(), i));
  }
  code |= p.reconstruct(ref, out.get());
  for (const int32_t i : {0, 77777, n - 1}) check.push_back(At1D(out.get(), i));
  if (code != 0)
    Fail("W1", code);
  else
    Print("W1", t, check);
  p.remove(ref);
}

// The packet tree of 2^18 samples to level 6 with symmetric extension, every node's Shannon entropy
// read, and back.
void RunW4(const Packets& p) {
  const int32_t n = 1 << 18, level = 6;
  const dxrt::Array1D x(Signal(n, 12)), out, coeff;
  const dxrt::Array1D lo(kDb4Low), hi(kDb4High), rlo(kDb4RecLow), rhi(kDb4RecHigh);
  FilterPair synthesis{rlo.get(), rhi.get()}, analysis{lo.get(), hi.get()};
  uint32_t ref = 0;
  p.make(&ref);
  int32_t code = 0;
  double total = 0;
  const Timing t = Time([&] {
    code |= p.decompose(ref, x.get(), level, 1, 0, 0.0, &synthesis, &analysis);
    total = 0;
    for (int32_t node = 0; node <= (1 << (level + 1)) - 2; ++node) {
      NodeAddress a{0, node, 0};  // level 0, index node: node number node
      double e = 0;
      code |= p.readEntropy(ref, &a, &e);
      total += e;
    }
    code |= p.reconstruct(ref, out.get());
  });
  std::vector<double> check{total};
  NodeAddress a{level, 5, 0};
  code |= p.decompose(ref, x.get(), level, 1, 0, 0.0, &synthesis, &analysis);
  code |= p.readCoeff(ref, &a, coeff.get());
  check.push_back(At1D(coeff.get(), 3));
  code |= p.reconstruct(ref, out.get());
  for (const int32_t i : {0, 4321, n - 1}) check.push_back(At1D(out.get(), i));
  if (code != 0)
    Fail("W4", code);
  else
    Print("W4", t, check);
  p.remove(ref);
}

void RunPackets(const char* id) {
  const Packets p;
  if (!p.Present()) {
    std::printf("%s skip the packet exports are not in this library\n", id);
    std::fflush(stdout);
    return;
  }
  if (std::strcmp(id, "W1") == 0)
    RunW1(p);
  else
    RunW4(p);
}

// ---- W5: denoising 2^20 samples, db4, 10 levels, soft, one noise scale per level, each rule ----

using DeNoise = int32_t (*)(Float64ArrayHandle, int32_t, int32_t, int32_t, int32_t, int32_t, FilterPair*, FilterPair*,
                            uint32_t, uint32_t, Float64ArrayHandle);

void RunW5() {
  const auto denoise = reinterpret_cast<DeNoise>(dlsym(RTLD_DEFAULT, "WvkDeNoise1DH"));
  if (denoise == nullptr) {
    std::printf("W5 skip WvkDeNoise1DH is not in this library\n");
    std::fflush(stdout);
    return;
  }
  const int32_t n = 1 << 20;
  // Steps of 2^14 samples (levels -3.5 .. 3.5) under noise of amplitude 0.1, exact on both sides.
  std::vector<double> v = Signal(n, 13);
  for (int32_t i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] = 0.1 * v[static_cast<std::size_t>(i)] + ((i >> 14) & 7) - 3.5;
  const dxrt::Array1D x(v), out;
  const dxrt::Array1D lo(kDb4Low), hi(kDb4High), rlo(kDb4RecLow), rhi(kDb4RecHigh);
  FilterPair analysis{lo.get(), hi.get()}, synthesis{rlo.get(), rhi.get()};
  for (int32_t rule = 0; rule <= 3; ++rule) {
    const std::string id = "W5r" + std::to_string(rule);
    int32_t code = 0;
    // Mode 1 (symmetric), phase 1, the approximation kept.
    const Timing t = Time([&] { code |= denoise(x.get(), 10, rule, 1, 2, 1, &analysis, &synthesis, 1, 0, out.get()); });
    if (code != 0)
      Fail(id.c_str(), code);
    else
      Print(id.c_str(), t,
            {At1D(out.get(), 0), At1D(out.get(), 12345), At1D(out.get(), 16385), At1D(out.get(), 500000),
             At1D(out.get(), n - 1)});
  }
}

}  // namespace

int main(int argc, char** argv) {
  DxrtKeepBlocksOnResize(1);
  std::vector<std::string> ids(argv + 1, argv + argc);
  if (ids.empty()) ids = {"W1", "W3", "W4", "W5", "W6", "W7", "W8"};
  for (const std::string& id : ids) {
    if (id == "W1") RunPackets("W1");
    if (id == "W3") RunW3();
    if (id == "W4") RunPackets("W4");
    if (id == "W5") RunW5();
    if (id == "W6") RunCwt(false);
    if (id == "W7") RunW7();
    if (id == "W8") RunW8();
    if (id == "W9") RunW9();
    if (id == "W9copy") RunW9Copy();
    if (id == "W3mem") RunW3Memory();
    if (id == "G1") RunOneLevel1D();
    if (id == "G20") RunPyramid1D();
    if (id == "G2") RunOneLevel2D();
    if (id == "G11") RunPyramid2D();
    if (id == "W6first") RunCwt(true);
    if (id == "COPY") RunCopy();
  }
  return 0;
}
