// The rules of a filter pair: extension length, alignment, centring and upsampling (filterbank.h).
#include "filters/filterbank.h"

#include <algorithm>

namespace wvk {

int32_t ExtensionLength(int32_t lengthA, int32_t lengthB) noexcept {
  if (lengthA == lengthB) return lengthA - 1;
  const int32_t longest = std::max(lengthA, lengthB);
  return longest % 2 ? longest : longest - 1;
}

namespace {

// Zeroes both arrays of `size` and lays each filter in from its offset. The clamps only keep a
// mismatched size from writing past the arrays; element loops because GCC 12 at -O3 cannot see that a
// clamped std::copy count is never negative.
void PlaceFilterPair(FilterPairView pair, int32_t size, int32_t atA, int32_t atB, double* first,
                     double* second) noexcept {
  std::fill(first, first + size, 0.0);
  std::fill(second, second + size, 0.0);
  const auto place = [size](Filter f, int32_t at, double* to) {
    if (f.taps == nullptr) return;
    for (int32_t i = 0; i < f.length && at + i < size; ++i) to[at + i] = f.taps[i];
  };
  place(pair.first, atA, first);
  place(pair.second, atB, second);
}

}  // namespace

void AlignFilterPair(FilterPairView pair, int32_t size, double* first, double* second) noexcept {
  if (size <= 0) return;
  const int32_t lengthA = pair.first.length, lengthB = pair.second.length;
  int32_t atA = 0, atB = 0;
  if (lengthA > lengthB) {
    atA = lengthA % 2;
    atB = static_cast<int32_t>((int64_t{lengthA} + atA - lengthB) / 2);
  } else if (lengthB > lengthA) {
    atB = lengthB % 2;
    atA = static_cast<int32_t>((int64_t{lengthB} + atB - lengthA) / 2);
  }
  // Callers size the arrays as L + 1, which always holds both filters.
  PlaceFilterPair(pair, size, atA, atB, first, second);
}

void CentreFilterPair(FilterPairView pair, int32_t size, double* first, double* second) noexcept {
  if (size <= 0) return;
  const int32_t lengthA = pair.first.length, lengthB = pair.second.length;
  int32_t atA = 0, atB = 0;
  if (lengthB < lengthA)
    atB = (size - lengthB) / 2;
  else if (lengthA < lengthB)
    atA = (size - lengthA) / 2;
  PlaceFilterPair(pair, size, atA, atB, first, second);
}

void Upsample(const double* values, int32_t count, int32_t factor, double* out) noexcept {
  if (count <= 0 || factor <= 0) return;
  std::fill(out, out + int64_t{count} * factor, 0.0);
  for (int64_t i = 0; i < count; ++i) out[i * factor] = values[i];
}

}  // namespace wvk
