#include "filters/multirate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/codes.h"
#include "host/scratch.h"

namespace wvk {
namespace {

int32_t Mod(int32_t a, int32_t m) noexcept {
  const int32_t r = a % m;
  return r < 0 ? r + m : r;
}

// Outputs are produced in blocks small enough for the block and the filter to stay in L1.
constexpr int64_t kBlock = 512;

}  // namespace

int32_t ExtensionLength(int32_t lengthA, int32_t lengthB) noexcept {
  if (lengthA == lengthB) return lengthA - 1;
  const int32_t m = std::max(lengthA, lengthB);
  return m % 2 ? m : m - 1;
}

int64_t DecimationCount(int32_t n, int32_t nLeading, int32_t factor, int32_t phase) noexcept {
  const double q = (static_cast<double>(n) + nLeading - phase) / factor;
  return static_cast<int64_t>(std::ceil(q));
}

int64_t InterpolationCount(int32_t n, int32_t M, int32_t factor, int32_t phase) noexcept {
  return int64_t{n} * factor - M + phase + 1;
}

int32_t DecimateFilter(const double* x, int32_t nx, const double* h, int32_t M, const double* p, int32_t np,
                       const double* q, int32_t nq, int32_t factor, int32_t phase, double* out, int32_t C) noexcept {
  if (nx < 1 || np < 0 || nq < 0 || M < 1) return kEmptyInput;
  const int32_t ph = Mod(phase, factor);
  const int64_t Lz = int64_t{np} + nx + nq;

  // The phases of z laid out one after another: phase r holds z[r], z[r + factor], ... so that the
  // samples one tap meets at consecutive outputs are contiguous. hr is h in reading order.
  Scratch<double> z, hr;
  if (!z.Allocate(static_cast<std::size_t>(Lz)) || !hr.Allocate(static_cast<std::size_t>(M))) return kNoMemory;
  const int64_t perPhase = (Lz + factor - 1) / factor;
  int64_t at = 0;
  for (int64_t r = 0; r < factor && r < Lz; ++r)
    for (int64_t k = r; k < Lz; k += factor)
      z[static_cast<std::size_t>(at++)] = k < np ? p[k] : k < int64_t{np} + nx ? x[k - np] : q[k - np - nx];
  for (int32_t j = 0; j < M; ++j) hr[static_cast<std::size_t>(j)] = h[M - 1 - j];

  std::fill(out, out + std::max(C, 0), 0.0);
  const int64_t span = Lz - M - ph;
  const int64_t V = span >= 0 ? span / factor + 1 : 0;
  const int64_t count = std::min<int64_t>(V, C);

  // Start of phase r in z: phases 0 .. rem-1 hold perPhase samples, the others one fewer.
  const int64_t rem = Lz % factor == 0 ? factor : Lz % factor;
  auto phaseStart = [&](int64_t r) { return r <= rem ? r * perPhase : rem * perPhase + (r - rem) * (perPhase - 1); };

  // out[i] += hr[j] * z[ph + i*factor + j], j outermost within a block so that each output still sums
  // its products in increasing j, and the inner loop runs over contiguous samples of one phase.
  for (int64_t i0 = 0; i0 < count; i0 += kBlock) {
    const int64_t i1 = std::min(count, i0 + kBlock);
    double* o = out + i0;
    const int64_t n = i1 - i0;
    for (int32_t j = 0; j < M; ++j) {
      const int64_t t = ph + j;
      const double* zr = z.data() + phaseStart(t % factor) + t / factor + i0;
      const double c = hr[static_cast<std::size_t>(j)];
      for (int64_t i = 0; i < n; ++i) o[i] += c * zr[i];
    }
  }
  return kOk;
}

int32_t InterpolateFilter(const double* x, int32_t nx, const double* h, int32_t M, int32_t factor, int32_t phase,
                          double* out, int32_t C) noexcept {
  if (nx < 1 || M < 1) return kEmptyInput;
  const int32_t ph = Mod(phase, factor);
  if (int64_t{C} != int64_t{nx} * factor + ph - M + 1) return kUpsampleEmpty;
  const int64_t s = (factor - ph) % factor;
  std::fill(out, out + C, 0.0);
  // out[i] = sum over j of x[j] * h[t - j*factor], t = M - 1 + i - s, for the j that put the tap index
  // in 0 .. M-1, in increasing j: from the tap t - jlo*factor down in steps of factor.
  for (int64_t i = 0; i < C; ++i) {
    const int64_t t = M - 1 + i - s;
    if (t < 0) continue;
    // j >= ceil((t - (M-1)) / factor), j <= floor(t / factor), 0 <= j < nx.
    const int64_t lowNum = t - (M - 1);
    int64_t jlo = lowNum <= 0 ? 0 : (lowNum + factor - 1) / factor;
    int64_t jhi = std::min<int64_t>(t / factor, nx - 1);
    double sum = 0.0;
    for (int64_t j = jlo; j <= jhi; ++j) sum += x[j] * h[t - j * factor];
    out[i] = sum;
  }
  return kOk;
}

}  // namespace wvk
