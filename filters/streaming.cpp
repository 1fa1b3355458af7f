// The kept samples of the online decimation and the polyphase filter with its history moves (streaming.h).
#include "filters/streaming.h"

#include <algorithm>

#include "core/codes.h"
#include "core/scratch.h"
#include "kernels/kernels.h"

namespace wvk {
namespace {

// Outputs formed side by side by the polyphase filter beyond kStackTaps taps.
constexpr int kLanes = 8;
constexpr int32_t kStackTaps = 512;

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

bool PolyPhaseIndicesInside(int64_t nz, int32_t length, int64_t start, int32_t D, int32_t count) noexcept {
  if (count < 1 || length < 1) return true;
  // Over j = 0 .. length-1 the term -j*D runs between 0 and -(length-1)*D (|(length-1)*D| < 2^62), over i between 0
  // and count-1, so the extremes are reached at the corners.
  // cppcheck-suppress cppcheckError ; cppcheck's own analysis gives up on this line (a cycle in it)
  const int64_t last = -(int64_t{length - 1} * D);
  const int64_t lo = start + std::min<int64_t>(0, last);
  const int64_t hi = start + (count - 1) + std::max<int64_t>(0, last);
  return lo >= 0 && hi < nz;
}

bool RangeInside(int64_t first, int32_t n, int64_t limit) noexcept {
  if (n < 1) return true;
  return first >= 0 && first + n <= limit;
}

int32_t PolyPhaseFilter(const double* z, int64_t nz, const double* h, int32_t length, int64_t start, int32_t D,
                        int32_t count, double* out) noexcept {
  if (count < 0 || length < 1 || !PolyPhaseIndicesInside(nz, length, start, D, count)) return kEmptyInput;
  // Filters of up to kStackTaps taps run on the kernels module, their tap offsets -j*D on the stack.
  if (length <= kStackTaps) {
    int64_t offsets[kStackTaps];
    for (int32_t j = 0; j < length; ++j) offsets[j] = -(int64_t{j} * D);
    kernels::FilterOffsets(out, count, h, offsets, length, z + start);
    return kOk;
  }
  // kLanes neighbouring outputs are formed together in registers: for each tap j in increasing order,
  // acc[r] += h[j] * z[start + i + r - j*D]. Every output thus adds its products in increasing j onto
  // a running value that starts at 0, exactly as one at a time would.
  int64_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    double acc[kLanes] = {};
    const double* zi = z + (start + i);
    for (int32_t j = 0; j < length; ++j) {
      const double* zr = zi - int64_t{j} * D;
      const double tap = h[j];
#pragma GCC unroll 8
      for (int r = 0; r < kLanes; ++r) acc[r] += tap * zr[r];
    }
    std::copy(acc, acc + kLanes, out + i);
  }
  for (; i < count; ++i) {
    double sum = 0.0;
    for (int32_t j = 0; j < length; ++j) sum += h[j] * z[start + i - int64_t{j} * D];
    out[i] = sum;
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

int32_t OnlinePolyPhaseFilter(const double* x, int32_t nX, Filter h, const PolyPhaseRequest& request,
                              PolyPhaseState state, double* out, int64_t outCount) noexcept {
  const int32_t nP = state.historyCount, nQ = state.savedCount, count = request.count;
  if (count <= 0) return kOk;
  const int64_t nz = int64_t{nP} + nX;
  if (!PolyPhaseIndicesInside(nz, h.length, request.start, request.D, count) || !RangeInside(request.advance, nP, nz) ||
      !RangeInside(request.advance, nQ, outCount) || outCount < count)
    return kEmptyInput;

  const double* z = x;
  Scratch<double> joined;
  if (nP > 0) {
    if (!joined.Allocate(static_cast<std::size_t>(nz))) return kNoMemory;
    std::copy(state.history, state.history + nP, joined.data());
    std::copy(x, x + nX, joined.data() + nP);
    z = joined.data();
  }
  const int32_t nSaved = request.useSaved ? std::min(nQ, count) : 0;
  std::copy(state.saved, state.saved + nSaved, out);
  if (const int32_t code =
          PolyPhaseFilter(z, nz, h.taps, h.length, request.start + nSaved, request.D, count - nSaved, out + nSaved))
    return code;
  if (const int32_t code = MoveHistory(state.history, nP, x, nX, request.advance)) return code;
  for (int32_t t = 0; t < nQ; ++t) state.saved[t] = out[request.advance + t];
  return kOk;
}

}  // namespace wvk
