// Owners of the stand-in run-time's handles for C++ hosts (tests, tools, benchmarks, fuzz targets): each
// makes its handle on construction and frees it on destruction. Header-only over dxrt.h.
#ifndef WVK_DXRT_HPP
#define WVK_DXRT_HPP

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "dxrt/dxrt.h"

namespace dxrt {

// A one-dimensional float64 host array. `handle` is the export argument; an output is passed by value,
// as a host passes it, and the library resizes it through the run-time.
class Array1D {
 public:
  Array1D() : handle(DxrtNewArray1D(0, nullptr)) {}
  Array1D(std::initializer_list<double> v) : Array1D(std::vector<double>(v)) {}
  explicit Array1D(const std::vector<double>& v)
      : handle(DxrtNewArray1D(static_cast<int32_t>(v.size()), v.empty() ? nullptr : v.data())) {}
  // The n values at v, e.g. one block of a longer buffer (v may be null: n zeros).
  Array1D(const double* v, int32_t n) : handle(DxrtNewArray1D(n, v)) {}
  Array1D(Array1D&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
  Array1D(const Array1D&) = delete;
  Array1D& operator=(const Array1D&) = delete;
  Array1D& operator=(Array1D&&) = delete;
  ~Array1D() {
    if (handle != nullptr) DxrtFreeArray1D(handle);
  }

  Float64ArrayHandle get() const { return handle; }
  int32_t size() const { return DxrtSize1D(handle); }
  std::vector<double> values() const {
    std::vector<double> v(static_cast<std::size_t>(std::max(size(), 0)));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = DxrtGet1D(handle, static_cast<int32_t>(i));
    return v;
  }
  // Overwrites the size field only, as a damaged host array would hold it (for tests of such input).
  void SetSizeField(int32_t n) { std::memcpy(*handle, &n, 4); }

  Float64ArrayHandle handle;
};

// A two-dimensional float64 host array of rows x cols values, row-major.
class Array2D {
 public:
  Array2D() : handle(DxrtNewArray2D(0, 0, nullptr)) {}
  Array2D(int32_t rows, int32_t cols, const std::vector<double>& v)
      : handle(DxrtNewArray2D(rows, cols, v.empty() ? nullptr : v.data())) {}
  Array2D(Array2D&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
  Array2D(const Array2D&) = delete;
  Array2D& operator=(const Array2D&) = delete;
  Array2D& operator=(Array2D&&) = delete;
  ~Array2D() {
    if (handle != nullptr) DxrtFreeArray2D(handle);
  }

  Float64Array2DHandle& get() { return handle; }
  Float64Array2DHandle get() const { return handle; }  // the handle, from a const owner
  // The sizes as the handle holds them (negative ones included).
  int32_t rows() const { return Dim(0); }
  int32_t cols() const { return Dim(1); }
  std::vector<double> values() const {
    const int64_t n = int64_t{std::max(rows(), 0)} * std::max(cols(), 0);
    std::vector<double> v(static_cast<std::size_t>(n));
    if (n > 0) std::memcpy(v.data(), reinterpret_cast<const unsigned char*>(*handle) + 8, v.size() * sizeof(double));
    return v;
  }
  // Overwrites the two size fields only (for tests of damaged input).
  void SetDims(int32_t rows, int32_t cols) {
    std::memcpy(*handle, &rows, 4);
    std::memcpy(reinterpret_cast<unsigned char*>(*handle) + 4, &cols, 4);
  }

  Float64Array2DHandle handle;

 private:
  int32_t Dim(int i) const {
    int32_t d = 0;
    std::memcpy(&d, reinterpret_cast<const unsigned char*>(*handle) + 4 * i, 4);
    return d;
  }
};

// A host text.
class Text {
 public:
  Text() : handle(DxrtNewText(0, nullptr)) {}
  explicit Text(const std::string& s)
      : handle(DxrtNewText(static_cast<int32_t>(s.size()), reinterpret_cast<const uint8_t*>(s.data()))) {}
  Text(Text&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  Text& operator=(Text&&) = delete;
  ~Text() {
    if (handle != nullptr) DxrtFreeText(handle);
  }

  std::string str() const {
    int32_t n = 0;
    std::memcpy(&n, *handle, 4);
    return std::string(reinterpret_cast<const char*>(*handle) + 4, static_cast<std::size_t>(std::max(n, 0)));
  }

  TextHandle handle;
};

}  // namespace dxrt

#endif
