#include "filters/multirate.h"
#include "host/frame.h"

using namespace wvk;

extern "C" WVK_EXPORT int32_t WvkDecimationFilterH(Float64ArrayHandle X, Float64ArrayHandle H,
                                                   Float64ArrayHandle leading, Float64ArrayHandle trailing,
                                                   int32_t factor, int32_t phase, Float64ArrayHandle out) {
  return host::RunExport([&](host::Call& call) {
    const host::Input h = call.In(H), p = call.In(leading), q = call.In(trailing);
    host::Output& o = call.Out(out);
    // The signal, the largest input, is read in place: the filter copies it stretch by stretch anyway.
    const host::InputView x = call.View(X);
    if (const int32_t code = call.Check({{x.empty(), kEmptyInput},
                                         {factor < 2, kDecimationFactor},
                                         {h.empty(), kEmptyFilter},
                                         {phase < 0 || phase >= factor, kFactorPhase}}))
      return code;
    const int64_t count = DecimationCount(x.size(), p.size(), factor, phase);
    if (const int32_t code = o.Resize(count)) return code;
    return DecimateFilter(x.samples(), h.data(), h.size(), p.data(), p.size(), q.data(), q.size(), factor, phase,
                          o.data(), o.size());
  });
}

extern "C" WVK_EXPORT int32_t WvkInterpolationFilterH(Float64ArrayHandle X, Float64ArrayHandle H, int32_t factor,
                                                      int32_t phase, Float64ArrayHandle out) {
  return host::RunExport([&](host::Call& call) {
    const host::Input x = call.In(X), h = call.In(H);
    host::Output& o = call.Out(out);
    const int64_t count = InterpolationCount(x.size(), h.size(), factor, phase);
    if (const int32_t code = call.Check({{x.empty(), kEmptyInput},
                                         {factor < 2, kInterpolationFactor},
                                         {h.empty(), kEmptyFilter},
                                         {phase < 0 || phase >= factor, kFactorPhase},
                                         {count < 0, kEmptyInput}}))
      return code;
    if (const int32_t code = o.Resize(count)) return code;
    return InterpolateFilter(x.data(), x.size(), h.data(), h.size(), factor, phase, o.data(), o.size());
  });
}
