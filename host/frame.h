// The export frame: every export runs its body inside RunExport, which hands it a Call.
//
// A Call turns host handles into aligned plain arrays (inputs are copied, because the data of a
// one-dimensional host block is only 4-byte aligned), runs the ordered argument checks, resizes the
// outputs through the host routine, copies results back into the host blocks on success, empties the
// outputs on failure where the export asked for it, and maps the code once with ToHostErrorCode.
//
// The order rules are the frame's own: a failed input copy is the call's result (no output is resized
// after it, and RunExport reports it whatever the body returned), and a View taken before an output is
// registered refuses the call (the view could not know that the later output shares its block).
#ifndef WVK_HOST_FRAME_H
#define WVK_HOST_FRAME_H

#include <array>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <variant>

#include "core/codes.h"
#include "core/memory.h"
#include "core/samples.h"
#include "core/scratch.h"
#include "filters/filterbank.h"
#include "host/handles.h"
#include "wvk/wvk.h"

namespace wvk::host {

// A host float64 array copied into aligned scratch memory, or for View() of a 2-D array used where the
// host keeps it. 1-D arrays have rows() == 1.
class Input {
 public:
  int32_t size() const noexcept { return size_; }
  int32_t rows() const noexcept { return rows_; }
  int32_t cols() const noexcept { return cols_; }
  bool empty() const noexcept { return size_ == 0; }
  const double* data() const noexcept { return data_ != nullptr ? data_ : copy_.data(); }
  std::span<const double> values() const noexcept { return {data(), static_cast<std::size_t>(size_)}; }
  Filter filter() const noexcept { return {data(), size_}; }

 private:
  friend class Call;
  Scratch<double> copy_;
  const double* data_ = nullptr;
  int32_t size_ = 0;
  int32_t rows_ = 0;
  int32_t cols_ = 0;
};

// The two filters of a host filter pair, copied.
struct InputPair {
  Input first;
  Input second;
  FilterPairView view() const noexcept { return {first.filter(), second.filter()}; }
};

// The handles of a host filter pair; a null pair is two empty filters.
struct PairHandles {
  Float64ArrayHandle first = nullptr;
  Float64ArrayHandle second = nullptr;
};
inline PairHandles HandlesOf(const FilterPair* pair) noexcept {
  return pair != nullptr ? PairHandles{pair->first, pair->second} : PairHandles{};
}

// A one-dimensional input read where the host keeps it, without a copy (UnalignedSamples). Taken after
// the call's outputs: an input whose handle is also an output's is copied instead, since resizing the
// output moves or overwrites the block.
class InputView {
 public:
  int32_t size() const noexcept { return samples_.count; }
  bool empty() const noexcept { return samples_.count == 0; }
  UnalignedSamples samples() const noexcept { return samples_; }

 private:
  friend class Call;
  Scratch<double> copy_;
  UnalignedSamples samples_;
};

// A host text read in place (bytes need no alignment).
struct TextInput {
  const uint8_t* bytes = nullptr;
  int32_t size = 0;
};

enum class OnFailure { kEmpty, kKeep };

// Whether the frame resizes an output to rows x cols at all: a size beyond int32 counts is refused
// with kEmptyInput before anything is allocated, so memory bounds count such calls as needing nothing.
constexpr bool FitsOutput(int64_t rows, int64_t cols = 1) {
  return rows >= 0 && cols >= 0 && rows <= INT32_MAX && cols <= INT32_MAX && rows * cols <= INT32_MAX;
}

class Call;

// What every output of an export shares: the host handle, the kind, the staging memory. Exports use it
// through one type per kind (Output, Output2D, TextOutput, UpdateArray), each with only the operations
// that suit its kind, so that a wrong use does not compile. Results are written to aligned staging
// memory and copied into the host block when the export succeeds.
class OutputSlot {
 protected:
  friend class Call;
  enum class Kind { kNumbers1D, kNumbers2D, kText, kUpdate };

  // Resizes the host block to rows x cols elements and writes its sizes, then stages zeroed memory for
  // them. A count beyond int32 gives kEmptyInput; a failed resize returns the host's code. After a
  // failed input copy of the call every resize returns that copy's code and leaves the block alone.
  int32_t ResizeStaged(int64_t rows, int64_t cols) noexcept;
  int32_t ResizeBlock(int64_t rows, int64_t cols) noexcept;
  // Zeroed staging memory for count_ elements, committed on success.
  int32_t Stage() noexcept;
  unsigned char* Block() const noexcept;
  void Commit() noexcept;
  void Empty() noexcept;
  std::size_t DataOffset() const noexcept;
  double* Numbers() noexcept { return direct_ != nullptr ? direct_ : numbers_.data(); }

