// Fuzzes every export of the library through its C signature, with host handles made by the stand-in
// run-time and freed after every call (so that a block the library leaks or a handle it makes shows up).
//
// Input layout, read front to back (missing bytes read as 0):
//   byte 0      the export (index into kExports)
//   byte 1      a fault to inject: a failing host resize or a failing scratch allocation (see ReadFault)
//   then        the export's arguments in signature order. A handle argument is a kind byte (null handle,
//               handle to a null block, negative size, or an array; outputs may also repeat an earlier
//               output's handle or an input's), then for an array its length byte(s) and one value per
//               element (see Reader::Value). An int32 argument is one byte, mapped to a per-argument range
//               that keeps every output small, or to an extreme value the export must survive.
//   the rest    the coefficient file, for WvkReadCoeffWFBDH only.
//
// After every call it checks what holds for any input: a known result code; the first failed argument
// check gives its code; outputs have the sizes of their formulas on success (and the 1-D filters the
// values of their defining sums); outputs that an export empties on failure have size 0; inputs are
// untouched; every size fits its block; a failed host resize is never reported as success; one handle
// passed for two outputs is refused.
//
// The packet functions that wvk/wvk.h declares are not part of the library's export list
// (host/exports.txt) and have no definitions yet, so they are not called here.
//
// Set WVK_EXPORTS_FUZZ_TRACE=1 to print each call's arguments and result (for reproducers).
#include <dlfcn.h>
#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/scratch.h"
#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace {

constexpr int32_t kMaxLength = 64;  // elements of a 1-D array
constexpr int32_t kMaxSide = 12;    // lines or columns of a 2-D array
constexpr int32_t kMaxText = 255;   // bytes of a text
constexpr std::size_t kMaxFile = 4096;
// No output of any call here can be larger; a size beyond it is garbage.
constexpr int64_t kMaxPlausible = int64_t{1} << 24;

bool gTrace = false;
int32_t gResizes = 0;  // host resizes made by the last call since its fault was armed
std::string gCoeffPath;
std::string gLog;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "exports_fuzzer: %s\n", what);
  if (!gLog.empty()) std::fprintf(stderr, "exports_fuzzer: call: %s\n", gLog.c_str());
  std::abort();
}

void Expect(bool ok, const char* what) {
  if (!ok) Fail(what);
}

void Log(const std::string& s) {
  if (!gTrace) return;
  if (!gLog.empty()) gLog += ' ';
  gLog += s;
}

