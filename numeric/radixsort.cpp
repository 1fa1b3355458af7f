// The radix sort of non-negative float64 values (radixsort.h).
#include "numeric/radixsort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "numeric/bucketrank.h"

namespace wvk {
namespace {

// Six digits of 11 bits cover the 63 bits below the sign bit (the last digit has 8 of them).
constexpr int kDigitBits = 11;
constexpr int kDigits = 6;
constexpr uint32_t kBuckets = 1u << kDigitBits;
constexpr uint64_t kMask = kBuckets - 1;

// Below this size a comparison sort is quicker than six counting passes; on non-negative values it
// gives the same sequence.
constexpr int32_t kSmall = 512;

uint64_t Key(double v) noexcept { return std::bit_cast<uint64_t>(v); }
double Value(uint64_t k) noexcept { return std::bit_cast<double>(k); }

}  // namespace

void RadixSortNonNegative(double* values, double* scratch, int32_t count) noexcept {
  if (count <= 1) return;
  if (count < kSmall) {
    std::sort(values, values + count);
    return;
  }
  const auto n = static_cast<std::size_t>(count);
  // All six histograms in one pass over the keys.
  std::array<std::array<uint32_t, kBuckets>, kDigits> counts{};
  for (std::size_t i = 0; i < n; ++i) {
    const uint64_t k = Key(values[i]);
    for (int d = 0; d < kDigits; ++d) ++counts[d][(k >> (d * kDigitBits)) & kMask];
  }
  double* from = values;
  double* to = scratch;
  for (int d = 0; d < kDigits; ++d) {
    std::array<uint32_t, kBuckets>& c = counts[d];
    const int shift = d * kDigitBits;
    // A digit that every key shares moves nothing.
    if (c[(Key(from[0]) >> shift) & kMask] == n) continue;
    CountsToStarts(c.data(), kBuckets);
    for (std::size_t i = 0; i < n; ++i) {
      const uint64_t k = Key(from[i]);
      to[c[(k >> shift) & kMask]++] = Value(k);
    }
    std::swap(from, to);
  }
  if (from != values) std::memcpy(values, from, n * sizeof(double));
}

}  // namespace wvk
