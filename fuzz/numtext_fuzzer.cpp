// Fuzzes numeric text normalisation: checks the shape of the result, that it keeps exactly the number
// characters of the input, that both separator modes agree apart from the separator, and that the export
// gives the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coeffio/numtext.h"
#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace {

// Every input is normalised in mode 0 and in mode 1, and CheckShape compares each result with the
// number characters picked straight from the input. The two results are then compared with each
// other, and the one whose mode is drawn from the first byte becomes the expected output of
// StringConvertH. A broken rule goes to Fail, which aborts so that the fuzzer records the input.
// Nothing is kept from one input to the next.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "numtext_fuzzer: %s\n", what);
  std::abort();
}

bool IsNumberChar(uint8_t c) {
  return (c >= '0' && c <= '9') || c == 'E' || c == 'e' || c == '.' || c == ',' || c == '+' || c == '-';
}

bool IsSeparator(uint8_t c) { return c == ' ' || c == '\n'; }

// Mode 1 writes the comma, any other mode the point: "1.5" becomes "1,5" in mode 1, and "1,5"
// becomes "1.5" in mode 0.
uint8_t Mapped(uint8_t c, int32_t mode) {
  if (mode == 1 && c == '.') return ',';
  if (mode != 1 && c == ',') return '.';
  return c;
}

std::vector<uint8_t> Normalise(const uint8_t* data, int32_t n, int32_t mode) {
  // One byte more than the contract asks for, to see that it is never written.
  std::vector<uint8_t> out(static_cast<std::size_t>(n) + 1, 0xA5);
  const int32_t k = wvk::NormaliseNumericText(data, n, mode, out.data());
  // Must come before the resize below, where a negative length would turn into a huge size.
  if (k < 0 || k > n) Fail("length out of range");
  if (out[static_cast<std::size_t>(n)] != 0xA5) Fail("wrote past the input length");
  out.resize(static_cast<std::size_t>(k));
  return out;
}

void CheckShape(const std::vector<uint8_t>& out, const uint8_t* data, int32_t n, int32_t mode) {
  std::vector<uint8_t> kept;
  for (int32_t i = 0; i < n; ++i)
    if (IsNumberChar(data[i])) kept.push_back(Mapped(data[i], mode));
  std::vector<uint8_t> numbers;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const uint8_t c = out[i];
    if (IsNumberChar(c)) {
      numbers.push_back(c);
      continue;
    }
    if (!IsSeparator(c)) Fail("byte that is neither a number character nor a separator");
    if (i == 0) Fail("leading separator");
    // Reading i - 1 is in range because a separator at index 0 has already failed.
    if (IsSeparator(out[i - 1])) Fail("two separators in a row");
    // A final newline is accepted; only a final space is refused.
    if (c == ' ' && i + 1 == out.size()) Fail("final space");
  }
  if (numbers != kept) Fail("number characters not kept exactly");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The cap of 1 MiB also keeps the narrowing to int32_t exact.
  if (size > (1u << 20)) return 0;
  const auto n = static_cast<int32_t>(size);
  const std::vector<uint8_t> point = Normalise(data, n, 0);
  const std::vector<uint8_t> comma = Normalise(data, n, 1);
  CheckShape(point, data, n, 0);
  CheckShape(comma, data, n, 1);
  if (point.size() != comma.size()) Fail("modes differ in length");
  // Mapping with mode 0 turns commas back into points, so spaces and newlines must match in place
  // as well.
  for (std::size_t i = 0; i < point.size(); ++i)
    if (Mapped(comma[i], 0) != point[i]) Fail("modes differ beyond the separator");

  const dxrt::Text in(std::string(reinterpret_cast<const char*>(data), size));
  const dxrt::Text out;
  // An input starting with '1' (49, odd) runs the export in mode 1, one starting with '0' (48) in
  // mode 0; an empty input uses mode 0.
  const int32_t mode = size > 0 && data[0] % 2 == 1 ? 1 : 0;
  if (StringConvertH(in.handle, mode, out.handle) != 0) Fail("export failed");
  const std::vector<uint8_t>& expected = mode == 1 ? comma : point;
  const std::string got = out.str();
  // Lengths are compared first so that memcmp stays inside both buffers, and it is skipped for
  // empty results, whose data pointer may be null.
  if (got.size() != expected.size() || (!expected.empty() && std::memcmp(got.data(), expected.data(), got.size()) != 0))
    Fail("export differs from the direct result");
  return 0;
}
