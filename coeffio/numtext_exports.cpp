// The numeric-text export: StringConvertH.
#include "coeffio/numtext.h"
#include "host/frame.h"

using namespace wvk;

// The output is written only on success; on a failure it is left as it was.
extern "C" WVK_EXPORT int32_t StringConvertH(TextHandle in, int32_t mode, TextHandle out) {
  return host::RunExport([&](host::Call& call) {
    const host::TextInput text = call.In(in);
    host::TextOutput& o = call.Out(out, host::OnFailure::kKeep);
    // The work buffer also keeps the result apart from the input block, which the resize may move when
    // the input and the output are the same handle.
    Scratch<uint8_t> work;
    // Memory bound (bytes): the work buffer and the output, each at most the input's size.
    if (const int32_t code = call.Admit(2.0 * text.size)) return code;
    if (!work.Allocate(static_cast<std::size_t>(text.size))) return static_cast<int32_t>(kNoMemory);
    const int32_t length = NormaliseNumericText(text.bytes, text.size, mode, work.data());
    return o.Assign(work.data(), length);
  });
}
