// The coefficient-file export: WvkReadCoeffWFBDH.
#include "coeffio/coefffile.h"
#include "host/frame.h"

using namespace wvk;

namespace {

// Writes one group into its output at once, so that a later failed resize leaves it written. An output
// without a handle (a null pair or a null handle in it) has nowhere to go and is skipped.
int32_t WriteGroup(host::Call& call, FilterPair* pair, bool second, const ParsedFilter& group) noexcept {
  if (pair == nullptr) return kOk;
  Float64ArrayHandle& handle = second ? pair->second : pair->first;
  if (handle == nullptr) return kOk;
  return call.Out(handle, host::OnFailure::kKeep).Assign(group.values.data(), group.count);
}

}  // namespace

// Memory bound: none is known before the file is read; the groups grow with what is read, a step at a
// time, each step an allocation that can fail on its own.
extern "C" WVK_EXPORT int32_t WvkReadCoeffWFBDH(const char* path, FilterPair* analysis, FilterPair* synthesis) {
  return host::RunExport([&](host::Call& call) {
    ParsedFilterPair first, second;
    if (const int32_t code = ReadCoefficientFile(path, first, second)) return code;
    if (const int32_t code = WriteGroup(call, analysis, false, first.lowpass)) return code;
    if (const int32_t code = WriteGroup(call, analysis, true, first.highpass)) return code;
    if (const int32_t code = WriteGroup(call, synthesis, false, second.lowpass)) return code;
    return WriteGroup(call, synthesis, true, second.highpass);
  });
}
