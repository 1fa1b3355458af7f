// Host arrays for tests: owners of stand-in run-time handles, and helpers for the failure paths that
// every export shares (resize failures and scratch allocation failures).
#ifndef WVK_TESTS_HOST_ARRAYS_H
#define WVK_TESTS_HOST_ARRAYS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/scratch.h"
#include "dxrt/dxrt.h"
#include "wvk/wvk.h"

namespace wvk::test {

// A one-dimensional float64 host array. `handle` is the export argument (outputs are passed by value,
// exactly as a host passes them).
class Array1D {
 public:
  Array1D() : handle(DxrtNewArray1D(0, nullptr)) {}
  Array1D(std::initializer_list<double> v) : Array1D(std::vector<double>(v)) {}
  explicit Array1D(const std::vector<double>& v) : handle(DxrtNewArray1D(static_cast<int32_t>(v.size()), v.data())) {}
  Array1D(const Array1D&) = delete;
  Array1D& operator=(const Array1D&) = delete;
  ~Array1D() { DxrtFreeArray1D(handle); }

  int32_t size() const { return DxrtSize1D(handle); }
  std::vector<double> values() const {
    std::vector<double> v(static_cast<std::size_t>(std::max(size(), 0)));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = DxrtGet1D(handle, static_cast<int32_t>(i));
    return v;
  }
  // Overwrites the size field only (for negative-size and huge-size tests).
  void SetSizeField(int32_t n) { std::memcpy(*handle, &n, 4); }

  Float64ArrayHandle handle;
};

class Array2D {
 public:
  Array2D() : handle(DxrtNewArray2D(0, 0, nullptr)) {}
  Array2D(int32_t rows, int32_t cols, const std::vector<double>& v)
      : handle(DxrtNewArray2D(rows, cols, v.empty() ? nullptr : v.data())) {}
  Array2D(const Array2D&) = delete;
  Array2D& operator=(const Array2D&) = delete;
  ~Array2D() { DxrtFreeArray2D(handle); }

  int32_t rows() const { return Dim(0); }
  int32_t cols() const { return Dim(1); }
  std::vector<double> values() const {
    const int64_t n = int64_t{std::max(rows(), 0)} * std::max(cols(), 0);
    std::vector<double> v(static_cast<std::size_t>(n));
    if (n > 0) std::memcpy(v.data(), reinterpret_cast<const unsigned char*>(*handle) + 8, v.size() * 8);
    return v;
  }
  void SetDims(int32_t rows, int32_t cols) {
    std::memcpy(*handle, &rows, 4);
    std::memcpy(reinterpret_cast<unsigned char*>(*handle) + 4, &cols, 4);
  }

  Float64Array2DHandle handle;

 private:
  int32_t Dim(int i) const {
    int32_t d;
    std::memcpy(&d, reinterpret_cast<const unsigned char*>(*handle) + 4 * i, 4);
    return d;
  }
};

class Text {
 public:
  Text() : handle(DxrtNewText(0, nullptr)) {}
  explicit Text(const std::string& s)
      : handle(DxrtNewText(static_cast<int32_t>(s.size()), reinterpret_cast<const uint8_t*>(s.data()))) {}
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { DxrtFreeText(handle); }

  std::string str() const {
    int32_t n;
    std::memcpy(&n, *handle, 4);
    return std::string(reinterpret_cast<const char*>(*handle) + 4, static_cast<std::size_t>(std::max(n, 0)));
  }

  TextHandle handle;
};

// Runs `call` once to count the scratch allocations it makes, then once more for each of them with that
// allocation made to fail, expecting -20001 each time. `call` must set up fresh outputs on every run.
// Returns the number of allocations seen.
inline int64_t ExpectEveryAllocationFailureReported(const std::function<int32_t()>& call) {
  wvk::testing::FailAllocationAt(0);
  const int32_t ok = call();
  const int64_t n = wvk::testing::AllocationCount();
  EXPECT_EQ(ok, 0) << "the call must succeed without injected failures";
  for (int64_t k = 1; k <= n; ++k) {
    wvk::testing::FailAllocationAt(k);
    EXPECT_EQ(call(), -20001) << "allocation " << k << " of " << n;
  }
  wvk::testing::FailAllocationAt(0);
  return n;
}

// As above for the host's resize routine: each resize the call makes fails in turn with host code 7,
// which the host must see as -42207.
inline int32_t ExpectEveryResizeFailureReported(const std::function<int32_t()>& call) {
  DxrtFailResizeAt(0, 0);
  const int32_t ok = call();
  const int32_t n = DxrtResizeCount();
  EXPECT_EQ(ok, 0) << "the call must succeed without injected failures";
  for (int32_t k = 1; k <= n; ++k) {
    DxrtFailResizeAt(k, 7);
    EXPECT_EQ(call(), -42207) << "resize " << k << " of " << n;
  }
  DxrtFailResizeAt(0, 0);
  return n;
}

}  // namespace wvk::test

#endif