  void* handleAddress_ = nullptr;
  const Call* call_ = nullptr;
  Kind kind_ = Kind::kNumbers1D;
  OnFailure onFailure_ = OnFailure::kEmpty;
  bool staged_ = false;
  // Another output of the call holds the same handle: resizing one would leave the other's writes
  // outside the block, so neither is resized or written.
  bool aliased_ = false;
  double* direct_ = nullptr;
  int32_t count_ = 0;
  Scratch<double> numbers_;
  Scratch<uint8_t> text_;
};

// A one-dimensional float64 output.
class Output final : public OutputSlot {
 public:
  int32_t Resize(int64_t count) noexcept { return ResizeStaged(1, count); }
  // Resizes only when the block holds fewer than count elements; otherwise keeps the block, its size and
  // its values (staging starts as a copy of them).
  int32_t ResizeAtLeast(int64_t count) noexcept;
  // Resizes to count elements and copies values into the block now, whatever the export's result.
  int32_t Assign(const double* values, int64_t count) noexcept;
  // Written in place: resizes the host block to count elements, which the export then writes through
  // sink() (at the block's own alignment). Nothing is staged; only for outputs emptied on failure.
  int32_t ResizeInPlace(int64_t count) noexcept;
  UnalignedSink sink() noexcept;
  double* data() noexcept { return Numbers(); }
  int32_t size() const noexcept { return count_; }
};

// A two-dimensional float64 output: lines x columns.
class Output2D final : public OutputSlot {
 public:
  int32_t Resize(int64_t rows, int64_t cols) noexcept { return ResizeStaged(rows, cols); }
  // As Resize, but when the block's data are aligned for float64 the export writes them in place
  // through data() (nothing staged). Only for outputs emptied on failure.
  int32_t ResizeInPlace(int64_t rows, int64_t cols) noexcept;
  double* data() noexcept { return Numbers(); }
  int32_t size() const noexcept { return count_; }
};

// A text output.
class TextOutput final : public OutputSlot {
 public:
  // Resizes to count bytes written through bytes() and copied into the block on success.
  int32_t Resize(int64_t count) noexcept { return ResizeStaged(1, count); }
  uint8_t* bytes() noexcept { return text_.data(); }
  // Resizes to count bytes and copies them into the block now, whatever the export's result.
  int32_t Assign(const uint8_t* bytes, int64_t count) noexcept;
  int32_t size() const noexcept { return count_; }
};

// An input that the export also writes in place, without resizing (stream state): staging starts as a
// copy of the block and is written back on success.
class UpdateArray final : public OutputSlot {
 public:
  double* data() noexcept { return Numbers(); }
  int32_t size() const noexcept { return count_; }
};

// One ordered argument check: the first rule whose condition holds gives the export's code.
struct Rule {
  bool failed;
  int32_t code;
};

class Call {
 public:
  Input In(Float64ArrayHandle h) noexcept;
  Input In(Float64Array2DHandle h) noexcept;
  TextInput In(TextHandle h) noexcept;
  // Both filters of a pair (HandlesOf: a null pair is two empty filters), first then second.
  InputPair Pair(const FilterPair* pair) noexcept;
  // Views are taken after the outputs: an output registered after a view refuses the call with
  // kEmptyInput.
  InputView View(Float64ArrayHandle h) noexcept;
  // A 2-D input used in place when its data are aligned for float64 and its handle is none of the
  // outputs; copied as In() does otherwise.
  Input View(Float64Array2DHandle h) noexcept;

  // Outputs are given by reference: the host routine is handed the address of the export's argument.
  Output& Out(Float64ArrayHandle& h, OnFailure onFailure = OnFailure::kEmpty) noexcept;
  Output2D& Out(Float64Array2DHandle& h, OnFailure onFailure = OnFailure::kEmpty) noexcept;
  TextOutput& Out(TextHandle& h, OnFailure onFailure = OnFailure::kEmpty) noexcept;
  // An input that the export also writes in place, without resizing (stream state).
  UpdateArray& Update(Float64ArrayHandle& h) noexcept;

  // The code of a failed input copy, else the code of the first failed rule, else kEmptyInput when two
  // outputs hold the same handle, else 0.
  int32_t Check(std::initializer_list<Rule> rules) const noexcept;

  // Memory admission, after the argument checks and before any output is resized: kNoMemory when the
  // export's bound on what the call will still allocate (outputs and working arrays, in bytes) exceeds
  // what the process can get (core/memory.h), else the code of a failed input copy, else 0.
  int32_t Admit(double bytes) const noexcept;

  // The code of the first failed input copy (or of a frame rule broken: too many outputs, an output
  // after a view), 0 when there is none.
  int32_t InputFailure() const noexcept { return loadFailure_; }

  // Commits staged outputs on success or empties the outputs that asked for it on failure.
  void Finish(int32_t code) noexcept;

 private:
  template <class T>
  T& Add(void* handleAddress, OutputSlot::Kind kind, OnFailure onFailure) noexcept;
  OutputSlot* Slot(int i) noexcept { return slots_.data()[i]; }
  // Room for a copy of n values, admitted first; a failure becomes the call's input failure.
  bool CopyRoom(Scratch<double>& copy, int64_t n) noexcept;

  int32_t loadFailure_ = 0;
  bool viewTaken_ = false;
  bool IsOutput(const void* handle) noexcept;
  // Eight outputs, more than any export has, and a ninth that a call with too many outputs gets.
  std::array<std::variant<std::monostate, Output, Output2D, TextOutput, UpdateArray>, 9> outputs_;
  std::array<OutputSlot*, 9> slots_{};  // the shared part of each output made
  int outputCount_ = 0;
};

// Runs an export body `int32_t body(Call&)` and returns its code mapped for the host. An exception that
// escapes the body (none should) is reported as an allocation failure instead of crossing into the host.
template <class Body>
int32_t RunExport(Body&& body) noexcept {
  Call call;
  int32_t code;
  try {
    code = body(call);
  } catch (...) { code = kNoMemory; }
  // A failed input copy decides the result, whatever the body made of the empty input.
  if (call.InputFailure() != 0) code = call.InputFailure();
  call.Finish(code);
  // Memory ran short: the blocks this thread keeps are given back, so that they starve no later call.
  if (code == kNoMemory) ReleaseKeptScratch();
  return ToHostErrorCode(code);
}

}  // namespace wvk::host

#endif
