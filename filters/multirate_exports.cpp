// The one-shot multirate exports: WvkDecimationFilterH and WvkInterpolationFilterH.
#include "filters/multirate.h"
#include "host/frame.h"

using namespace wvk;

namespace {

// Memory bounds (bytes). Decimation: the output of count values and the filter's working arrays, at
// most a few times the taps and a few blocks of the stretch. Interpolation: the output, the taps laid
// out per phase (K f <= length + f values) and a window of a chunk of the signal.
double DecimationBytes(int64_t count, int64_t length, int64_t edges) noexcept {
  if (!host::FitsOutput(count)) return 0;
  return 8.0 * (static_cast<double>(count) + 6.0 * static_cast<double>(length + edges) + 16384);
}
double InterpolationBytes(int64_t count, int64_t length, int64_t factor) noexcept {
  if (!host::FitsOutput(count)) return 0;
  return 8.0 * (static_cast<double>(count) + 2.0 * static_cast<double>(length) + static_cast<double>(factor) + 4096);
}

}  // namespace

extern "C" WVK_EXPORT int32_t WvkDecimationFilterH(Float64ArrayHandle X, Float64ArrayHandle H,
                                                   Float64ArrayHandle leading, Float64ArrayHandle trailing,
                                                   int32_t factor, int32_t phase, Float64ArrayHandle out) {
  return host::RunExport([&](host::Call& call) {
    const host::Input h = call.In(H), p = call.In(leading), q = call.In(trailing);
    host::Output& o = call.Out(out);
    // The signal and the output, the largest arrays, are used where the host keeps them: the filter
    // copies stretches of the signal into aligned scratch and stores its outputs with memcpy.
    const host::InputView x = call.View(X);
    if (const int32_t code = call.Check({{x.empty(), kEmptyInput},
                                         {factor < 2, kDecimationFactor},
                                         {h.empty(), kEmptyFilter},
                                         {phase < 0 || phase >= factor, kFactorPhase}}))
      return code;
    const int64_t count = DecimationCount(x.size(), p.size(), factor, phase);
    if (const int32_t code = call.Admit(DecimationBytes(count, h.size(), p.size() + q.size()))) return code;
    if (const int32_t code = o.ResizeInPlace(count)) return code;
    return DecimateFilter(x.samples(), h.filter(), {p.data(), p.size(), q.data(), q.size()}, factor, phase, o.sink());
  });
}

extern "C" WVK_EXPORT int32_t WvkInterpolationFilterH(Float64ArrayHandle X, Float64ArrayHandle H, int32_t factor,
                                                      int32_t phase, Float64ArrayHandle out) {
  return host::RunExport([&](host::Call& call) {
    const host::Input h = call.In(H);
    host::Output& o = call.Out(out);
    const host::InputView x = call.View(X);
    const int64_t count = InterpolationCount(x.size(), h.size(), factor, phase);
    if (const int32_t code = call.Check({{x.empty(), kEmptyInput},
                                         {factor < 2, kInterpolationFactor},
                                         {h.empty(), kEmptyFilter},
                                         {phase < 0 || phase >= factor, kFactorPhase},
                                         {count < 0, kEmptyInput}}))
      return code;
    if (const int32_t code = call.Admit(InterpolationBytes(count, h.size(), factor))) return code;
    if (const int32_t code = o.ResizeInPlace(count)) return code;
    return InterpolateFilter(x.samples(), h.filter(), factor, phase, o.sink());
  });
}
