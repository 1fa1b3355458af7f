// A bounded soak of every export from many threads. Worker threads, replaced as they end, make random
// valid and invalid calls from a fixed list; each call's code and outputs are compared bit for bit with
// the same call made alone before the threads start. Packet objects are also shared between the
// workers and deleted and remade while others use them (their results depend on the interleaving, so
// only their codes are checked). The resident memory is sampled throughout.
//   usage: wvk_soak [SECONDS] [THREADS] [SEED]   (defaults 3, 4, 1; WVK_SOAK_SECONDS and WVK_SOAK_THREADS
//   override the first two; WVK_SOAK_LARGE_LOG2 sets the large decimation's length, 2^19 by default,
//   and WVK_SOAK_LIFE_MS the longest life of a worker, 250 ms per second of the run by default).
//   Exits 1 on any mismatch or unexpected code.
//
// No two threads share a host handle: every call makes its own arrays, so the signals read and the
// outputs written where the host keeps them are one thread's alone; only packet objects are shared,
// and they are reached through the registry's counted shares and each object's lock.
//
// Under ThreadSanitizer the large multirate cases dominate. Their one-dimensional host blocks are
// 4-byte aligned, and the runtime checks each 8-byte copy from or to them (SplitPhasesFrom when a
// decimation reads its signal in place, UnalignedSink::Store when an interpolation writes its output in
// place) byte by byte across two shadow cells, besides the 0xFF fill of every fresh host block. A
// thread's stack taken at any moment of such a run is most likely there, whether the run progresses
// or not. Runs at 2^22 (GCC 12 and clang 14) and 2^23 (GCC 12) with workers replaced every 50-800 ms
// found no race, and a race planted into the same conditions is reported and ends the process in both
// runtimes. What can stall such a run is memory: it is about five times the plain run's with the
// shadow (5 GiB resident at 2^22 on 8 threads, 9.3 GiB at 2^23 on 6), so 16 workers at 2^23 need more
// than a 24 GiB machine has, and the runtime's own allocations fail (inside its report routine too) or
// the machine reclaims without end. The large cases are therefore shrunk to fit half of the available
// memory (see main), scripts/test.sh keeps the default 2^19, and it runs the soak under watch.sh, which
// prints every thread's stack (gdb) and fails if the soak is still running at its limit.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dxrt/dxrt.h"
#include "wvk/wvk.h"

