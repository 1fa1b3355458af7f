// Normalising a text that holds numbers among other characters into plain numeric text.
#ifndef WVK_COEFFIO_NUMTEXT_H
#define WVK_COEFFIO_NUMTEXT_H

#include <cstdint>

namespace wvk {

// Keeps the number characters ("0"-"9", "E", "e", ".", ",", "+", "-") of in[0..n-1] and turns every run
// of other bytes into one space and every line end into a line feed: no leading separator, no two
// separators in a row, no empty line, no space before a line feed and no final space. Then every "."
// becomes "," when mode is 1, every "," becomes "." for any other mode.
// out needs room for n bytes (the result is never longer than the input) and must not overlap in;
// Returns the result's length; n <= 0 gives the empty result.
int32_t NormaliseNumericText(const uint8_t* in, int32_t n, int32_t mode, uint8_t* out) noexcept;

// The characters a number is written with: "0"-"9", "E", "e", ".", ",", "+", "-".
constexpr bool IsNumberChar(int ch) noexcept {
  return (ch >= '0' && ch <= '9') || ch == 'E' || ch == 'e' || ch == '.' || ch == ',' || ch == '+' || ch == '-';
}

}  // namespace wvk

#endif
