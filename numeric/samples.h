// Float64 samples kept at any alignment, such as the data of a host's one-dimensional block (4-byte
// aligned). They are never read through a double pointer, only copied out with memcpy.
#ifndef WVK_NUMERIC_SAMPLES_H
#define WVK_NUMERIC_SAMPLES_H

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

}  // namespace wvk

#endif