std::string Num(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

int32_t Mapped(int32_t code) { return code > 0 ? -(42200 + code) : code; }

// ---- Input bytes ----

class Reader {
 public:
  Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

  // One byte: lo .. hi, or (bytes 240 and up, when there are extras) one of the extra values.
  int32_t Int(int32_t lo, int32_t hi, std::initializer_list<int32_t> extra = {}) {
    const uint8_t b = Byte();
    if (b >= 240 && extra.size() > 0) return extra.begin()[b % extra.size()];
    const auto span = static_cast<uint32_t>(static_cast<int64_t>(hi) - lo + 1);
    return static_cast<int32_t>(lo + static_cast<int64_t>(b % span));
  }

  // 0 .. 15: special values; 16 .. 23: the next 8 bytes as raw bits; otherwise (b - 140) / 8.
  double Value() {
    static const double kSpecial[16] = {0.0,
                                        -0.0,
                                        1.0,
                                        -1.0,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        -std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        DBL_MAX,
                                        -DBL_MAX,
                                        DBL_MIN,
                                        std::numeric_limits<double>::denorm_min(),
                                        -4.9406564584124654e-322,
                                        1e300,
                                        -1e300,
                                        0.5};
    const uint8_t b = Byte();
    if (b < 16) return kSpecial[b];
    if (b < 24) {
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits |= uint64_t{Byte()} << (8 * i);
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return v;
    }
    return (b - 140) / 8.0;
  }

  // Scales of the continuous transform: mostly 1/6 .. 40, sometimes unusable or huge.
  double Scale() {
    static const double kSpecial[12] = {0.0,
                                        -0.0,
                                        -1.0,
                                        -1e-3,
                                        std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        1e300,
                                        1e12,
                                        std::numeric_limits<double>::denorm_min(),
                                        1e-300,
                                        0.01};
    const uint8_t b = Byte();
    if (b < 12) return kSpecial[b];
    if (b < 16) return Value();
    return (b - 15) / 6.0;
  }

  std::span<const uint8_t> Rest() {
    const std::span<const uint8_t> rest(data_ + at_, size_ - at_);
    at_ = size_;
    return rest;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// ---- Faults ----

struct Fault {
  enum Kind { kNone, kResize, kAllocation } kind = kNone;
  int32_t at = 0;
  int32_t hostCode = 0;
};

Fault ReadFault(Reader& r) {
  static const int32_t kHostCodes[4] = {kDxrtArgumentError, kDxrtOutOfMemory, 5, -3};
  const uint8_t f = r.Byte();
  Fault fault;
  switch (f & 15) {
    case 12:
    case 13:
      fault.kind = Fault::kResize;
      fault.at = 1 + ((f >> 4) & 3);
      fault.hostCode = kHostCodes[(f >> 6) & 3];
      break;
    case 14:
    case 15:
      fault.kind = Fault::kAllocation;
      fault.at = 1 + (f >> 4);
      break;
    default:
      break;
  }
  return fault;
}

// ---- Handles ----

// Raw view of a block as the host sees it; sizes may be negative.
unsigned char* BlockOf(const void* handle) {
  if (handle == nullptr) return nullptr;
  unsigned char* block;
  std::memcpy(&block, handle, sizeof block);
  return block;
}

int32_t RawInt(const unsigned char* at) {
  int32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

enum class Type { k1D, k2D, kText };

std::size_t HeaderBytes(Type t) { return t == Type::k2D ? 8 : 4; }
std::size_t ElementBytes(Type t) { return t == Type::kText ? 1 : 8; }

// Elements that a block declares (0 when a size is negative or the block is null).
int64_t DeclaredCount(Type t, const void* handle) {
  const unsigned char* block = BlockOf(handle);
  if (block == nullptr) return 0;
  if (t != Type::k2D) return std::max(RawInt(block), 0);
  const int32_t rows = RawInt(block), cols = RawInt(block + 4);
  return rows > 0 && cols > 0 ? int64_t{rows} * cols : 0;
}

// Values of a 1-D input as the library reads it: null, null block and negative size are empty.
std::vector<double> Values(Float64ArrayHandle h) {
  const int64_t n = DeclaredCount(Type::k1D, h);
  std::vector<double> v(static_cast<std::size_t>(n));
  if (n > 0) std::memcpy(v.data(), BlockOf(h) + 4, static_cast<std::size_t>(n) * 8);
  return v;
}

int32_t Size1D(Float64ArrayHandle h) { return static_cast<int32_t>(DeclaredCount(Type::k1D, h)); }

struct Dims {
  int32_t rows = 0, cols = 0;
};
Dims SizeOf2D(Float64Array2DHandle h) {
  const unsigned char* block = BlockOf(h);
  if (block == nullptr) return {};
  const int32_t rows = RawInt(block), cols = RawInt(block + 4);
  if (rows <= 0 || cols <= 0) return {};
  return {rows, cols};
}

// Both sizes of a 2-D block as written (an output of 0 lines may still have columns).
Dims RawDims(Float64Array2DHandle h) {
  const unsigned char* block = BlockOf(h);
  if (block == nullptr) return {-1, -1};
  return {RawInt(block), RawInt(block + 4)};
}

// An output that the export empties: no block, or every size 0.
bool Emptied(Type t, const void* handle) {
  const unsigned char* block = BlockOf(handle);
  if (block == nullptr) return true;
  if (t == Type::k2D) return RawInt(block) == 0 && RawInt(block + 4) == 0;
  return RawInt(block) == 0;
}

struct Snapshot {
  const unsigned char* block = nullptr;
  std::vector<unsigned char> bytes;
};

Snapshot Take(Type t, const void* handle) {
  Snapshot s;
  s.block = BlockOf(handle);
  if (s.block == nullptr) return s;
  const std::size_t n = HeaderBytes(t) + static_cast<std::size_t>(DeclaredCount(t, handle)) * ElementBytes(t);
  s.bytes.assign(s.block, s.block + n);
  return s;
}

bool Unchanged(const void* handle, const Snapshot& s) {
  const unsigned char* block = BlockOf(handle);
  if (block != s.block) return false;
  return block == nullptr || std::memcmp(block, s.bytes.data(), s.bytes.size()) == 0;
}

enum class Role { kInput, kOutput, kInOut };

struct Entry {
  Type type;
  void* handle;  // as passed; may be null
  Role role;
  std::string name;
  Snapshot before;
};

// The handles of one call: makes them from the input bytes, remembers what each argument is, and frees
// every handle it made when the call is over.
class Args {
 public:
  explicit Args(Reader& r) : r_(r) {}
  Args(const Args&) = delete;
  Args& operator=(const Args&) = delete;

  Float64ArrayHandle In1D(const char* name, int32_t maxLength = kMaxLength) {
    return static_cast<Float64ArrayHandle>(Make(Type::k1D, name, Role::kInput, Fresh(Type::k1D, maxLength, false)));
  }
  Float64Array2DHandle In2D(const char* name) {
    return static_cast<Float64Array2DHandle>(Make(Type::k2D, name, Role::kInput, Fresh(Type::k2D, 0, false)));
  }
  TextHandle InText(const char* name) {
    return static_cast<TextHandle>(Make(Type::kText, name, Role::kInput, Fresh(Type::kText, kMaxText, false)));
  }
  // The scales of the continuous transform.
  Float64ArrayHandle InScales(const char* name) {
    return static_cast<Float64ArrayHandle>(Make(Type::k1D, name, Role::kInput, Fresh(Type::k1D, 16, true)));
  }

  // An output: rarely a null handle; sometimes the handle of an earlier output or of an input.
  Float64ArrayHandle Out1D(const char* name) {
    return static_cast<Float64ArrayHandle>(Output(Type::k1D, name, Role::kOutput));
  }
  Float64Array2DHandle Out2D(const char* name) {
    return static_cast<Float64Array2DHandle>(Output(Type::k2D, name, Role::kOutput));
  }
  TextHandle OutText(const char* name) { return static_cast<TextHandle>(Output(Type::kText, name, Role::kOutput)); }
  // A stream array, read and written in place (absent when null).
  Float64ArrayHandle InOut1D(const char* name) {
    return static_cast<Float64ArrayHandle>(Output(Type::k1D, name, Role::kInOut));
  }

  int32_t Int(const char* name, int32_t lo, int32_t hi, std::initializer_list<int32_t> extra = {}) {
    const int32_t v = r_.Int(lo, hi, extra);
    Log(std::string(name) + "=" + std::to_string(v));
    return v;
  }

  // Takes the snapshots of every argument; call once all are made, right before the export.
  void Freeze() {
    for (Entry& e : entries_) e.before = Take(e.type, e.handle);
  }

  // Two non-null outputs (or stream arrays) with the same handle.
  bool OutputsAliased() const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      for (std::size_t j = i + 1; j < entries_.size(); ++j)
        if (entries_[i].role != Role::kInput && entries_[j].role != Role::kInput && entries_[i].handle != nullptr &&
            entries_[i].handle == entries_[j].handle)
          return true;
    return false;
  }

  // The library never changes an input (that is not also passed as an output).
  void CheckInputsUntouched() const {
    for (const Entry& e : entries_) {
      if (e.role != Role::kInput || e.handle == nullptr || WrittenToo(e.handle)) continue;
      if (!Unchanged(e.handle, e.before)) Fail(("input changed: " + e.name).c_str());
    }
  }

  // Every size that a block declares fits in the block.
  void CheckSizesFit() const {
    for (auto& [t, h] : owned_) {
      const unsigned char* block = BlockOf(h);
      if (block == nullptr) continue;
      int64_t n;
      if (t == Type::k2D) {
        const int32_t rows = RawInt(block), cols = RawInt(block + 4);
        if (rows < 0 || cols < 0) continue;
        n = int64_t{rows} * cols;
      } else {
        n = RawInt(block);
        if (n < 0) continue;
      }
      Expect(n <= kMaxPlausible, "implausible size in an output");
      const std::size_t bytes = HeaderBytes(t) + static_cast<std::size_t>(n) * ElementBytes(t);
      if (__asan_region_is_poisoned(const_cast<unsigned char*>(block), bytes) != nullptr)
        Fail("declared size beyond the block");
    }
  }

  // The snapshot of an argument by position of creation.
  const Snapshot& Before(const void* handle) const {
    for (const Entry& e : entries_)
      if (e.handle == handle) return e.before;
    Fail("no snapshot");
  }

  Reader& reader() { return r_; }

 private:
  struct Made {
    void* handle = nullptr;
    std::string what;
  };

  bool WrittenToo(const void* handle) const {
    for (const Entry& e : entries_)
      if (e.role != Role::kInput && e.handle == handle) return true;
    return false;
  }

  void* Make(Type t, const char* name, Role role, Made m) {
    Log(std::string(name) + "=" + m.what);
    entries_.push_back({t, m.handle, role, name, {}});
    return m.handle;
  }

  // Keeps an owner until the call is over and lists its handle (null when the run-time had no memory).
  template <typename Owner>
  void* Keep(Type t, std::vector<Owner>& owners, Owner&& owner) {
    void* h = owner.handle;
    owners.push_back(std::move(owner));
    owned_.emplace_back(t, h);
    return h;
  }
  void* New(Type t) {
    if (t == Type::k1D) return Keep(t, arrays1D_, dxrt::Array1D());
    if (t == Type::k2D) return Keep(t, arrays2D_, dxrt::Array2D());
    return Keep(t, texts_, dxrt::Text());
  }

  // A handle of one of the four kinds (kind byte mod 8): 0 .. 4 an array of values read from the input
  // (pattern values for outputs, whose contents the export should not need), 5 null, 6 null block,
  // 7 negative size. Missing bytes read as 0, so a short input still passes arrays.
  Made Fresh(Type t, int32_t maxLength, bool scales, bool pattern = false, uint8_t kind = 0xFF) {
    if (kind == 0xFF) kind = r_.Byte() % 8;
    Made m;
    if (kind == 5) {
      m.what = "null";
      return m;
    }
    if (kind == 6 || kind == 7) {
      void* h = New(t);
      if (h == nullptr) Fail("out of memory in the fuzzer");
      unsigned char* block = BlockOf(h);
      if (kind == 6) {
        std::free(block);
        block = nullptr;
        std::memcpy(h, &block, sizeof block);
        m.what = "nullblock";
      } else {
        static const int32_t kNegative[4] = {-1, -2, -64, INT32_MIN};
        const uint8_t b = r_.Byte();
        const int32_t neg = kNegative[b % 4];
        // A 2-D array has one negative size and the other positive or zero.
        if (t == Type::k2D) {
          const int32_t other = (b >> 2) % 4;
          std::memcpy(block + ((b & 16) ? 4 : 0), &neg, 4);
          std::memcpy(block + ((b & 16) ? 0 : 4), &other, 4);
          m.what = (b & 16) ? "neg2d(" + std::to_string(other) + "x" + std::to_string(neg) + ")"
                            : "neg2d(" + std::to_string(neg) + "x" + std::to_string(other) + ")";
        } else {
          std::memcpy(block, &neg, 4);
          m.what = "neg(" + std::to_string(neg) + ")";
        }
      }
      m.handle = h;
      return m;
    }
    if (t == Type::kText) {
      const int32_t n = std::min<int32_t>(r_.Byte(), maxLength);
      std::vector<uint8_t> bytes(static_cast<std::size_t>(n));
      for (auto& c : bytes) c = pattern ? 'x' : r_.Byte();
      m.handle = Keep(t, texts_, dxrt::Text(std::string(bytes.begin(), bytes.end())));
      if (m.handle == nullptr) Fail("out of memory in the fuzzer");
      m.what = "text[" + std::to_string(n) + "]";
      if (gTrace && !pattern) {
        m.what += "\"";
        for (uint8_t c : bytes) {
          char e[8];
          if (c >= 32 && c < 127 && c != '"' && c != '\\')
            std::snprintf(e, sizeof e, "%c", c);
          else
            std::snprintf(e, sizeof e, "\\x%02x", c);
          m.what += e;
        }
        m.what += "\"";
      }
      return m;
    }
    int32_t rows = 1, cols;
    if (t == Type::k2D) {
      rows = r_.Byte() % (kMaxSide + 1);
      cols = r_.Byte() % (kMaxSide + 1);
    } else {
      cols = r_.Byte() % (maxLength + 1);
    }
    std::vector<double> v(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
    for (std::size_t i = 0; i < v.size(); ++i)
      v[i] = pattern ? 100.0 + static_cast<double>(i) : scales ? r_.Scale() : r_.Value();
    if (t == Type::k2D) {
      m.handle = Keep(t, arrays2D_, dxrt::Array2D(rows, cols, v));
      m.what = "[" + std::to_string(rows) + "x" + std::to_string(cols) + "]";
    } else {
      m.handle = Keep(t, arrays1D_, dxrt::Array1D(v));
      m.what = "[" + std::to_string(cols) + "]";
    }
    if (m.handle == nullptr) Fail("out of memory in the fuzzer");
    if (gTrace && !pattern) {
      m.what += "{";
      for (std::size_t i = 0; i < v.size(); ++i) m.what += (i ? "," : "") + Num(v[i]);
      m.what += "}";
    }
    return m;
  }

  // Kinds of an output (kind byte mod 16): 0 .. 10 an array (stream arrays: of values, else a pattern),
  // 11 an earlier output's handle, 12 an input's handle, 13 null block, 14 negative size, 15 null handle
  // (which a host never passes).
  void* Output(Type t, const char* name, Role role) {
    const uint8_t kind = r_.Byte() % 16;
    if (kind == 11 || kind == 12) {
      std::vector<const Entry*> candidates;
      for (const Entry& e : entries_)
        if (e.type == t && e.handle != nullptr && ((kind == 11) == (e.role != Role::kInput))) candidates.push_back(&e);
      if (!candidates.empty()) {
        const Entry* e = candidates[r_.Byte() % candidates.size()];
        Made m{e->handle, "same(" + e->name + ")"};
        return Make(t, name, role, m);
      }
    }
    if (kind >= 13) {
      const uint8_t freshKind = kind == 15 ? 5 : kind == 13 ? 6 : 7;
      return Make(t, name, role, Fresh(t, kMaxLength, false, false, freshKind));
    }
    return Make(t, name, role, Fresh(t, t == Type::kText ? 16 : kMaxLength, false, role == Role::kOutput, 0));
  }

  Reader& r_;
  std::vector<Entry> entries_;
  std::vector<std::pair<Type, void*>> owned_;  // every handle made, in order, for the size checks
  std::vector<dxrt::Array1D> arrays1D_;
  std::vector<dxrt::Array2D> arrays2D_;
  std::vector<dxrt::Text> texts_;
};

// ---- Checks shared by every export ----

bool KnownCode(int32_t result, const Fault& fault) {
  static const int32_t kLibrary[] = {1, 4, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26, 28, 29, 30};
  static const int32_t kSupport[] = {-20001, -20003, -20008, -20061};
  if (result == 0) return true;
  for (int32_t c : kLibrary)
    if (result == Mapped(c)) return true;
  for (int32_t c : kSupport)
    if (result == c) return true;
  return fault.kind == Fault::kResize && result == Mapped(fault.hostCode);
}

// Runs one export with the fault armed, then checks what holds for every export.
template <class Call>
int32_t Run(const char* name, Args& args, const Fault& fault, Call&& call) {
  args.Freeze();
  if (fault.kind == Fault::kResize) DxrtFailResizeAt(fault.at, fault.hostCode);
  if (fault.kind == Fault::kAllocation) wvk::testing::FailAllocationAt(fault.at);
  const auto started = std::chrono::steady_clock::now();
  const int32_t result = call();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const int32_t resizes = gResizes = DxrtResizeCount();
  DxrtFailResizeAt(0, 0);
  wvk::testing::FailAllocationAt(0);
  if (gTrace) {
    std::string f;
    if (fault.kind == Fault::kResize)
      f = " [resize " + std::to_string(fault.at) + " fails with " + std::to_string(fault.hostCode) + "]";
    if (fault.kind == Fault::kAllocation) f = " [scratch allocation " + std::to_string(fault.at) + " fails]";
    std::fprintf(stderr, "%s(%s)%s -> %d (%.3f ms)\n", name, gLog.c_str(), f.c_str(), result, ms);
  }
  Expect(KnownCode(result, fault), "unknown result code");
  if (fault.kind == Fault::kResize && resizes >= fault.at) Expect(result != 0, "failed resize reported as success");
  if (args.OutputsAliased()) Expect(result != 0, "one handle for two outputs accepted");
  args.CheckInputsUntouched();
  args.CheckSizesFit();
  return result;
}

// expected: the code of the first failed argument check in the export's documented order, or 0. Compared
// only without an allocation fault: the library copies its inputs (and may fail doing so) before checking.
void ExpectFirstCheck(int32_t result, int32_t expected, const Fault& fault) {
  if (expected == 0 || fault.kind == Fault::kAllocation) return;
  Expect(result == Mapped(expected), "wrong code for the first failed argument check");
}

void ExpectValues(Float64ArrayHandle out, const std::vector<double>& expected, const char* what) {
  Expect(Size1D(out) == static_cast<int32_t>(expected.size()), what);
  const std::vector<double> got = Values(out);
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (!SameValue(got[i], expected[i])) Fail(what);
}

int32_t ExtensionLength(int32_t a, int32_t b) {
  if (a == b) return a - 1;
  const int32_t m = std::max(a, b);
  return m % 2 == 1 ? m : m - 1;
}

int64_t DecimationCount(int32_t n, int32_t nLeading, int32_t factor, int32_t phase) {
  return static_cast<int64_t>(std::ceil((static_cast<double>(n) + nLeading - phase) / factor));
}

// out[i] = sum over j of h[M-1-j] * z[phase + i*factor + j], z = leading, x, trailing, for the complete
// filter positions; 0 beyond them.
std::vector<double> Decimated(const std::vector<double>& x, const std::vector<double>& h, const std::vector<double>& p,
                              const std::vector<double>& q, int32_t factor, int32_t phase, int64_t C) {
  std::vector<double> z(p);
  z.insert(z.end(), x.begin(), x.end());
  z.insert(z.end(), q.begin(), q.end());
  const int64_t M = static_cast<int64_t>(h.size()), Lz = static_cast<int64_t>(z.size());
  const int64_t V = Lz - M - phase >= 0 ? (Lz - M - phase) / factor + 1 : 0;
  std::vector<double> out(static_cast<std::size_t>(C), 0.0);
  for (int64_t i = 0; i < std::min(V, C); ++i) {
    double acc = 0.0;
    for (int64_t j = 0; j < M; ++j)
      acc += h[static_cast<std::size_t>(M - 1 - j)] * z[static_cast<std::size_t>(phase + i * factor + j)];
    out[static_cast<std::size_t>(i)] = acc;
  }
  return out;
}

// ---- The exports ----

// The internal code of the first failing argument check of both decimation exports, 0 if none fails.
int32_t DecimationFirstCheck(const std::vector<double>& x, const std::vector<double>& h, int32_t factor,
                             int32_t phase) {
  if (x.empty()) return 1;
  if (factor < 2) return 13;
  if (h.empty()) return 18;
  if (phase < 0 || phase >= factor) return 15;
  return 0;
}

void FuzzDecimation(Reader& r, const Fault& fault) {
  Args a(r);
  Float64ArrayHandle X = a.In1D("X"), H = a.In1D("H"), leading = a.In1D("leading"), trailing = a.In1D("trailing");
  const int32_t factor = a.Int("factor", -3, 40, {INT32_MIN, INT32_MAX});
  const int32_t phase = a.Int("phase", -3, 41, {INT32_MIN, INT32_MAX, INT32_MAX - 1});
  Float64ArrayHandle out = a.Out1D("out");
  const std::vector<double> x = Values(X), h = Values(H), p = Values(leading), q = Values(trailing);
  const int32_t result = Run("WvkDecimationFilterH", a, fault,
                             [&] { return WvkDecimationFilterH(X, H, leading, trailing, factor, phase, out); });
  ExpectFirstCheck(result, DecimationFirstCheck(x, h, factor, phase), fault);
  if (result != 0) {
    Expect(Emptied(Type::k1D, out), "decimation output not emptied");
    return;
  }
  if (out == nullptr) return;
  const int64_t C = DecimationCount(static_cast<int32_t>(x.size()), static_cast<int32_t>(p.size()), factor, phase);
  ExpectValues(out, Decimated(x, h, p, q, factor, phase, C), "decimation output differs from its sum");
}

void FuzzInterpolation(Reader& r, const Fault& fault) {
  Args a(r);
  Float64ArrayHandle X = a.In1D("X"), H = a.In1D("H");
  // INT32_MAX would ask for a block of billions of elements.
  const int32_t factor = a.Int("factor", -3, 40, {INT32_MIN});
  const int32_t phase = a.Int("phase", -3, 41, {INT32_MIN, INT32_MAX});
  Float64ArrayHandle out = a.Out1D("out");
  const std::vector<double> x = Values(X), h = Values(H);
  const int32_t result =
      Run("WvkInterpolationFilterH", a, fault, [&] { return WvkInterpolationFilterH(X, H, factor, phase, out); });
  const auto nx = static_cast<int64_t>(x.size()), M = static_cast<int64_t>(h.size());
  const int64_t C = nx * factor - M + phase + 1;
  int32_t first = 0;
  if (x.empty())
    first = 1;
  else if (factor < 2)
    first = 14;
  else if (h.empty())
    first = 18;
  else if (phase < 0 || phase >= factor)
    first = 15;
  else if (C < 0)
    first = 1;
  ExpectFirstCheck(result, first, fault);
  if (result != 0) {
    Expect(Emptied(Type::k1D, out), "interpolation output not emptied");
    return;
  }
  if (out == nullptr) return;
  // out[i] = sum over j of x[j] * h[M-1+i-s-j*factor], the j in increasing order.
  const int64_t s = (factor - phase) % factor;
  std::vector<double> expected(static_cast<std::size_t>(C), 0.0);
  for (int64_t i = 0; i < C; ++i) {
    double acc = 0.0;
    for (int64_t j = 0; j < nx; ++j) {
      const int64_t k = M - 1 + i - s - j * factor;
      if (k >= 0 && k <= M - 1) acc += x[static_cast<std::size_t>(j)] * h[static_cast<std::size_t>(k)];
    }
    expected[static_cast<std::size_t>(i)] = acc;
  }
  ExpectValues(out, expected, "interpolation output differs from its sum");
}

void FuzzOnlineDecimation(Reader& r, const Fault& fault) {
  Args a(r);
  Float64ArrayHandle X = a.In1D("X"), H = a.In1D("H"), stateIn = a.In1D("stateIn");
  Float64ArrayHandle stateOut = a.Out1D("stateOut");
  Float64ArrayHandle trailing = a.In1D("trailing");
  const int32_t factor = a.Int("factor", -3, 40, {INT32_MIN, INT32_MAX});
  const int32_t phase = a.Int("phase", -3, 41, {INT32_MIN, INT32_MAX, INT32_MAX - 1});
  Float64ArrayHandle out = a.Out1D("out");
  const std::vector<double> x = Values(X), h = Values(H), s = Values(stateIn), q = Values(trailing);
  const int32_t result = Run("WvkOnlineDecimationFilterH", a, fault, [&] {
    return WvkOnlineDecimationFilterH(X, H, stateIn, stateOut, trailing, factor, phase, out);
  });
  ExpectFirstCheck(result, DecimationFirstCheck(x, h, factor, phase), fault);
  if (result != 0) {
    Expect(Emptied(Type::k1D, out), "online decimation output not emptied");
    return;
  }
  const int64_t C = DecimationCount(static_cast<int32_t>(x.size()), static_cast<int32_t>(s.size()), factor, phase);
  if (out != nullptr)
    ExpectValues(out, Decimated(x, h, s, q, factor, phase, C), "online decimation output differs from its sum");
  if (stateOut == nullptr) return;
  // The last nS samples of the old state followed by the block.
  std::vector<double> joined(s);
  joined.insert(joined.end(), x.begin(), x.end());
  ExpectValues(stateOut, std::vector<double>(joined.end() - static_cast<std::ptrdiff_t>(s.size()), joined.end()),
               "online decimation state differs");
}

// Both polyphase exports; P and Q are absent for the one-shot filter.
void FuzzPolyPhase(Reader& r, const Fault& fault, bool online) {
  Args a(r);
  Float64ArrayHandle X = a.In1D("X"), H = a.In1D("H");
  const int32_t start = a.Int("start", -3, 140, {INT32_MIN, INT32_MAX});
  const int32_t D = a.Int("D", -4, 20, {INT32_MIN, INT32_MAX, -INT32_MAX});
  // Counts beyond the stream are refused before Out is sized.
  const int32_t count = a.Int("count", -3, 140, {INT32_MIN, INT32_MAX});
  Float64ArrayHandle out = a.Out1D("out");
  Float64ArrayHandle P = nullptr, Q = nullptr;
  int32_t advance = 0, useSaved = 0;
  if (online) {
    P = a.InOut1D("P");
    advance = a.Int("advance", -3, 140, {INT32_MIN, INT32_MAX});
    useSaved = a.Int("useSaved", -1, 2, {INT32_MIN});
    Q = a.InOut1D("Q");
  }
  const std::vector<double> x = Values(X), h = Values(H), p = Values(P), q = Values(Q), old = Values(out);
  const int32_t result =
      online ? Run("WvkOnlinePolyPhaseFilterH", a, fault,
                   [&] { return WvkOnlinePolyPhaseFilterH(X, H, start, D, count, out, P, advance, useSaved, Q); })
             : Run("WvkPolyPhaseFilterH", a, fault, [&] { return WvkPolyPhaseFilterH(X, H, start, D, count, out); });
  int32_t first = 0;
  if (x.empty())
    first = 1;
  else if (h.empty())
    first = 18;
  ExpectFirstCheck(result, first, fault);
  if (first != 0 && result == Mapped(first)) Expect(Emptied(Type::k1D, out), "polyphase output not emptied");
  if (fault.kind == Fault::kResize && gResizes >= fault.at && result == Mapped(fault.hostCode))
    Expect(Emptied(Type::k1D, out), "polyphase output not emptied after a failed resize");
  if (first != 0 || a.OutputsAliased()) return;
  if (count <= 0) {
    // Returns at once and changes nothing.
    if (fault.kind != Fault::kAllocation) Expect(result == 0, "polyphase with count <= 0 failed");
    if (result != 0) return;
    Expect(Unchanged(out, a.Before(out)), "polyphase with count <= 0 changed Out");
    if (P) Expect(Unchanged(P, a.Before(P)), "polyphase with count <= 0 changed P");
    if (Q) Expect(Unchanged(Q, a.Before(Q)), "polyphase with count <= 0 changed Q");
    return;
  }
  if (result != 0 || out == nullptr) return;

  std::vector<double> z(p);
  z.insert(z.end(), x.begin(), x.end());
  const auto nz = static_cast<int64_t>(z.size()), M = static_cast<int64_t>(h.size());
  const int64_t first0 = std::max(start, 0);
  const int32_t nSaved = useSaved != 0 ? std::min(static_cast<int32_t>(q.size()), count) : 0;
  std::vector<double> expected(std::max(old.size(), static_cast<std::size_t>(count)));
  std::copy(old.begin(), old.end(), expected.begin());
  for (int64_t i = 0; i < count; ++i) {
    if (i < nSaved) {
      expected[static_cast<std::size_t>(i)] = q[static_cast<std::size_t>(i)];
      continue;
    }
    double acc = 0.0;
    for (int64_t j = 0; j < M; ++j) {
      const int64_t k = first0 + i - j * int64_t{D};
      Expect(k >= 0 && k < nz, "polyphase accepted a position outside the stream");
      acc += h[static_cast<std::size_t>(j)] * z[static_cast<std::size_t>(k)];
    }
    expected[static_cast<std::size_t>(i)] = acc;
  }
  if (static_cast<int64_t>(old.size()) >= count)
    Expect(BlockOf(out) == a.Before(out).block, "polyphase moved an Out block that was large enough");
  ExpectValues(out, expected, "polyphase output differs from its sum");
  if (P != nullptr) {
    std::vector<double> moved(p.size());
    for (std::size_t t = 0; t < p.size(); ++t) {
      const int64_t k = int64_t{advance} + static_cast<int64_t>(t);
      Expect(k >= 0 && k < nz, "polyphase accepted a history move outside the stream");
      moved[t] = z[static_cast<std::size_t>(k)];
    }
    ExpectValues(P, moved, "polyphase history differs");
  }
  if (Q != nullptr) {
    std::vector<double> saved(q.size());
    for (std::size_t t = 0; t < q.size(); ++t) {
      const int64_t k = int64_t{advance} + static_cast<int64_t>(t);
      Expect(k >= 0 && k < static_cast<int64_t>(expected.size()), "polyphase accepted saved outputs outside Out");
      saved[t] = expected[static_cast<std::size_t>(k)];
    }
    ExpectValues(Q, saved, "polyphase saved outputs differ");
  }
}

void FuzzAnalysis2D(Reader& r, const Fault& fault) {
  Args a(r);
  Float64Array2DHandle image = a.In2D("image");
  Float64ArrayHandle lowpass = a.In1D("lowpass"), highpass = a.In1D("highpass");
  const int32_t mode = a.Int("mode", -2, 8, {INT32_MIN, INT32_MAX});
  const int32_t phase = a.Int("phase", -2, 3, {INT32_MIN, INT32_MAX});
  Float64Array2DHandle band[4];
  for (int i = 0; i < 4; ++i) band[i] = a.Out2D(("band" + std::to_string(i + 1)).c_str());
  const Dims size = SizeOf2D(image);
  const int32_t L1 = Size1D(lowpass), L2 = Size1D(highpass);
  const int32_t result = Run("WvkAnalysisFilterBank2DH", a, fault, [&] {
    return WvkAnalysisFilterBank2DH(image, lowpass, highpass, mode, phase, band[0], band[1], band[2], band[3]);
  });
  int32_t first = 0;
  if (size.rows < 1 || size.cols < 1)
    first = 1;
  else if (L1 < 1 || L2 < 1)
    first = 18;
  else if (phase != 0 && phase != 1)
    first = 15;
  ExpectFirstCheck(result, first, fault);
  if (first != 0 && result == Mapped(first)) {
    // These checks come before anything else: the outputs stay as they were.
    for (auto b : band) Expect(Unchanged(b, a.Before(b)), "image analysis changed an output on a failed check");
    return;
  }
  if (result != 0) {
    for (auto b : band) Expect(Emptied(Type::k2D, b), "image analysis output not emptied");
    return;
  }
  const int32_t F = ExtensionLength(L1, L2);
  const int32_t rows = (size.rows + F - phase + 1) / 2, cols = (size.cols + F - phase + 1) / 2;
  for (auto b : band) {
    if (b == nullptr) continue;
    const Dims d = RawDims(b);
    Expect(d.rows == rows && d.cols == cols, "image analysis band of the wrong size");
  }
}

void FuzzSynthesis2D(Reader& r, const Fault& fault) {
  Args a(r);
  Float64Array2DHandle band[4];
  for (int i = 0; i < 4; ++i) band[i] = a.In2D(("band" + std::to_string(i + 1)).c_str());
  Float64ArrayHandle lowpass = a.In1D("lowpass"), highpass = a.In1D("highpass");
  const int32_t phase = a.Int("phase", -2, 3, {INT32_MIN, INT32_MAX});
  // A requested size beyond the full one is ignored, so any value is cheap.
  const int32_t rows = a.Int("rows", -3, 40, {INT32_MIN, INT32_MAX});
  const int32_t cols = a.Int("cols", -3, 40, {INT32_MIN, INT32_MAX});
  Float64Array2DHandle image = a.Out2D("image");
  Dims size;
  for (auto b : band)
    if (SizeOf2D(b).rows > 0) size = SizeOf2D(b);
  const int32_t L1 = Size1D(lowpass), L2 = Size1D(highpass);
  const int32_t result = Run("WvkSynthesisFilterBank2DH", a, fault, [&] {
    return WvkSynthesisFilterBank2DH(band[0], band[1], band[2], band[3], lowpass, highpass, phase, rows, cols, image);
  });
  int32_t first = 0;
  if (size.rows < 1)
    first = 25;
  else if (L1 < 1 || L2 < 1)
    first = 18;
  else if (phase != 0 && phase != 1)
    first = 16;
  ExpectFirstCheck(result, first, fault);
  if (result != 0) {
    Expect(Emptied(Type::k2D, image), "image synthesis output not emptied");
    return;
  }
  const int32_t F = ExtensionLength(L1, L2);
  const int32_t fullRows = 2 * size.rows - F + phase, fullCols = 2 * size.cols - F + phase;
  if (image == nullptr) return;
  const Dims d = RawDims(image);
  Expect(d.rows == (rows > 0 && rows <= fullRows ? rows : fullRows) &&
             d.cols == (cols > 0 && cols <= fullCols ? cols : fullCols),
         "image synthesis output of the wrong size");
}

void FuzzContinuousTransform(Reader& r, const Fault& fault) {
  Args a(r);
  Float64ArrayHandle x = a.In1D("x");
  const int32_t type = a.Int("type", -2, 5, {INT32_MIN, INT32_MAX});
  UserWavelet cluster{};
  UserWavelet* user = nullptr;
  if (r.Byte() % 8 != 7) {
    for (auto& b : cluster.reserved) b = r.Byte();
    cluster.delta = r.Value();
    Log("delta=" + Num(cluster.delta));
    cluster.samples = a.In1D("samples");
    user = &cluster;
  } else {
    Log("user=null");
  }
  Float64ArrayHandle scales = a.InScales("scales");
  const int32_t step = a.Int("step", -3, 70, {INT32_MIN, INT32_MAX});
  Float64Array2DHandle out = a.Out2D("out");
  FilterPair pair{};
  FilterPair* table = nullptr;
  if (r.Byte() % 16 != 15) {
    pair.first = a.Out1D("table.first");
    pair.second = a.Out1D("table.second");
    table = &pair;
  } else {
    Log("table=null");
  }
  const int32_t n = Size1D(x), m = user ? Size1D(user->samples) : 0, S = Size1D(scales);
  const double delta = cluster.delta;
  const std::vector<double> w = user ? Values(user->samples) : std::vector<double>();
  const int32_t result = Run("WvkConWaveletTransformH", a, fault,
                             [&] { return WvkConWaveletTransformH(x, type, user, scales, step, out, table); });
  int32_t first = 0;
  if (n < 1)
    first = 1;
  else if (type == 3 && user != nullptr && (m < 1 || !(delta > 0)))
    first = 30;
  ExpectFirstCheck(result, first, fault);
  // An undefined type is found by the transform, after the outputs are sized.
  const bool sizable =
      out != nullptr && table != nullptr && table->first != nullptr && table->second != nullptr && !a.OutputsAliased();
  if (first == 0 && (type < 0 || type > 3) && sizable && fault.kind == Fault::kNone)
    Expect(result == Mapped(11), "undefined wavelet type not refused with its code");
  if (result != 0) {
    Expect(Emptied(Type::k2D, out), "transform output not emptied");
    if (table) {
      Expect(Emptied(Type::k1D, table->first), "transform table abscissae not emptied");
      Expect(Emptied(Type::k1D, table->second), "transform table values not emptied");
    }
    return;
  }
  Expect(type >= 0 && type <= 3, "transform accepted an undefined wavelet type");
  const int32_t d = step < 1 || step > n ? 1 : step;
  if (out != nullptr) {
    const Dims dims = RawDims(out);
    Expect(dims.rows == n / d && dims.cols == S, "transform output of the wrong size");
  }
  const int32_t M = type == 3 ? m : 1024;
  if (table == nullptr) return;
  for (Float64ArrayHandle h : {table->first, table->second})
    if (h != nullptr) Expect(Size1D(h) == M, "transform table of the wrong size");
  // A caller's wavelet comes back as its samples times the sampling interval.
  if (type == 3 && table->second != nullptr) {
    std::vector<double> scaled(w.size());
    for (std::size_t i = 0; i < w.size(); ++i) scaled[i] = delta * w[i];
    ExpectValues(table->second, scaled, "transform table values are not delta times the samples");
  }
}

void FuzzMotherWavelet(Reader& r, const Fault& fault) {
  Args a(r);
  FilterPair filters{};
  FilterPair* pair = nullptr;
  if (r.Byte() % 16 != 15) {
    filters.first = a.In1D("h");
    filters.second = a.In1D("g");
    pair = &filters;
  } else {
    Log("filters=null");
  }
  const int32_t nh = pair ? Size1D(pair->first) : 0, ng = pair ? Size1D(pair->second) : 0;
  const int32_t n = std::max(nh, ng);
  // Levels up to 12 keep the outputs small. The work grows as J n^2 2^J (about 40 ns a product with
  // the coverage and sanitizer instrumentation): long filters get lower levels, so that one call stays
  // within a few tens of milliseconds.
  int32_t level = a.Int("level", -2, 12, {INT32_MIN, INT32_MAX, 31});
  const int32_t asked = level;
  while (level > 1 && level <= 12 && int64_t{level} * n * n * (int64_t{1} << level) > (int64_t{1} << 20)) --level;
  if (level != asked) Log("level->" + std::to_string(level));
  Float64ArrayHandle phi = a.Out1D("phi"), psi = a.Out1D("psi");
  double stepValue = 12345.0;
  double* step = r.Byte() % 16 != 15 ? &stepValue : nullptr;
  const int32_t result =
      Run("WvkMotherWavScalingH", a, fault, [&] { return WvkMotherWavScalingH(pair, level, phi, psi, step); });
  int32_t first = 0;
  if (nh < 1 || ng < 1)
    first = 18;
  else if (level < 1)
    first = 17;
  ExpectFirstCheck(result, first, fault);
  if (result != 0) {
    Expect(Emptied(Type::k1D, phi) && Emptied(Type::k1D, psi), "mother wavelet outputs not emptied");
    if (step) Expect(stepValue == 0.0, "mother wavelet step not 0 after a failure");
    return;
  }
  // 2^J must be a 32-bit count.
  Expect(level >= 1 && level <= 30, "mother wavelet accepted a level whose counts do not fit");
  const int64_t c = int64_t{n - 1} << level;
  for (Float64ArrayHandle h : {phi, psi})
    if (h != nullptr) Expect(Size1D(h) == c, "mother wavelet outputs of the wrong size");
  if (step) Expect(stepValue == std::ldexp(1.0, -level), "mother wavelet step is not 2^-J");
}

// The denoiser: signal, level count, rule, soft, scaling, mode, the analysis and synthesis pairs (each
// null now and then), phase, approximation treatment, output.
void FuzzDeNoise(Reader& r, const Fault& fault) {
  Args a(r);
  Float64ArrayHandle x = a.In1D("x");
  const int32_t levels = a.Int("levels", -2, 9, {INT32_MIN, INT32_MAX, 40});
  const int32_t rule = a.Int("rule", -1, 4, {INT32_MIN, INT32_MAX});
  const int32_t soft = a.Int("soft", -1, 1, {INT32_MIN});
  const int32_t scaling = a.Int("scaling", -1, 3, {INT32_MAX});
  const int32_t mode = a.Int("mode", -1, 7, {INT32_MIN, INT32_MAX});
  FilterPair pairs[2]{};
  FilterPair* analysis = nullptr;
  FilterPair* synthesis = nullptr;
  for (int k = 0; k < 2; ++k) {
    if (r.Byte() % 16 == 15) {
      Log(k == 0 ? "analysis=null" : "synthesis=null");
      continue;
    }
    pairs[k].first = a.In1D(k == 0 ? "analysis.low" : "synthesis.low", 24);
    pairs[k].second = a.In1D(k == 0 ? "analysis.high" : "synthesis.high", 24);
    (k == 0 ? analysis : synthesis) = &pairs[k];
  }
  const auto phase = static_cast<uint32_t>(a.Int("phase", 0, 2, {-1, INT32_MIN}));
  const auto approximation = static_cast<uint32_t>(a.Int("approximation", 0, 3, {65536, 65537, 0x10003, -1}));
  Float64ArrayHandle out = a.Out1D("out");
  // Sizes before the call: the output may be one of the inputs' handles.
  const int32_t n = Size1D(x);
  bool emptyFilter = false;
  for (const FilterPair* p : {analysis, synthesis})
    emptyFilter = emptyFilter || p == nullptr || Size1D(p->first) < 1 || Size1D(p->second) < 1;
  const int32_t result = Run("WvkDeNoise1DH", a, fault, [&] {
    return WvkDeNoise1DH(x, levels, rule, soft, scaling, mode, analysis, synthesis, phase, approximation, out);
  });
  int32_t first = 0;
  if (n < 1)
    first = 1;
  else if (emptyFilter)
    first = 18;
  else if (levels < 0)
    first = 12;
  else if (phase > 1)
    first = 16;
  ExpectFirstCheck(result, first, fault);
  if (result != 0) {
    Expect(Emptied(Type::k1D, out), "denoising output not emptied");
    return;
  }
  Expect(Size1D(out) == n, "denoising output not of the signal's length");
}

int gFileFd = -1;

void FuzzCoefficientFile(Reader& r, const Fault& fault) {
  Args a(r);
  const uint8_t which = r.Byte() % 16;
  const char* path = which == 15 ? nullptr : which == 14 ? "/nonexistent/wvk_exports_fuzzer" : gCoeffPath.c_str();
  Log(std::string("path=") + (path ? path : "null"));
  FilterPair analysis{}, synthesis{};
  FilterPair* pa = nullptr;
  FilterPair* ps = nullptr;
  if (r.Byte() % 16 != 15) {
    analysis.first = a.Out1D("analysis.first");
    analysis.second = a.Out1D("analysis.second");
    pa = &analysis;
  } else {
    Log("analysis=null");
  }
  switch (r.Byte() % 16) {
    case 15:
      Log("synthesis=null");
      break;
    case 14:
      // The same cluster for both pairs.
      ps = pa;
      Log("synthesis=analysis");
      break;
    default:
      synthesis.first = a.Out1D("synthesis.first");
      synthesis.second = a.Out1D("synthesis.second");
      ps = &synthesis;
  }
  const std::span<const uint8_t> file = r.Rest();
  const std::size_t bytes = std::min(file.size(), kMaxFile);
  if (gFileFd < 0 || ftruncate(gFileFd, 0) != 0 ||
      pwrite(gFileFd, file.data(), bytes, 0) != static_cast<ssize_t>(bytes))
    Fail("cannot write the coefficient file");
  Log("file[" + std::to_string(bytes) + "]");
  const int32_t result = Run("WvkReadCoeffWFBDH", a, fault, [&] { return WvkReadCoeffWFBDH(path, pa, ps); });
  Float64ArrayHandle outs[4] = {pa ? pa->first : nullptr, pa ? pa->second : nullptr, ps ? ps->first : nullptr,
                                ps ? ps->second : nullptr};
  if (path != gCoeffPath.c_str()) Expect(result == Mapped(28) || fault.kind == Fault::kAllocation, "missing file read");
  if (result == Mapped(28) || result == Mapped(29)) {
    for (auto h : outs)
      if (h) Expect(Unchanged(h, a.Before(h)), "coefficient reader changed an output on a failed read");
    return;
  }
  if (result != 0) return;
  // Each group holds at least one number.
  for (auto h : outs)
    if (h) Expect(Size1D(h) >= 1, "coefficient reader returned an empty group");
}

void FuzzStringConvert(Reader& r, const Fault& fault) {
  Args a(r);
  TextHandle in = a.InText("in");
  const int32_t mode = a.Int("mode", -2, 3, {INT32_MIN, INT32_MAX});
  TextHandle out = a.OutText("out");
  const int32_t n = static_cast<int32_t>(DeclaredCount(Type::kText, in));
  const int32_t result = Run("StringConvertH", a, fault, [&] { return StringConvertH(in, mode, out); });
  if (out == nullptr) return;
  if (fault.kind == Fault::kNone) Expect(result == 0, "numeric text normalisation failed");
  if (result != 0) return;
  const unsigned char* block = BlockOf(out);
  Expect(block != nullptr, "normalised text without a block");
  const int32_t k = RawInt(block);
  Expect(k >= 0 && k <= n, "normalised text longer than its input");
  for (int32_t i = 0; i < k; ++i) {
    const unsigned char c = block[4 + i];
    Expect(c != (mode == 1 ? '.' : ','), "normalised text keeps the other decimal separator");
  }
}

struct Export {
  const char* name;
  void (*fuzz)(Reader&, const Fault&);
};

const Export kExports[] = {
    {"WvkDecimationFilterH", FuzzDecimation},
    {"WvkInterpolationFilterH", FuzzInterpolation},
    {"WvkOnlineDecimationFilterH", FuzzOnlineDecimation},
    {"WvkOnlinePolyPhaseFilterH", [](Reader& r, const Fault& f) { FuzzPolyPhase(r, f, true); }},
    {"WvkPolyPhaseFilterH", [](Reader& r, const Fault& f) { FuzzPolyPhase(r, f, false); }},
    {"WvkAnalysisFilterBank2DH", FuzzAnalysis2D},
    {"WvkSynthesisFilterBank2DH", FuzzSynthesis2D},
    {"WvkConWaveletTransformH", FuzzContinuousTransform},
    {"WvkMotherWavScalingH", FuzzMotherWavelet},
    {"WvkReadCoeffWFBDH", FuzzCoefficientFile},
    {"StringConvertH", FuzzStringConvert},
    {"WvkDeNoise1DH", FuzzDeNoise},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gTrace = std::getenv("WVK_EXPORTS_FUZZ_TRACE") != nullptr;
  // The host names its run-time module once, before any other export.
  if (void* runtime = dlopen("libdxrt.so", RTLD_NOW | RTLD_NOLOAD)) {
    // Kept open: the library holds it as the run-time module for the life of the process.
    if (SetDXRTModule(runtime) != runtime) Fail("SetDXRTModule did not return its argument");
  }
  // One coefficient file for the whole process, rewritten for each input. It is unlinked at once and
  // reached through /proc, so that nothing is left behind even when the process dies.
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/wvk_exports_XXXXXX";
  gFileFd = mkstemp(pattern.data());
  if (gFileFd < 0) Fail("cannot make the coefficient file");
  gCoeffPath = "/proc/self/fd/" + std::to_string(gFileFd);
  if (access(gCoeffPath.c_str(), R_OK) == 0) {
    unlink(pattern.c_str());
  } else {
    gCoeffPath = pattern;  // left behind only if the process dies
    std::atexit([] { unlink(gCoeffPath.c_str()); });
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r(data, size);
  gLog.clear();
  const Export& e = kExports[r.Byte() % (sizeof kExports / sizeof kExports[0])];
  const Fault fault = ReadFault(r);
  e.fuzz(r, fault);
  return 0;
}
