// Handles for programs that are not linked to the stand-in run-time: blocks laid out by hand.
#ifndef WVK_TESTS_BINDING_SUPPORT_H
#define WVK_TESTS_BINDING_SUPPORT_H

#include <cstdlib>
#include <cstring>
#include <vector>

#include "wvk/wvk.h"

#if defined(_WIN32)
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  include <windows.h>
// Names that the test program itself exports, as a host program does.
#  define WVK_TEST_EXPORT __declspec(dllexport)
#else
#  include <dlfcn.h>
#  define WVK_TEST_EXPORT __attribute__((visibility("default")))
#endif

namespace wvk::test {

// A loaded system module that is not a host run-time.
inline void* SystemModule() {
#if defined(_WIN32)
  return GetModuleHandleA("kernel32.dll");
#else
  return dlopen("libm.so.6", RTLD_NOW);
#endif
}

// Loads the stand-in run-time without making its names visible to the rest of the process.
inline void* LoadRuntime() {
#if defined(_WIN32)
  return LoadLibraryA(DXRT_PATH);
#else
  return dlopen(DXRT_PATH, RTLD_NOW | RTLD_LOCAL);
#endif
}

// True when the process finds "gDXRTVersion" without naming a module (the main program on Windows).
inline bool RuntimeMarkerIsGlobal() {
#if defined(_WIN32)
  return GetProcAddress(GetModuleHandleA(nullptr), "gDXRTVersion") != nullptr;
#else
  return dlsym(RTLD_DEFAULT, "gDXRTVersion") != nullptr;
#endif
}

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

inline void FreeArray(Float64ArrayHandle h) {
  std::free(*h);
  std::free(h);
}

}  // namespace wvk::test

#endif
