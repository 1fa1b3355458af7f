// Shared pieces of the denoising tests: filter banks, the classic test signals, seeded Gaussian noise,
// and DenoiseSignal on vectors.
#ifndef WVK_TESTS_DENOISE_DENOISE_TESTING_H
#define WVK_TESTS_DENOISE_DENOISE_TESTING_H

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "denoise/denoise.h"
#include "filters/wavelet_tables.h"

namespace denoisetest {

using V = std::vector<double>;

inline int32_t Size(const V& v) { return static_cast<int32_t>(v.size()); }

// An unknown name does not fail here: the caller gets a bank with empty filters. That bank is
// static because it is returned by reference.
inline const wvk_test::WaveletBank& Bank(const std::string& name) {
  for (const wvk_test::WaveletBank& w : wvk_test::PywtBanks())
    if (name == w.name) return w;
  static const wvk_test::WaveletBank none{};
  return none;
}

// LeGall 5/3: filters of different lengths.
inline wvk_test::WaveletBank LeGall() {
  // The low-pass taps sum to 1 in analysis and 2 in synthesis, not sqrt(2) in each as in an
  // orthogonal bank; the product is 2 either way.
  return {"legall 5/3",
          {-1 / 8.0, 2 / 8.0, 6 / 8.0, 2 / 8.0, -1 / 8.0},
          {-0.5, 1, -0.5},
          {0.5, 1, 0.5},
          {-1 / 8.0, -2 / 8.0, 6 / 8.0, -2 / 8.0, -1 / 8.0}};
}

// The view points into the vectors of w, so w must outlive it.
inline wvk::FilterBankView View(const wvk_test::WaveletBank& w) {
  return {{{w.fA.data(), Size(w.fA)}, {w.fB.data(), Size(w.fB)}},
          {{w.gA.data(), Size(w.gA)}, {w.gB.data(), Size(w.gB)}}};
}

// A fresh workspace for one call of a step, as in Step(..., NewWorkspace{}): it lives to the end of
// the call's full expression, so each call allocates its own scratch.
struct NewWorkspace {
  wvk::DenoiseWorkspace work;
  operator wvk::DenoiseWorkspace&() noexcept { return work; }  // NOLINT(google-explicit-constructor)
};

struct Result {
  int32_t code = 0;
  V out;
};

struct Settings {
  int32_t levels = 0, rule = 2, soft = 1, scaling = 1, mode = 1, phase = 1, approximation = 0;
};

inline Result Denoise(const V& x, const wvk_test::WaveletBank& w, const Settings& s) {
  Result r;
  r.out.assign(x.size(), -77.0);
  r.code = wvk::DenoiseSignal(wvk::UnalignedSamples::Of(x.data(), Size(x)), View(w),
                              {s.levels, {s.rule, s.soft, s.scaling}, s.mode, s.phase, s.approximation},
                              wvk::UnalignedSink::Of(r.out.data(), Size(r.out)));
  return r;
}

// The classic test signals on t = (i + 0.5) / n, scaled to a standard deviation of 7.
enum class Classic { kDoppler, kBlocks, kBumps, kHeaviSine };

inline V ClassicSignal(Classic which, int32_t n) {
  static const double pos[] = {.1, .13, .15, .23, .25, .40, .44, .65, .76, .78, .81};
  static const double blockHeight[] = {4, -5, 3, -4, 5, -4.2, 2.1, 4.3, -3.1, 2.1, -4.2};
  static const double bumpHeight[] = {4, 5, 3, 4, 5, 4.2, 2.1, 4.3, 3.1, 5.1, 4.2};
  static const double bumpWidth[] = {.005, .005, .006, .01, .01, .03, .01, .01, .005, .008, .005};
  const double pi = std::acos(-1.0);
  V x(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const double t = (i + 0.5) / n;
    double v = 0.0;
    switch (which) {
      case Classic::kDoppler:
        v = std::sqrt(t * (1 - t)) * std::sin(2 * pi * 1.05 / (t + 0.05));
        break;
      case Classic::kBlocks:
        // A step adds its height for good once t passes it: at t = 0.2 three are passed, 4 - 5 + 3
        // = 2.
        for (int j = 0; j < 11; ++j) v += blockHeight[j] * (t > pos[j] ? 1.0 : 0.0);
        break;
      case Classic::kBumps:
        // Each bump peaks at its full height and is down to 2^-4 = 1/16 of it one width away.
        for (int j = 0; j < 11; ++j) v += bumpHeight[j] * std::pow(1 + std::fabs((t - pos[j]) / bumpWidth[j]), -4);
        break;
      case Classic::kHeaviSine:
        // The two steps cancel outside 0.3 < t < 0.72 and lower the sine by 2 inside.
        v = 4 * std::sin(4 * pi * t) - (t > 0.3 ? 1.0 : -1.0) - (0.72 > t ? 1.0 : -1.0);
        break;
    }
    x[static_cast<std::size_t>(i)] = v;
  }
  double mean = 0, energy = 0;
  for (const double v : x) mean += v;
  mean /= n;
  for (const double v : x) energy += (v - mean) * (v - mean);
  // The mean is only measured, not removed, so the signal keeps its offset, scaled like the rest.
  const double scale = 7.0 / std::sqrt(energy / n);
  for (double& v : x) v *= scale;
  return x;
}

// Gaussian noise of standard deviation sigma by Box-Muller from a seeded 64-bit generator, the same
// on every platform.
inline V Noise(int32_t n, double sigma, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const double pi = std::acos(-1.0);
  V z(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < z.size(); i += 2) {
    // The shift keeps 53 bits, which a double holds exactly. Adding 1 puts u1 in (0, 1], so the
    // logarithm stays finite; u2 lies in [0, 1).
    const double u1 = (static_cast<double>(rng() >> 11) + 1.0) * 0x1p-53;
    const double u2 = static_cast<double>(rng() >> 11) * 0x1p-53;
    const double r = std::sqrt(-2 * std::log(u1));
    z[i] = sigma * r * std::cos(2 * pi * u2);
    // For an odd n the last sine value is dropped.
    if (i + 1 < z.size()) z[i + 1] = sigma * r * std::sin(2 * pi * u2);
  }
  return z;
}

}  // namespace denoisetest

#endif
