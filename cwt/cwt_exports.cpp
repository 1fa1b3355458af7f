// The continuous transform's export, WvkConWaveletTransformH: handles in, the transform, the output and wavelet table
// out.
#include <cmath>
#include <cstddef>
#include <cstring>

#include "cwt/cwt.h"
#include "host/frame.h"

using namespace wvk;

extern "C" WVK_EXPORT int32_t WvkConWaveletTransformH(Float64ArrayHandle x, int32_t type, UserWavelet* user,
                                                      Float64ArrayHandle scales, int32_t step, Float64Array2DHandle out,
                                                      FilterPair* table) {
  // A null table cluster holds no handles to return the table through: its resizes fail with code 1.
  // (These stand-ins outlive the body: the frame empties the outputs after it returns.)
  Float64ArrayHandle noFirst = nullptr, noSecond = nullptr;
  return host::RunExport([&](host::Call& call) {
    // The caller's wavelet is read only for type 3; a null cluster counts as no samples and no interval.
    double delta = std::nan("");
    Float64ArrayHandle samples = nullptr;
    if (type == kUserDefined && user != nullptr) {
      const auto* cluster = reinterpret_cast<const unsigned char*>(user);
      std::memcpy(&delta, cluster + offsetof(UserWavelet, delta), sizeof delta);
      std::memcpy(&samples, cluster + offsetof(UserWavelet, samples), sizeof samples);
    }
    const host::Input signal = call.In(x), a = call.In(scales), w = call.In(samples);
    host::Output& o = call.Out(out);
    host::Output& abscissae = call.Out(table != nullptr ? table->first : noFirst);
    host::Output& values = call.Out(table != nullptr ? table->second : noSecond);
    if (const int32_t code = call.Check(
            {{signal.empty(), kEmptyInput}, {type == kUserDefined && (w.size() < 2 || !(delta > 0)), kUserWavelet}}))
      return code;
    const int32_t n = signal.size();
    const int32_t rowStep = step < 1 || step > n ? 1 : step;
    const int32_t M = WaveletTableCount(type, w.size());
    if (const int32_t code = o.ResizeInPlace(TransformRows(n, rowStep), a.size())) return code;
    if (const int32_t code = abscissae.Resize(M)) return code;
    if (const int32_t code = values.Resize(M)) return code;
    return ContinuousWaveletTransform(signal.data(), n, {type, w.data(), w.size(), delta}, a.data(), a.size(), rowStep,
                                      o.data(), {abscissae.data(), values.data()});
  });
}
