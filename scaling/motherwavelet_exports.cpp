// The scaling-function export: WvkMotherWavScalingH.
#include <algorithm>

#include "host/frame.h"
#include "scaling/motherwavelet.h"

using namespace wvk;

namespace {

// Memory bound: phi and psi of count values each, in the host and staged, and the pass array of
// count / 2 values.
double MotherScalingBytes(int64_t count) noexcept {
  return host::FitsOutput(count) ? 8.0 * (4.5 * static_cast<double>(count) + 64) : 0;
}

}  // namespace

extern "C" WVK_EXPORT int32_t WvkMotherWavScalingH(FilterPair* filters, int32_t level, Float64ArrayHandle phi,
                                                   Float64ArrayHandle psi, double* step) {
  double stepValue = 0.0;
  const int32_t result = host::RunExport([&](host::Call& call) -> int32_t {
    const host::InputPair pair = call.Pair(filters);
    const host::Input &h = pair.first, &g = pair.second;
    host::Output& phiOut = call.Out(phi);
    host::Output& psiOut = call.Out(psi);
    const int32_t n = std::max(h.size(), g.size());
    // A level whose sample counts would not fit in int32 is refused like a level below 1.
    if (const int32_t code = call.Check(
            {{g.empty() || h.empty(), kEmptyFilter}, {level < 1 || level > MaxMotherLevel(n), kMotherLevels}}))
      return code;
    const int64_t count = MotherSampleCount(pair.view(), level);
    if (const int32_t code = call.Admit(MotherScalingBytes(count))) return code;
    if (const int32_t code = phiOut.Resize(count)) return code;
    if (const int32_t code = psiOut.Resize(count)) return code;
    return MotherWaveletScaling(pair.view(), level, phiOut.data(), psiOut.data(), &stepValue);
  });
  if (step != nullptr) *step = result == kOk ? stepValue : 0.0;
  return result;
}
