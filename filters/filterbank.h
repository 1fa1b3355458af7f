// Views of the filters that travel together: one filter, a filter pair, and the four filters of a bank;
// and the rules of a filter pair (extension length, alignment, centring, upsampling).
//
// A view borrows the caller's taps; it owns nothing and allocates nothing. Taps are in convolution order
// (output = sum of taps[k] times the input k samples earlier).
//
// The names of quantities (filter length `length`, extension length `L`, band lengths `countA` and
// `countB`, ...) are those of the library's one glossary, docs/dev/glossary.md.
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

// ---- The rules of a filter pair ----

// Extension length L of a filter pair: lengthA - 1 for equal lengths, else the larger length made odd
// (m if odd, m - 1 if even). Cannot fail.
int32_t ExtensionLength(int32_t lengthA, int32_t lengthB) noexcept;
inline int32_t ExtensionLength(FilterPairView pair) noexcept {
  return ExtensionLength(pair.first.length, pair.second.length);
}

// Alignment, for the one-level transforms: lays pair.first into first and pair.second into second, size
// values each (L + 1 holds both): the longer filter ends at the last element, the shorter sits in the
// middle rounded towards the start; equal lengths both start at 0. A size too small for a filter cuts
// it short instead of writing past the arrays.
void AlignFilterPair(FilterPairView pair, int32_t size, double* first, double* second) noexcept;

// Centring, for the cascade of the mother wavelet: lays pair.first into first and pair.second into
// second, size values each (size at least both lengths), zero-filled: the longer filter from index 0,
// the shorter from floor((size - its length) / 2); equal lengths both from 0. The outputs must not
// overlap the taps.
void CentreFilterPair(FilterPairView pair, int32_t size, double* first, double* second) noexcept;

// Upsampling by factor: out (count * factor values) = 0 except out[i * factor] = values[i]. count <= 0
// or factor <= 0 writes nothing.
void Upsample(const double* values, int32_t count, int32_t factor, double* out) noexcept;

}  // namespace wvk

#endif
