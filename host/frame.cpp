// host/frame.h: the export frame's inputs, outputs, checks and memory admission.
#include "host/frame.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "host/binding.h"
#include "kernels/kernels.h"

namespace wvk::host {

// The data of a one-dimensional host block are only 4-byte aligned: they are copied with the vector
// kernels, as the C library's copy is slow on some processors between differently aligned places.

// ---- Call: inputs ----

bool Call::CopyRoom(Scratch<double>& copy, int64_t n) noexcept {
  // A copy is admitted like any other working array: the host's block says nothing of what is left.
  if (AdmitMemory(8.0 * static_cast<double>(n)) == kOk && copy.Allocate(static_cast<std::size_t>(n))) return true;
  // Only the first failure is kept, so a later one cannot hide the cause that Check and Admit
  // report.
  if (loadFailure_ == 0) loadFailure_ = kNoMemory;
  return false;
}

// The values start 4 bytes into the block, after the int32 count. When no room can be had, the
// input comes back before its sizes are set, and the recorded failure makes Check refuse the call.
Input Call::In(Float64ArrayHandle h) noexcept {
  Input in;
  const int32_t n = Size1D(h);
  if (n > 0) {
    if (!CopyRoom(in.copy_, n)) return in;
    kernels::CopyIn(in.copy_.data(), BlockOf(h) + 4, n);
  }
  in.size_ = n;
  in.rows_ = n > 0 ? 1 : 0;
  in.cols_ = n;
  return in;
}

// The values start at byte 8, after the two int32 dimensions. The product is taken in 64 bits:
// 65536 by 65536 would wrap to 0 in 32 bits and pass for an empty array. An array without elements
// still keeps its row and column counts.
Input Call::In(Float64Array2DHandle h) noexcept {
  Input in;
  const Size2D dims = SizeOf2D(h);
  const int64_t n = int64_t{dims.rows} * dims.cols;
  if (n > INT32_MAX) {
    if (loadFailure_ == 0) loadFailure_ = kEmptyInput;
    return in;
  }
  if (n > 0) {
    if (!CopyRoom(in.copy_, n)) return in;
    std::memcpy(in.copy_.data(), BlockOf(h) + 8, static_cast<std::size_t>(n) * sizeof(double));
  }
  in.size_ = static_cast<int32_t>(n);
  in.rows_ = dims.rows;
  in.cols_ = dims.cols;
  return in;
}

// Compares against the handle each output variable holds now, not the one it held when it was
// registered, since a resize may have replaced it.
bool Call::IsOutput(const void* handle) noexcept {
  for (int i = 0; i < outputCount_; ++i) {
    void* output = nullptr;
    std::memcpy(&output, Slot(i)->handleAddress_, sizeof output);
    if (output == handle) return true;
  }
  return false;
}

// Reads the host's block in place when it is aligned for double and is not also an output;
// otherwise falls back to the copy made by In, which also deals with empty and oversized arrays.
Input Call::View(Float64Array2DHandle h) noexcept {
  // Set even when a copy is made in the end, so outputs have to be registered before any view is
  // taken: Add records a failure otherwise.
  viewTaken_ = true;
  const Size2D dims = SizeOf2D(h);
  const int64_t n = int64_t{dims.rows} * dims.cols;
  const unsigned char* data = n > 0 && n <= INT32_MAX ? BlockOf(h) + 8 : nullptr;
  if (data == nullptr || reinterpret_cast<std::uintptr_t>(data) % alignof(double) != 0 || IsOutput(h)) return In(h);
  Input in;
  in.data_ = reinterpret_cast<const double*>(data);
  in.size_ = static_cast<int32_t>(n);
  in.rows_ = dims.rows;
  in.cols_ = dims.cols;
  return in;
}

// Needs no alignment test, unlike the two-dimensional view, because the samples are handed on as a
// byte pointer and a count.
InputView Call::View(Float64ArrayHandle h) noexcept {
  viewTaken_ = true;
  InputView in;
  const int32_t n = Size1D(h);
  if (n <= 0) return in;
  const unsigned char* data = BlockOf(h) + 4;
  // Resizing or writing the output would change the samples while they are still being read, so a
  // shared block is copied first.
  if (IsOutput(h)) {
    if (!CopyRoom(in.copy_, n)) return in;
    kernels::CopyIn(in.copy_.data(), data, n);
    data = reinterpret_cast<const unsigned char*>(in.copy_.data());
  }
  in.samples_ = {data, n};
  return in;
}

InputPair Call::Pair(const FilterPair* pair) noexcept {
  const PairHandles h = HandlesOf(pair);
  return {In(h.first), In(h.second)};
}

// Bytes need no alignment, so the text is read in place; the pointer holds only as long as the
// host's block is neither moved nor resized.
TextInput Call::In(TextHandle h) noexcept {
  const int32_t n = SizeText(h);
  return {n > 0 ? BlockOf(h) + 4 : nullptr, n};
}

// ---- Call: outputs ----

namespace {

// A fresh T in an output's storage. Assigned rather than emplaced: emplace ends in std::get, whose
// throw the analysers cannot see is unreachable; get_if names the alternative just made.
template <class T, class Storage>
T& Make(Storage& storage) noexcept {
  storage = Storage{std::in_place_type<T>};
  return *std::get_if<T>(&storage);
}

}  // namespace

template <class T>
T& Call::Add(void* handleAddress, OutputSlot::Kind kind, OnFailure onFailure) noexcept {
  // The last element of outputs_ is kept back as a spare, so a table of N elements takes N - 1
  // outputs.
  if (outputCount_ == static_cast<int>(outputs_.size()) - 1) {
    // More outputs than any export has: refuse the call rather than overwrite a slot.
    loadFailure_ = kEmptyInput;
    T& spare = Make<T>(outputs_.back());
    spare.handleAddress_ = handleAddress;
    spare.call_ = this;
    spare.kind_ = kind;
    // The spare is not counted, so Check and Finish pass it by, and this mark makes ResizeBlock
    // refuse it.
    spare.aliased_ = true;
    return spare;
  }
  // A view taken earlier was made without knowing this output: it may read a block that the output's
  // resize moves or overwrites.
  if (viewTaken_ && loadFailure_ == 0) loadFailure_ = kEmptyInput;
  void* handle = nullptr;
  std::memcpy(&handle, handleAddress, sizeof handle);
  T& out = Make<T>(outputs_[static_cast<std::size_t>(outputCount_)]);
  slots_[static_cast<std::size_t>(outputCount_)] = &out;
  // Two outputs on the same block would overwrite each other, so both are marked, and Check then
  // refuses the call. Null handles are not compared, as they share no block.
  for (int i = 0; i < outputCount_ && handle != nullptr; ++i) {
    OutputSlot& other = *Slot(i);
    void* otherHandle = nullptr;
    std::memcpy(&otherHandle, other.handleAddress_, sizeof otherHandle);
    if (otherHandle == handle) other.aliased_ = out.aliased_ = true;
  }
  // Raised only after the loop, so that the new output is not compared with itself.
  ++outputCount_;
  out.handleAddress_ = handleAddress;
  out.call_ = this;
  out.kind_ = kind;
  out.onFailure_ = onFailure;
  return out;
}

Output& Call::Out(Float64ArrayHandle& h, OnFailure onFailure) noexcept {
  return Add<Output>(&h, OutputSlot::Kind::kNumbers1D, onFailure);
}

Output2D& Call::Out(Float64Array2DHandle& h, OnFailure onFailure) noexcept {
  return Add<Output2D>(&h, OutputSlot::Kind::kNumbers2D, onFailure);
}

TextOutput& Call::Out(TextHandle& h, OnFailure onFailure) noexcept {
  return Add<TextOutput>(&h, OutputSlot::Kind::kText, onFailure);
}

// The present values are staged in a private copy for the caller to change, and the host's block
// is written only when Finish commits. A failed call therefore leaves the array as it was. The
// size is fixed, since ResizeBlock refuses this kind.
UpdateArray& Call::Update(Float64ArrayHandle& h) noexcept {
  UpdateArray& out = Add<UpdateArray>(&h, OutputSlot::Kind::kUpdate, OnFailure::kKeep);
  const int32_t n = Size1D(h);
  if (n > 0) {
    if (!CopyRoom(out.numbers_, n)) return out;
    kernels::CopyIn(out.numbers_.data(), BlockOf(h) + 4, n);
    out.staged_ = true;
  }
  out.count_ = n;
  return out;
}

// The order decides which code is returned: a load failure first, then the first failed rule in
// list order, then shared output handles. With two failed rules, the code of the earlier one is
// returned.
int32_t Call::Check(std::initializer_list<Rule> rules) const noexcept {
  if (loadFailure_ != 0) return loadFailure_;
  for (const Rule& rule : rules)
    if (rule.failed) return rule.code;
  for (int i = 0; i < outputCount_; ++i)
    if (const_cast<Call*>(this)->Slot(i)->aliased_) return kEmptyInput;
  return kOk;
}

int32_t Call::Admit(double bytes) const noexcept {
  if (loadFailure_ != 0) return loadFailure_;
  return AdmitMemory(bytes);
}

// Success writes the staged values out. Failure empties the outputs registered with kEmpty and
// leaves the others, updates included, untouched.
void Call::Finish(int32_t code) noexcept {
  for (int i = 0; i < outputCount_; ++i) {
    OutputSlot& out = *Slot(i);
    if (code == kOk)
      out.Commit();
    else if (out.onFailure_ == OnFailure::kEmpty && out.kind_ != OutputSlot::Kind::kUpdate)
      out.Empty();
  }
}

// ---- Outputs ----

unsigned char* OutputSlot::Block() const noexcept {
  // Goes through the handle variable on each call, because a resize may move the block and make an
  // earlier pointer stale.
  switch (kind_) {
    case Kind::kNumbers2D:
      return BlockOf(*static_cast<Float64Array2DHandle*>(handleAddress_));
    case Kind::kText:
      return BlockOf(*static_cast<TextHandle*>(handleAddress_));
    case Kind::kNumbers1D:
    case Kind::kUpdate:
      break;
  }
  return BlockOf(*static_cast<Float64ArrayHandle*>(handleAddress_));
}

std::size_t OutputSlot::DataOffset() const noexcept { return kind_ == Kind::kNumbers2D ? 8 : 4; }

// Resizes the host's block and writes its dimensions, but leaves the elements to the caller. The
// refusals come before the host is called, so a rejected request does not disturb the block.
int32_t OutputSlot::ResizeBlock(int64_t rows, int64_t cols) noexcept {
  if (call_ != nullptr && call_->InputFailure() != 0) return call_->InputFailure();
  if (kind_ == Kind::kUpdate || aliased_) return kEmptyInput;
  if (rows < 0 || cols < 0 || rows > INT32_MAX || cols > INT32_MAX) return kEmptyInput;
  // Cannot overflow, as both factors have just been limited to INT32_MAX and the product stays
  // below 2^62.
  const int64_t total = rows * cols;
  if (total > INT32_MAX) return kEmptyInput;
  // A null output handle has no variable for the host to fill: nothing can be returned through it.
  void* handle = nullptr;
  std::memcpy(&handle, handleAddress_, sizeof handle);
  if (handle == nullptr) return kEmptyInput;
  const int32_t dims = kind_ == Kind::kNumbers2D ? 2 : 1;
  const int32_t type = kind_ == Kind::kText ? kByteType : kFloat64Type;
  if (const int32_t code = NumericArrayResize(type, dims, handleAddress_, static_cast<int32_t>(total))) {
    // The host is short of memory: the thread's kept blocks should not keep it so.
    ReleaseKeptScratch();
    return code;
  }
  // The block may have moved: read it through the handle again.
  unsigned char* block = Block();
  if (block == nullptr) return kEmptyInput;
  // The host is given only the total, so the shape is written here: a 3 by 4 request asks for 12
  // elements and then stores 3 and 4.
  if (dims == 2) {
    WriteInt32(block, static_cast<int32_t>(rows));
    WriteInt32(block + 4, static_cast<int32_t>(cols));
  } else {
    WriteInt32(block, static_cast<int32_t>(total));
  }
  // Any earlier staging or direct pointer belonged to the old size; left set, Commit could copy
  // stale values into the new block.
  count_ = static_cast<int32_t>(total);
  staged_ = false;
  direct_ = nullptr;
  return kOk;
}

int32_t OutputSlot::ResizeStaged(int64_t rows, int64_t cols) noexcept {
  if (const int32_t code = ResizeBlock(rows, cols)) return code;
  return Stage();
}

// Zeroed storage means that elements the caller never sets reach the host as 0.
int32_t OutputSlot::Stage() noexcept {
  const auto n = static_cast<std::size_t>(count_);
  const bool ok = kind_ == Kind::kText ? text_.AllocateZeroed(n) : numbers_.AllocateZeroed(n);
  if (!ok) return kNoMemory;
  staged_ = true;
  return kOk;
}

// Results go straight into the host's block and cannot be taken back, so only outputs that are
// emptied on failure qualify. A block not aligned for double gets a staged array instead, which
// Commit copies out.
int32_t Output2D::ResizeInPlace(int64_t rows, int64_t cols) noexcept {
  if (call_ != nullptr && call_->InputFailure() != 0) return call_->InputFailure();
  if (kind_ != Kind::kNumbers2D || onFailure_ != OnFailure::kEmpty) return kEmptyInput;
  if (const int32_t code = ResizeBlock(rows, cols)) return code;
  unsigned char* data = Block() + 8;
  if (reinterpret_cast<std::uintptr_t>(data) % alignof(double) != 0) return Stage();
  direct_ = reinterpret_cast<double*>(data);
  return kOk;
}

// Sets no double pointer, since one-dimensional data may be only 4-byte aligned; the values are
// written through sink().
int32_t Output::ResizeInPlace(int64_t count) noexcept {
  if (call_ != nullptr && call_->InputFailure() != 0) return call_->InputFailure();
  if (kind_ != Kind::kNumbers1D || onFailure_ != OnFailure::kEmpty) return kEmptyInput;
  return ResizeBlock(1, count);
}

// Gives an empty sink while values are staged, because Commit would overwrite anything written
// directly.
UnalignedSink Output::sink() noexcept {
  unsigned char* block = staged_ || kind_ != Kind::kNumbers1D ? nullptr : Block();
  if (block == nullptr) return {};
  return {block + 4, count_};
}

// Grows a short block but never shrinks a longer one. With 10 elements present and 6 asked for,
// all 10 are copied into the staging array, so the last 4 return unchanged unless the caller
// writes them; with 4 present it resizes to 6.
int32_t Output::ResizeAtLeast(int64_t count) noexcept {
  if (call_ != nullptr && call_->InputFailure() != 0) return call_->InputFailure();
  if (aliased_) return kEmptyInput;
  const unsigned char* block = Block();
  const int32_t current = kind_ == Kind::kNumbers1D ? SizeAt(block) : 0;
  if (current < count) return Resize(count);
  if (!numbers_.Allocate(static_cast<std::size_t>(current))) return kNoMemory;
  if (current > 0) kernels::CopyIn(numbers_.data(), block + 4, current);
  count_ = current;
  staged_ = true;
  return kOk;
}

// Writes to the host at once without staging, so Commit has nothing left to do for this output.
int32_t Output::Assign(const double* values, int64_t count) noexcept {
  if (kind_ == Kind::kText) return kEmptyInput;
  if (const int32_t code = ResizeBlock(1, count)) return code;
  if (count_ > 0) kernels::CopyOut(Block() + DataOffset(), values, count_);
  return kOk;
}

int32_t TextOutput::Assign(const uint8_t* bytes, int64_t count) noexcept {
  if (kind_ != Kind::kText) return kEmptyInput;
  if (const int32_t code = ResizeBlock(1, count)) return code;
  if (count_ > 0) std::memcpy(Block() + DataOffset(), bytes, static_cast<std::size_t>(count_));
  return kOk;
}

// Outputs written directly are not staged and are skipped here, as are those sharing a handle.
void OutputSlot::Commit() noexcept {
  if (!staged_ || count_ == 0 || aliased_) return;
  unsigned char* block = Block();
  if (block == nullptr) return;
  if (kind_ == Kind::kText)
    std::memcpy(block + DataOffset(), text_.data(), static_cast<std::size_t>(count_));
  else
    kernels::CopyOut(block + DataOffset(), numbers_.data(), count_);
}

// The result of the resize is ignored because the zero dimensions are written anyway: even if the
// host refuses, the caller sees an array without elements.
void OutputSlot::Empty() noexcept {
  void* handle = nullptr;
  std::memcpy(&handle, handleAddress_, sizeof handle);
  if (handle == nullptr) return;
  const int32_t dims = kind_ == Kind::kNumbers2D ? 2 : 1;
  (void)NumericArrayResize(kind_ == Kind::kText ? kByteType : kFloat64Type, dims, handleAddress_, 0);
  unsigned char* block = Block();
  if (block == nullptr) return;
  WriteInt32(block, 0);
  if (dims == 2) WriteInt32(block + 4, 0);
  count_ = 0;
  staged_ = false;
  direct_ = nullptr;
}

}  // namespace wvk::host
