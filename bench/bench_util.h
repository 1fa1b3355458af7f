// What the comparison programs share: the hashed inputs, the timing loops and the row format.
#ifndef WVK_BENCH_BENCH_UTIL_H
#define WVK_BENCH_BENCH_UTIL_H

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

// The inputs of every side: a hash of the index mapped to [-1, 1) exactly, the same in NumPy.
inline double Hashed(std::size_t i, uint32_t seed) {
  uint64_t h = (uint64_t{i} * 0x9E3779B1u + seed) & 0xFFFFFFFFu;
  h ^= h >> 16;
  h = (h * 0x85EBCA6Bu) & 0xFFFFFFFFu;
  h ^= h >> 13;
  return static_cast<double>(h) / 2147483648.0 - 1.0;
}

inline std::vector<double> Signal(std::size_t n, uint32_t seed) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = Hashed(i, seed);
  return v;
}

// The 64-tap filter of the multirate rows.
inline std::vector<double> Taps64() {
  std::vector<double> h = Signal(64, 7);
  for (double& v : h) v /= 64.0;
  return h;
}

inline long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

struct Timing {
  double medianMs = 0;
  double faultsPerCall = 0;
};

inline double Median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const std::size_t n = ms.size();
  return n % 2 ? ms[n / 2] : 0.5 * (ms[n / 2 - 1] + ms[n / 2]);
}

// One warm-up call, then calls until 1.5 s have passed (at least 5, at most 40); the median of them.
inline Timing Time(const std::function<void()>& call) {
  call();
  std::vector<double> ms;
  const long faults0 = MinorFaults();
  const auto start = std::chrono::steady_clock::now();
  while (ms.size() < 5 ||
         (ms.size() < 40 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500))) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  const long faults = MinorFaults() - faults0;
  return {Median(ms), static_cast<double>(faults) / static_cast<double>(ms.size())};
}

// One warm-up, then at least seven timed calls, each after an untimed setup (which may be empty), and
// more up to 40 within 1.5 s, as Time does, so that a few slow moments of a shared machine do not move
// the median; the faults counted are those of the timed calls only.
inline Timing TimeWithSetup(const std::function<void()>& setup, const std::function<void()>& call) {
  if (setup) setup();
  call();
  std::vector<double> ms;
  long faults = 0;
  const auto start = std::chrono::steady_clock::now();
  while (ms.size() < 7 ||
         (ms.size() < 40 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500))) {
    if (setup) setup();
    const long f0 = MinorFaults();
    const auto t0 = std::chrono::steady_clock::now();
    call();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    faults += MinorFaults() - f0;
  }
  return {Median(ms), static_cast<double>(faults) / static_cast<double>(ms.size())};
}

// "<id> <median ms> <faults per call> [peer] <check values...>"
inline void Print(const char* id, const Timing& t, const std::vector<double>& check, const char* peer = nullptr) {
  std::printf("%s %.4f %.1f", id, t.medianMs, t.faultsPerCall);
  if (peer) std::printf(" %s", peer);
  for (double v : check) std::printf(" %.17g", v);
  std::printf("\n");
  std::fflush(stdout);
}

inline void Skip(const char* id, const char* why) {
  std::printf("%s skip %s\n", id, why);
  std::fflush(stdout);
}

}  // namespace bench

#endif
