// The streaming filter exports: WvkOnlineDecimationFilterH, WvkOnlinePolyPhaseFilterH and WvkPolyPhaseFilterH.
#include <algorithm>
#include <cstring>

#include "filters/multirate.h"
#include "filters/streaming.h"
#include "host/frame.h"

using namespace wvk;

namespace {

// Memory bounds (bytes). Stream decimation: the output in the host and staged, the next state, and the
// decimating filter's working arrays. Stream filter: the output in the host and staged (at least count
// values, or the block's own size), the history and block joined, and the taps.
double OnlineDecimationBytes(int64_t count, int64_t length, int64_t state, int64_t trailing) noexcept {
  if (!host::FitsOutput(count)) return 0;
  return 8.0 * (2.0 * static_cast<double>(count) + 7.0 * static_cast<double>(state) +
                6.0 * static_cast<double>(length + trailing) + 16384);
}
double OnlinePolyPhaseBytes(int64_t outSize, int64_t nz, int64_t length) noexcept {
  if (!host::FitsOutput(outSize)) return 0;
  return 8.0 *
         (2.0 * static_cast<double>(outSize) + static_cast<double>(nz) + 2.0 * static_cast<double>(length) + 4096);
}

}  // namespace

extern "C" WVK_EXPORT int32_t WvkOnlineDecimationFilterH(Float64ArrayHandle X, Float64ArrayHandle H,
                                                         Float64ArrayHandle stateIn, Float64ArrayHandle stateOut,
                                                         Float64ArrayHandle trailing, int32_t factor, int32_t phase,
                                                         Float64ArrayHandle out) {
  return host::RunExport([&](host::Call& call) -> int32_t {
    const host::Input x = call.In(X), h = call.In(H), s = call.In(stateIn), q = call.In(trailing);
    host::Output& o = call.Out(out);
    // The new state is written as soon as both outputs are sized and stays written even if the
    // filtering fails afterwards.
    host::Output& next = call.Out(stateOut, host::OnFailure::kKeep);
    if (const int32_t code = call.Check({{x.empty(), kEmptyInput},
                                         {factor < 2, kDecimationFactor},
                                         {h.empty(), kEmptyFilter},
                                         {phase < 0 || phase >= factor, kFactorPhase}}))
      return code;
    const int64_t count = DecimationCount(x.size(), s.size(), factor, phase);
    if (const int32_t code = call.Admit(OnlineDecimationBytes(count, h.size(), s.size(), q.size()))) return code;
    if (const int32_t code = o.Resize(count)) return code;
    Scratch<double> kept;
    if (!kept.Allocate(static_cast<std::size_t>(s.size()))) return kNoMemory;
    NextDecimationState(s.data(), s.size(), x.data(), x.size(), kept.data());
    if (const int32_t code = next.Assign(kept.data(), s.size())) return code;
    return DecimateFilter(x.data(), x.size(), h.filter(), {s.data(), s.size(), q.data(), q.size()}, factor, phase,
                          o.data(), o.size());
  });
}

// NOLINTNEXTLINE(readability-function-size): the C signature is the public header's.
extern "C" WVK_EXPORT int32_t WvkOnlinePolyPhaseFilterH(Float64ArrayHandle X, Float64ArrayHandle H, int32_t start,
                                                        int32_t D, int32_t count, Float64ArrayHandle out,
                                                        Float64ArrayHandle P, int32_t advance, int32_t useSaved,
                                                        Float64ArrayHandle Q) {
  return host::RunExport([&](host::Call& call) -> int32_t {
    const host::Input x = call.In(X), h = call.In(H);
    host::Output& o = call.Out(out);
    // History and saved outputs are changed in place and only written back when the call succeeds.
    host::UpdateArray& history = call.Update(P);
    host::UpdateArray& saved = call.Update(Q);
    if (const int32_t code = call.Check({{x.empty(), kEmptyInput}, {h.empty(), kEmptyFilter}})) return code;
    const int64_t first = std::max(start, 0);
    if (count <= 0) return kOk;

    // The stream limits are the caller's to keep; a call that breaks one is refused before anything is
    // resized or written: no read outside z = P, X, no write outside Out or Q.
    const int32_t nP = history.size(), nQ = saved.size();
    const int64_t nz = int64_t{nP} + x.size();
    const int64_t outSize = std::max<int64_t>(host::Size1D(out), count);
    if (!PolyPhaseIndicesInside(nz, h.size(), first, D, count) || !RangeInside(advance, nP, nz) ||
        !RangeInside(advance, nQ, outSize))
      return kEmptyInput;

    if (const int32_t code = call.Admit(OnlinePolyPhaseBytes(outSize, nz, h.size()))) return code;
    if (const int32_t code = o.ResizeAtLeast(count)) return code;
    return OnlinePolyPhaseFilter(x.data(), x.size(), h.filter(), {first, D, count, advance, useSaved != 0},
                                 {history.data(), nP, saved.data(), nQ}, o.data(), o.size());
  });
}

extern "C" WVK_EXPORT int32_t WvkPolyPhaseFilterH(Float64ArrayHandle X, Float64ArrayHandle H, int32_t start, int32_t D,
                                                  int32_t count, Float64ArrayHandle out) {
  return WvkOnlinePolyPhaseFilterH(X, H, start, D, count, out, nullptr, 0, 0, nullptr);
}
