// The denoising export: WvkDeNoise1DH.
#include <algorithm>

#include "denoise/denoise.h"
#include "host/frame.h"

using namespace wvk;

namespace {

// Memory bound (bytes): the output of n values, and the coefficients and two work arrays, each at most
// the signal and every level's extension by the longest filter (levels <= 31 beyond the signal's own).
double DenoiseBytes(int64_t n, int64_t longest) noexcept {
  const double coefficients = static_cast<double>(n) + 2.0 * 33 * static_cast<double>(longest + 2);
  return 8.0 * (static_cast<double>(n) + 4.0 * coefficients) + 4.0 * 65536;
}

}  // namespace

// NOLINTNEXTLINE(readability-function-size): the C signature is the public header's.
extern "C" WVK_EXPORT int32_t WvkDeNoise1DH(Float64ArrayHandle x, int32_t levels, int32_t rule, int32_t soft,
                                            int32_t scaling, int32_t mode, FilterPair* analysis, FilterPair* synthesis,
                                            uint32_t phase, uint32_t approximation, Float64ArrayHandle out) {
  return host::RunExport([&](host::Call& call) {
    // The output is emptied on every failure, the argument checks included.
    host::Output& o = call.Out(out);
    const host::PairHandles a = host::HandlesOf(analysis), s = host::HandlesOf(synthesis);
    bool emptyFilter = false;
    for (const Float64ArrayHandle h : {a.first, a.second, s.first, s.second})
      emptyFilter = emptyFilter || host::Size1D(h) < 1;
    if (const int32_t code = call.Check({{host::Size1D(x) < 1, kEmptyInput},
                                         {emptyFilter, kEmptyFilter},
                                         {levels < 0, kNegativeLevels},
                                         {phase > 1, kPhase}}))
      return code;
    // The filters are copied before the output is resized, so that any of them may also be the
    // output's handle; the signal is read where the host keeps it (copied here only when it is the
    // output's handle too).
    const host::InputView signal = call.View(x);
    const host::InputPair bankA = call.Pair(analysis), bankS = call.Pair(synthesis);
    const int32_t longest =
        std::max({bankA.first.size(), bankA.second.size(), bankS.first.size(), bankS.second.size()});
    if (const int32_t code = call.Admit(DenoiseBytes(signal.size(), longest))) return code;
    if (const int32_t code = o.ResizeInPlace(signal.size())) return code;
    const FilterBankView bank{bankA.view(), bankS.view()};
    // Only the low 16 bits of the approximation treatment count.
    const DenoiseSettings settings{levels,
                                   {rule, soft, scaling},
                                   mode,
                                   static_cast<int32_t>(phase),
                                   static_cast<int32_t>(approximation & 0xFFFFu)};
    return DenoiseSignal(signal.samples(), bank, settings, o.sink());
  });
}
