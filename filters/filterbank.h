// Views of the filters that travel together: one filter, a filter pair, and the four filters of a bank.
//
// A view borrows the caller's taps; it owns nothing and allocates nothing. Taps are in convolution order
// (output = sum of taps[k] times the input k samples earlier).
#ifndef WVK_FILTERS_FILTERBANK_H
#define WVK_FILTERS_FILTERBANK_H

#include <cstdint>

namespace wvk {

struct Filter {
  const double* taps = nullptr;
  int32_t length = 0;
};

// Two filters used together; by the library's convention the low-pass filter is the first.
struct FilterPairView {
  Filter first;
  Filter second;
};

// The analysis pair and the synthesis pair of a filter bank.
struct FilterBankView {
  FilterPairView analysis;
  FilterPairView synthesis;
};

// Extension length L of a filter pair: lengthA - 1 for equal lengths, else the larger length made odd
// (m if odd, m - 1 if even). Cannot fail.
int32_t ExtensionLength(int32_t lengthA, int32_t lengthB) noexcept;
inline int32_t ExtensionLength(FilterPairView pair) noexcept {
  return ExtensionLength(pair.first.length, pair.second.length);
}

}  // namespace wvk

#endif
