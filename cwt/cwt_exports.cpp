// The continuous wavelet transform export: WvkConWaveletTransformH.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "cwt/cwt.h"
#include "host/frame.h"

using namespace wvk;

namespace {

// Memory bound (bytes): the output of rows x S values (in the host, staged when not aligned), the two
// table arrays and the wavelet's own; then per group of scales the resampled taps (at most n + (rows -
// 1) d + 1 <= 2n + 1 of them, three arrays), the rows of eight scales, the signal laid out per phase
// with its guards, and the FFT's six arrays of a power of two below 2 (n + taps).
double TransformBytes(int64_t n, int64_t rows, int64_t S, int64_t d, int64_t M) noexcept {
  if (!host::FitsOutput(rows, S)) return 0;
  const double taps = 2.0 * static_cast<double>(n) + 2, fft = 6.0 * (2.0 * (static_cast<double>(n) + taps) + 72);
  const double phases = static_cast<double>(n) + static_cast<double>(std::min<int64_t>(d, 64)) * 2 * 64;
  return 8.0 * (2.0 * static_cast<double>(rows) * static_cast<double>(S) + 5.0 * static_cast<double>(M) + 3.0 * taps +
                8.0 * (2.0 * static_cast<double>(rows) + 2) + phases + fft + 2.0 * static_cast<double>(n));
}

}  // namespace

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
    host::Output2D& o = call.Out(out);
    host::Output& abscissae = call.Out(table != nullptr ? table->first : noFirst);
    host::Output& values = call.Out(table != nullptr ? table->second : noSecond);
    if (const int32_t code = call.Check(
            {{signal.empty(), kEmptyInput}, {type == kUserDefined && (w.size() < 2 || !(delta > 0)), kUserWavelet}}))
      return code;
    const int32_t n = signal.size();
    const int32_t rowStep = step < 1 || step > n ? 1 : step;
    const int32_t M = WaveletTableCount(type, w.size());
    if (const int32_t code = call.Admit(TransformBytes(n, TransformRows(n, rowStep), a.size(), rowStep, M)))
      return code;
    if (const int32_t code = o.ResizeInPlace(TransformRows(n, rowStep), a.size())) return code;
    if (const int32_t code = abscissae.Resize(M)) return code;
    if (const int32_t code = values.Resize(M)) return code;
    return ContinuousWaveletTransform(signal.data(), n, {type, w.data(), w.size(), delta}, a.data(), a.size(), rowStep,
                                      o.data(), {abscissae.data(), values.data()});
  });
}
