// Handles for programs that are not linked to the stand-in run-time: blocks laid out by hand.
#ifndef WVK_TESTS_BINDING_SUPPORT_H
#define WVK_TESTS_BINDING_SUPPORT_H

#include <cstdlib>
#include <cstring>
#include <vector>

#include "wvk/wvk.h"

namespace wvk::test {

// Builds, reads and frees array blocks made of a 4-byte count followed directly by the doubles.
// The values therefore start at offset 4, which is not a multiple of 8, so they are moved with
// memcpy and not through a double pointer.
inline Float64ArrayHandle MakeArray(const std::vector<double>& v) {
  auto** h = static_cast<WvkF64Arr1D**>(std::malloc(sizeof(WvkF64Arr1D*)));
  auto* block = static_cast<unsigned char*>(std::malloc(4 + v.size() * 8 + 8));
  const auto n = static_cast<int32_t>(v.size());
  std::memcpy(block, &n, 4);
  if (!v.empty()) std::memcpy(block + 4, v.data(), v.size() * 8);
  *h = reinterpret_cast<WvkF64Arr1D*>(block);
  return h;
}

inline std::vector<double> ReadArray(Float64ArrayHandle h) {
  int32_t n;
  std::memcpy(&n, *h, 4);
  std::vector<double> v(static_cast<std::size_t>(n));
  if (n > 0) std::memcpy(v.data(), reinterpret_cast<unsigned char*>(*h) + 4, v.size() * 8);
  return v;
}

// The block goes first, because its address is stored in the handle.
inline void FreeArray(Float64ArrayHandle h) {
  std::free(*h);
  std::free(h);
}

}  // namespace wvk::test

#endif
