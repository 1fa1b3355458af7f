// Float64 samples kept at any alignment, such as the data of a host's one-dimensional block (4-byte
// aligned). They are never accessed through a double pointer, only copied with memcpy.
#ifndef WVK_CORE_SAMPLES_H
#define WVK_CORE_SAMPLES_H

#include <cstdint>
#include <cstring>

namespace wvk {

struct UnalignedSamples {
  const unsigned char* bytes = nullptr;
  int32_t count = 0;

  static UnalignedSamples Of(const double* values, int32_t n) noexcept {
    return {reinterpret_cast<const unsigned char*>(values), n};
  }
  // Copies samples first .. first + n - 1 to dst.
  void CopyTo(double* dst, int64_t first, int64_t n) const noexcept {
    if (n > 0) std::memcpy(dst, bytes + first * 8, static_cast<std::size_t>(n) * 8);
  }
};

// Float64 outputs kept at any alignment: written with memcpy, or directly where they are aligned.
struct UnalignedSink {
  unsigned char* bytes = nullptr;
  int32_t count = 0;

  static UnalignedSink Of(double* values, int32_t n) noexcept { return {reinterpret_cast<unsigned char*>(values), n}; }
  // The outputs as a double array when they happen to be aligned for it, else null.
  double* Aligned() const noexcept {
    return reinterpret_cast<std::uintptr_t>(bytes) % alignof(double) == 0 ? reinterpret_cast<double*>(bytes) : nullptr;
  }
  void Store(int64_t i, double value) const noexcept { std::memcpy(bytes + i * 8, &value, 8); }
  // Writes src[0 .. n-1] to outputs first .. first + n - 1.
  void Store(int64_t first, const double* src, int64_t n) const noexcept {
    if (n > 0) std::memcpy(bytes + first * 8, src, static_cast<std::size_t>(n) * 8);
  }
  // Sets outputs first .. first + n - 1 to +0.0 (all bits clear).
  void Zero(int64_t first, int64_t n) const noexcept {
    if (n > 0) std::memset(bytes + first * 8, 0, static_cast<std::size_t>(n) * 8);
  }
};

}  // namespace wvk

#endif