namespace {

using Values = std::vector<double>;
using Bytes = std::vector<uint8_t>;

// What one call returned: its code and every output's block, sizes included.
struct Outcome {
  int32_t code = 0;
  std::vector<Bytes> outputs;
  bool operator==(const Outcome& o) const { return code == o.code && outputs == o.outputs; }
};

// Host arrays made fresh for every call, so that no two calls share a handle.
struct A1 {
  explicit A1(const Values& v) : h(DxrtNewArray1D(static_cast<int32_t>(v.size()), v.data())) {}
  ~A1() { DxrtFreeArray1D(h); }
  A1(const A1&) = delete;
  A1& operator=(const A1&) = delete;
  Bytes bytes() const {
    const auto* b = reinterpret_cast<const uint8_t*>(*h);
    return Bytes(b, b + 4 + 8 * static_cast<std::size_t>(std::max(DxrtSize1D(h), 0)));
  }
  Float64ArrayHandle h;
};

struct A2 {
  A2(int32_t rows, int32_t cols, const Values& v) : h(DxrtNewArray2D(rows, cols, v.empty() ? nullptr : v.data())) {}
  ~A2() { DxrtFreeArray2D(h); }
  A2(const A2&) = delete;
  A2& operator=(const A2&) = delete;
  Bytes bytes() const {
    const auto* b = reinterpret_cast<const uint8_t*>(*h);
    const std::size_t n = static_cast<std::size_t>(std::max(DxrtRows2D(h), 0)) * std::max(DxrtCols2D(h), 0);
    return Bytes(b, b + 8 + 8 * n);
  }
  Float64Array2DHandle h;
};

struct T1 {
  explicit T1(const std::string& s)
      : h(DxrtNewText(static_cast<int32_t>(s.size()), reinterpret_cast<const uint8_t*>(s.data()))) {}
  ~T1() { DxrtFreeText(h); }
  T1(const T1&) = delete;
  T1& operator=(const T1&) = delete;
  Bytes bytes() const {
    const uint8_t* b = DxrtTextBytes(h);
    return Bytes(b, b + std::max(DxrtTextSize(h), 0));
  }
  TextHandle h;
};

Bytes DoubleBytes(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

using Case = std::function<Outcome()>;

struct Random {
  explicit Random(uint64_t seed) : rng(seed) {}
  int32_t Int(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  Values Vec(int32_t n) {
    Values v(static_cast<std::size_t>(std::max(n, 0)));
    for (double& x : v) x = std::uniform_real_distribution<double>(-1, 1)(rng);
    return v;
  }
  // A length that is now and then empty.
  int32_t Length(int32_t hi) { return Chance(0.05) ? 0 : Int(1, hi); }
  std::mt19937_64 rng;
};

// log2 of the large decimation's signal length (the interpolation takes a quarter of it); set by main.
int gLargeLog2 = 19;

void AddMultirate(Random& r, std::vector<Case>& cases, bool large) {
  const int32_t n = large ? (1 << gLargeLog2) + r.Int(0, 99) : r.Length(3000);
  const Values x = r.Vec(n), h = r.Vec(r.Length(24)), p = r.Vec(r.Int(0, 3)), q = r.Vec(r.Int(0, 3));
  const int32_t factor = r.Chance(0.1) ? r.Int(-1, 1) : r.Int(2, large ? 8 : 7);
  const int32_t phase = r.Chance(0.1) ? factor : r.Int(0, std::max(factor - 1, 0));
  cases.push_back([=] {
    A1 X(x), H(h), P(p), Q(q), out({1});
    const int32_t code = WvkDecimationFilterH(X.h, H.h, P.h, Q.h, factor, phase, out.h);
    return Outcome{code, {out.bytes()}};
  });
  const Values xi = large ? Values(x.begin(), x.begin() + (1 << (gLargeLog2 - 2))) : x;
  cases.push_back([=] {
    A1 X(xi), H(h), out({1});
    const int32_t code = WvkInterpolationFilterH(X.h, H.h, factor, phase, out.h);
    return Outcome{code, {out.bytes()}};
  });
  if (large) return;
  const Values state = r.Vec(std::max<int32_t>(static_cast<int32_t>(h.size()) - 1, 0));
  cases.push_back([=] {
    A1 X(x), H(h), S(state), next({}), Q(q), out({1});
    const int32_t code = WvkOnlineDecimationFilterH(X.h, H.h, S.h, next.h, Q.h, factor, phase, out.h);
    return Outcome{code, {out.bytes(), next.bytes()}};
  });
  const int32_t M = static_cast<int32_t>(h.size()), D = r.Int(-2, 3), count = r.Int(-1, std::max(n / 2, 1));
  const int32_t start = r.Chance(0.1) ? -r.Int(1, 5) : r.Int(0, std::max(M - 1, 0) * std::max(D, 0) + 2);
  const Values hist = r.Vec(r.Int(0, 8)), saved = r.Vec(r.Int(0, 4));
  const int32_t advance = r.Int(0, 4), useSaved = r.Int(0, 1);
  const auto outFirst = static_cast<std::size_t>(r.Chance(0.5) ? 0 : 3);
  cases.push_back([=] {
    A1 X(x), H(h), out(Values(outFirst, 1.0)), P(hist), Q(saved);
    const int32_t code = WvkOnlinePolyPhaseFilterH(X.h, H.h, start, D, count, out.h, P.h, advance, useSaved, Q.h);
    return Outcome{code, {out.bytes(), P.bytes(), Q.bytes()}};
  });
  cases.push_back([=] {
    A1 X(x), H(h), out({});
    const int32_t code = WvkPolyPhaseFilterH(X.h, H.h, start, D, count, out.h);
    return Outcome{code, {out.bytes()}};
  });
}

void AddImage(Random& r, std::vector<Case>& cases) {
  const int32_t rows = r.Length(48), cols = r.Length(48);
  const Values img = r.Vec(rows * cols), lo = r.Vec(r.Length(8)), hi = r.Vec(r.Length(8));
  const int32_t mode = r.Int(0, 6), phase = r.Int(0, 2);
  cases.push_back([=] {
    A2 x(rows, cols, img), b1(1, 1, {1}), b2(0, 0, {}), b3(0, 0, {}), b4(0, 0, {});
    A1 L(lo), H(hi);
    const int32_t code = WvkAnalysisFilterBank2DH(x.h, L.h, H.h, mode, phase, b1.h, b2.h, b3.h, b4.h);
    return Outcome{code, {b1.bytes(), b2.bytes(), b3.bytes(), b4.bytes()}};
  });
  const int32_t br = r.Length(24), bc = r.Length(24);
  const Values bands[4] = {r.Vec(br * bc), r.Vec(br * bc), r.Chance(0.2) ? Values{} : r.Vec(br * bc), r.Vec(br * bc)};
  const int32_t outRows = r.Int(0, 2 * br), outCols = r.Int(0, 2 * bc);
  cases.push_back([=] {
    A2 b1(br, bc, bands[0]), b2(br, bc, bands[1]), b3(bands[2].empty() ? 0 : br, bands[2].empty() ? 0 : bc, bands[2]),
        b4(br, bc, bands[3]), out(0, 0, {});
    A1 L(lo), H(hi);
    const int32_t code = WvkSynthesisFilterBank2DH(b1.h, b2.h, b3.h, b4.h, L.h, H.h, phase, outRows, outCols, out.h);
    return Outcome{code, {out.bytes()}};
  });
}

void AddSignal(Random& r, std::vector<Case>& cases) {
  const Values x = r.Vec(r.Length(4000)), lo = r.Vec(r.Length(8)), hi = r.Vec(r.Length(8));
  const int32_t levels = r.Int(-1, 6), rule = r.Int(0, 4), soft = r.Int(0, 1), scaling = r.Int(0, 3);
  const int32_t mode = r.Int(0, 6);
  const auto phase = static_cast<uint32_t>(r.Int(0, 2)), approximation = static_cast<uint32_t>(r.Int(0, 3));
  cases.push_back([=] {
    A1 X(x), L(lo), H(hi), out({});
    FilterPair pair{L.h, H.h};
    const int32_t code = WvkDeNoise1DH(X.h, levels, rule, soft, scaling, mode, &pair, &pair, phase, approximation, out.h);
    return Outcome{code, {out.bytes()}};
  });
  const Values signal = r.Vec(r.Length(400)), wavelet = r.Vec(r.Int(0, 40));
  Values scales = r.Vec(r.Length(12));
  for (double& a : scales) a = a * 30 + 2;
  const int32_t type = r.Int(0, 4), step = r.Int(0, 3);
  const double delta = r.Chance(0.1) ? -1.0 : 0.125;
  cases.push_back([=] {
    A1 X(signal), S(scales), W(wavelet), t1({}), t2({});
    A2 out(0, 0, {});
    UserWavelet user{};
    user.delta = delta;
    user.samples = W.h;
    FilterPair table{t1.h, t2.h};
    const int32_t code = WvkConWaveletTransformH(X.h, type, &user, S.h, step, out.h, &table);
    return Outcome{code, {out.bytes(), t1.bytes(), t2.bytes()}};
  });
  const int32_t level = r.Int(0, 10);
  cases.push_back([=] {
    A1 L(lo), H(hi), phi({}), psi({});
    FilterPair pair{L.h, H.h};
    double stepOut = -1;
    const int32_t code = WvkMotherWavScalingH(&pair, level, phi.h, psi.h, &stepOut);
    return Outcome{code, {phi.bytes(), psi.bytes(), DoubleBytes(stepOut)}};
  });
}

void AddText(Random& r, std::vector<Case>& cases, const std::string& coefficientFile) {
  std::string text;
  const char alphabet[] = "0123456789.,+-eE \n\tx;";
  for (int i = r.Int(0, 300); i > 0; --i) text += alphabet[r.Int(0, static_cast<int32_t>(sizeof alphabet) - 2)];
  const int32_t mode = r.Int(0, 2);
  cases.push_back([=] {
    T1 in(text), out("");
    const int32_t code = StringConvertH(in.h, mode, out.h);
    return Outcome{code, {out.bytes()}};
  });
  const std::string path = r.Chance(0.2) ? coefficientFile + ".missing" : coefficientFile;
  cases.push_back([=] {
    A1 a({}), b({}), c({}), d({});
    FilterPair analysis{a.h, b.h}, synthesis{c.h, d.h};
    const int32_t code = WvkReadCoeffWFBDH(path.c_str(), &analysis, &synthesis);
    return Outcome{code, {a.bytes(), b.bytes(), c.bytes(), d.bytes()}};
  });
}

// A packet object of the call's own, through every packet export.
void AddPacket(Random& r, std::vector<Case>& cases) {
  const Values x = r.Vec(r.Length(600)), lo = r.Vec(r.Length(6)), hi = r.Vec(r.Length(6));
  const int32_t level = r.Int(-1, 4), mode = r.Int(0, 6), type = r.Int(0, 6);
  const NodeAddress split{r.Int(0, 5), r.Int(0, 3), 0}, join{r.Int(0, 2), r.Int(0, 1), 0};
  cases.push_back([=] {
    Outcome o;
    uint32_t ref = 0;
    o.code = WvkWPacketRefMakeH(&ref);
    A1 X(x), L(lo), H(hi), tree({}), coeff({}), rebuilt({});
    FilterPair pair{L.h, H.h};
    NodeAddress s = split, j = join, leaf{level, 0, 0};
    double entropy = 0;
    const int32_t codes[] = {WvkWPacketDecomposition1DH(ref, X.h, level, mode, type, 1.5, &pair, &pair),
                             WvkWPacketSplit1DH(ref, &s),
                             WvkWPacketReadTreeStrH(ref, tree.h),
                             WvkWPacketReadCoeffH(ref, &leaf, coeff.h),
                             WvkWPacketWriteCoeffH(ref, coeff.h, &leaf),
                             WvkWPacketReadEntropyH(ref, &s, &entropy),
                             WvkWPacketJoin1DH(ref, &j),
                             WvkWPacketReconstruction1DH(ref, rebuilt.h),
                             WvkWPacketRefDeleteH(ref)};
    for (const int32_t c : codes) o.outputs.push_back(DoubleBytes(c));
    o.outputs.push_back(tree.bytes());
    o.outputs.push_back(coeff.bytes());
    o.outputs.push_back(rebuilt.bytes());
    o.outputs.push_back(DoubleBytes(entropy));
    return o;
  });
}

// Codes a shared packet object may give whatever the other threads did to it.
bool KnownCode(int32_t code) {
  static const int32_t known[] = {0,      -42201, -42204, -42212, -42218, -42219, -42220, -42221,
                                  -42224, -42225, -42226, -20001, -20003, -20008, -20061};
  return std::find(std::begin(known), std::end(known), code) != std::end(known);
}

constexpr int kShared = 4;
std::atomic<uint32_t> gShared[kShared];

// One operation on a shared packet object, another thread's deletion included.
bool SharedPacketOperation(Random& r) {
  std::atomic<uint32_t>& slot = gShared[r.Int(0, kShared - 1)];
  const uint32_t ref = slot.load();
  A1 X(r.Vec(r.Int(1, 300))), L({0.7071067811865476, 0.7071067811865476}), H({-0.7071067811865476, 0.7071067811865476});
  A1 out({});
  FilterPair pair{L.h, H.h};
  NodeAddress node{r.Int(0, 4), r.Int(0, 3), 0};
  double entropy = 0;
  int32_t code = 0;
  switch (r.Int(0, 8)) {
    case 0: code = WvkWPacketDecomposition1DH(ref, X.h, r.Int(0, 4), r.Int(0, 2), r.Int(0, 5), 1.5, &pair, &pair); break;
    case 1: code = WvkWPacketSplit1DH(ref, &node); break;
    case 2: code = WvkWPacketJoin1DH(ref, &node); break;
    case 3: code = WvkWPacketReadTreeStrH(ref, out.h); break;
    case 4: code = WvkWPacketReadCoeffH(ref, &node, out.h); break;
    case 5: code = WvkWPacketWriteCoeffH(ref, X.h, &node); break;
    case 6: code = WvkWPacketReadEntropyH(ref, &node, &entropy); break;
    case 7: code = WvkWPacketReconstruction1DH(ref, out.h); break;
    default: {
      // Replaced by a new object, the old one deleted while others may be using it.
      uint32_t fresh = 0;
      if (WvkWPacketRefMakeH(&fresh) != 0) return false;
      code = WvkWPacketRefDeleteH(slot.exchange(fresh));
    }
  }
  return KnownCode(code);
}

#if defined(__SANITIZE_THREAD__)
#  define WVK_SOAK_TSAN 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define WVK_SOAK_TSAN 1
#  endif
#endif

// Resident bytes per worker for each 2^20 samples of the large cases, as measured: the signal, its
// interpolation's output (up to twice as many values) and the working arrays; under ThreadSanitizer
// about five times as much with the shadow memory (9.3 GiB peak at 2^23 on 6 threads).
#if defined(WVK_SOAK_TSAN)
constexpr int64_t kBytesPerMega = int64_t{200} << 20;
#else
constexpr int64_t kBytesPerMega = int64_t{40} << 20;
#endif

// The memory the system reports as available, or 0 where it is not known.
int64_t AvailableBytes() {
#if defined(__linux__)
  std::ifstream meminfo("/proc/meminfo");
  for (std::string line; std::getline(meminfo, line);)
    if (line.rfind("MemAvailable:", 0) == 0) return std::atoll(line.c_str() + 13) * 1024;
#endif
  return 0;
}

int64_t ResidentBytes() {
#if defined(__linux__)
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
#else
  return 0;
#endif
}

struct Totals {
  std::atomic<int64_t> calls{0}, mismatches{0}, badCodes{0};
};

void Work(const std::vector<Case>& cases, const std::vector<Outcome>& expected, uint64_t seed,
          std::chrono::steady_clock::time_point until, Totals& totals, std::mutex& report) {
  Random r(seed);
  while (std::chrono::steady_clock::now() < until) {
    if (r.Chance(0.2)) {
      if (!SharedPacketOperation(r)) totals.badCodes.fetch_add(1);
    } else {
      const auto i = static_cast<std::size_t>(r.Int(0, static_cast<int32_t>(cases.size()) - 1));
      if (!(cases[i]() == expected[i])) {
        totals.mismatches.fetch_add(1);
        std::lock_guard<std::mutex> hold(report);
        std::fprintf(stderr, "mismatch in case %zu\n", i);
      }
    }
    totals.calls.fetch_add(1, std::memory_order_relaxed);
  }
}

int Arg(int argc, char** argv, int i, const char* env, int fallback) {
  if (const char* v = std::getenv(env); v != nullptr && *v != '\0') return std::atoi(v);
  return argc > i ? std::atoi(argv[i]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = std::max(1, Arg(argc, argv, 1, "WVK_SOAK_SECONDS", 3));
  const int threads = std::max(1, Arg(argc, argv, 2, "WVK_SOAK_THREADS", 4));
  const auto seed = static_cast<uint64_t>(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  gLargeLog2 = std::clamp(Arg(0, argv, 0, "WVK_SOAK_LARGE_LOG2", 19), 4, 24);
  const int lifeMs = std::max(100, Arg(0, argv, 0, "WVK_SOAK_LIFE_MS", seconds * 250));
  // The large cases on every worker at once stay within half of the available memory: a soak that
  // drives the machine into reclaim or its sanitizer runtime out of memory stalls instead of failing.
  if (const int64_t available = AvailableBytes(); available > 0) {
    const int asked = gLargeLog2;
    auto needed = [&] { return std::ldexp(static_cast<double>(threads) * kBytesPerMega, gLargeLog2 - 20); };
    while (gLargeLog2 > 12 && needed() > available / 2.0) --gLargeLog2;
    if (gLargeLog2 != asked)
      std::printf("soak: large cases of 2^%d samples instead of 2^%d, for %.1f GiB available\n", gLargeLog2, asked,
                  available / 1073741824.0);
    std::fflush(stdout);
  }

  // Named for this run alone: another soak with the same seed (another build's, at the same time) must
  // neither rewrite nor remove it while this one reads it.
  const std::string coefficientFile =
      (std::filesystem::temp_directory_path() /
       ("wvk_soak_" + std::to_string(seed) + "_" + std::to_string(std::random_device{}()) + ".txt"))
          .string();
  {
    std::ofstream f(coefficientFile);
    f << "analysis\n0.48 0.83\n0.22 -0.12\n\n-0.12 -0.22\n0.83 -0.48\n\n0,48 0,83\n\n0.1\n0.2\n";
  }
  Random r(seed);
  std::vector<Case> cases;
  for (int k = 0; k < 24; ++k) {
    AddMultirate(r, cases, k < 2);
    AddImage(r, cases);
    AddSignal(r, cases);
    AddText(r, cases, coefficientFile);
    AddPacket(r, cases);
  }
  // Every call made alone first: the results the threads must reproduce.
  std::vector<Outcome> expected;
  for (const Case& c : cases) expected.push_back(c());
  for (auto& slot : gShared) {
    uint32_t ref = 0;
    if (WvkWPacketRefMakeH(&ref) != 0) return 1;
    slot.store(ref);
  }

  Totals totals;
  std::mutex report;
  const auto start = std::chrono::steady_clock::now(), end = start + std::chrono::seconds(seconds);
  // Each worker lives a random share of the run and is replaced when it ends.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers(static_cast<std::size_t>(threads));
  uint64_t started = 0;
  auto launch = [&](Worker& w) {
    const auto life = std::chrono::milliseconds(r.Int(50, lifeMs));
    const auto until = std::min(end, std::chrono::steady_clock::now() + life);
    w.done = std::make_shared<std::atomic<bool>>(false);
    w.thread = std::thread([&, until, done = w.done, s = seed * 1000003 + ++started] {
      Work(cases, expected, s, until, totals, report);
      done->store(true);
    });
  };
  for (Worker& w : workers) launch(w);
  int64_t firstResident = ResidentBytes(), peakResident = firstResident, samples = 0;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (Worker& w : workers)
      if (w.done->load()) {
        w.thread.join();
        launch(w);
      }
    if (++samples % 5 == 0) peakResident = std::max(peakResident, ResidentBytes());
  }
  for (Worker& w : workers) w.thread.join();
  for (auto& slot : gShared) WvkWPacketRefDeleteH(slot.load());
  std::remove(coefficientFile.c_str());

  const int64_t lastResident = ResidentBytes();
  std::printf("soak (seed %llu): %d s, %d threads (%llu started), %zu cases, %lld calls, %lld mismatches, %lld unexpected codes; "
              "resident memory %.1f MiB at start, %.1f MiB peak, %.1f MiB at end\n",
              static_cast<unsigned long long>(seed), seconds, threads, static_cast<unsigned long long>(started),
              cases.size(),
              static_cast<long long>(totals.calls.load()), static_cast<long long>(totals.mismatches.load()),
              static_cast<long long>(totals.badCodes.load()), firstResident / 1048576.0, peakResident / 1048576.0,
              lastResident / 1048576.0);
  const int code = totals.mismatches.load() == 0 && totals.badCodes.load() == 0 ? 0 : 1;
  return code;
}
