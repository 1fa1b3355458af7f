#include "filters/streaming.h"

#include <algorithm>

#include "host/codes.h"

namespace wvk {
namespace {

// Outputs are formed in blocks small enough for a block and the samples one tap meets to stay in L1.
constexpr int64_t kBlock = 256;

}  // namespace

void NextDecimationState(const double* stateIn, int32_t nS, const double* x, int32_t nX, double* out) noexcept {
  if (nS <= 0) return;
  if (nX >= nS) {
    std::copy(x + (nX - nS), x + nX, out);
    return;
  }
  // ... s[nX] .. s[nS-1] | x[0] .. x[nX-1]: the oldest nX kept samples drop out.
  std::copy(stateIn + nX, stateIn + nS, out);
  std::copy(x, x + std::max(nX, 0), out + (nS - nX));
}

bool PolyPhaseIndicesInside(int64_t nz, int32_t M, int64_t start, int32_t D, int32_t count) noexcept {
  if (count < 1 || M < 1) return true;
  // Over j = 0 .. M-1 the term -j*D runs between 0 and -(M-1)*D (|(M-1)*D| < 2^62), over i between 0
  // and count-1, so the extremes are reached at the corners.
  const int64_t last = -(int64_t{M - 1} * D);
  const int64_t lo = start + std::min<int64_t>(0, last);
  const int64_t hi = start + (count - 1) + std::max<int64_t>(0, last);
  return lo >= 0 && hi < nz;
}

bool RangeInside(int64_t first, int32_t n, int64_t limit) noexcept {
  if (n < 1) return true;
  return first >= 0 && first + n <= limit;
}

int32_t PolyPhaseFilter(const double* z, int64_t nz, const double* h, int32_t M, int64_t start, int32_t D,
                        int32_t count, double* out) noexcept {
  if (count < 0 || M < 1 || !PolyPhaseIndicesInside(nz, M, start, D, count)) return kEmptyInput;
  // out[i] += h[j] * z[start + i - j*D] with j outermost inside a block: every output still adds its
  // products in increasing j onto a running value that starts at 0, and the inner loop runs over
  // contiguous samples.
  for (int64_t i0 = 0; i0 < count; i0 += kBlock) {
    const int64_t n = std::min<int64_t>(kBlock, count - i0);
    double* o = out + i0;
    std::fill(o, o + n, 0.0);
    for (int32_t j = 0; j < M; ++j) {
      const double* zr = z + (start + i0 - int64_t{j} * D);
      const double c = h[j];
      for (int64_t i = 0; i < n; ++i) o[i] += c * zr[i];
    }
  }
  return kOk;
}

int32_t MoveHistory(double* P, int32_t nP, const double* x, int32_t nX, int64_t advance) noexcept {
  if (nP <= 0) return kOk;
  if (nX < 0 || !RangeInside(advance, nP, int64_t{nP} + nX)) return kEmptyInput;
  // Going forward, P[advance + t] (advance + t >= t) is read before P[advance + t] is written.
  for (int64_t t = 0; t < nP; ++t) {
    const int64_t k = advance + t;
    P[t] = k < nP ? P[k] : x[k - nP];
  }
  return kOk;
}

}  // namespace wvk
