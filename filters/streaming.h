// Stream pieces of the online filters: the kept samples of the online decimation and the polyphase
// filter, whose taps are spaced D samples apart, with the moves of its history and saved outputs.
//
// All routines work on plain float64 arrays and allocate nothing. The polyphase stream z is one
// contiguous array (history followed by block); its length is an int64 because a history and a block
// of int32 counts together may exceed int32. Index limits are computed in 64 bits, so any start,
// spacing, count and advance can be tested without overflow.
#ifndef WVK_FILTERS_STREAMING_H
#define WVK_FILTERS_STREAMING_H

#include <cstdint>

#include "filters/filterbank.h"

namespace wvk {

// The samples to keep after a block: the last nS samples of stateIn followed by x.
// nX >= nS: out = x[nX-nS .. nX-1]; otherwise out = stateIn[nX .. nS-1] followed by x[0 .. nX-1].
// out has nS elements and must not overlap the inputs. nS <= 0 writes nothing.
void NextDecimationState(const double* stateIn, int32_t nS, const double* x, int32_t nX, double* out) noexcept;

// True when every index start + i - j*D (0 <= i < count, 0 <= j < length) lies in 0 .. nz-1. An empty set
// of indices (count < 1 or length < 1) is inside.
bool PolyPhaseIndicesInside(int64_t nz, int32_t length, int64_t start, int32_t D, int32_t count) noexcept;

// True when every index first + t (0 <= t < n) lies in 0 .. limit-1 (n < 1: true).
bool RangeInside(int64_t first, int32_t n, int64_t limit) noexcept;

// out[i] = sum over j = 0 .. length-1 of h[j] * z[start + i - j*D], accumulated from 0 in increasing j, for
// i = 0 .. count-1. Outputs are independent, so several are formed side by side, each in that order.
// Code 1 with nothing written when count < 0, length < 1 or an index falls outside z (nz samples).
int32_t PolyPhaseFilter(const double* z, int64_t nz, const double* h, int32_t length, int64_t start, int32_t D,
                        int32_t count, double* out) noexcept;

// The polyphase history after a call: P[t] = z[advance + t] for t = 0 .. nP-1, in increasing t, with z
// the history P followed by x (nX samples) as it was before. P is updated in place, which is safe going
// forward because advance >= 0. Code 1 with P unchanged unless 0 <= advance and advance + nP <= nP + nX.
int32_t MoveHistory(double* P, int32_t nP, const double* x, int32_t nX, int64_t advance) noexcept;

// What one call of the online polyphase filter asks for: count outputs from stream index start, taps
// spaced D samples apart; afterwards the stream advances by advance samples, and useSaved takes the
// first outputs from the saved outputs of the last call.
struct PolyPhaseRequest {
  int64_t start = 0;
  int32_t D = 1;
  int32_t count = 0;
  int32_t advance = 0;
  bool useSaved = false;
};

// The state an online polyphase filter carries from call to call, changed in place: the history (the
// last historyCount stream samples) and savedCount saved outputs.
struct PolyPhaseState {
  double* history = nullptr;
  int32_t historyCount = 0;
  double* saved = nullptr;
  int32_t savedCount = 0;
};

// One call of the online polyphase filter on the stream z = history, x (nX samples): out[0 .. count-1]
// (out holds outCount >= count values) takes min(savedCount, count) saved outputs when useSaved, and
// PolyPhaseFilter of z for the rest; then the history moves by advance (MoveHistory) and the saved
// outputs become out[advance .. advance + savedCount - 1]. Codes: 1 with nothing written when an index
// falls outside z, a history move outside z or a saved range outside out; -20001 without scratch
// (history and saved outputs unchanged). Allocates the joined stream when there is a history.
int32_t OnlinePolyPhaseFilter(const double* x, int32_t nX, Filter h, const PolyPhaseRequest& request,
                              PolyPhaseState state, double* out, int64_t outCount) noexcept;

}  // namespace wvk

#endif
