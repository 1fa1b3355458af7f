// Reading a filter bank from a coefficient text file.
//
// The file holds four groups of numbers: analysis low-pass, analysis high-pass, synthesis low-pass,
// synthesis high-pass. Text lines before and between groups are skipped, numbers on a line are separated
// by anything that cannot start a number, and an empty line ends a group. Either "." or "," in a number
// is taken as the decimal separator, whatever the locale; the conversion itself is the C library's
// locale-dependent strtod.
#ifndef WVK_COEFFIO_COEFFFILE_H
#define WVK_COEFFIO_COEFFFILE_H

#include <cstdint>

#include "core/scratch.h"

namespace wvk {

// Longest number text kept for conversion. A longer run of number characters is still read as one
// number: its first kMaxNumberLength characters are converted and the rest of the run is passed over.
inline constexpr int32_t kMaxNumberLength = 999;

// The values of one group. Room starts at 100 values and grows by 100 whenever an append makes the count
// a multiple of 100 (the room then becomes count + 100).
struct ParsedFilter {
  Scratch<double> values;
  int32_t count = 0;
};

// One filter pair as read: the low-pass group, then the high-pass group.
struct ParsedFilterPair {
  ParsedFilter lowpass;
  ParsedFilter highpass;
};

// Reads the file at path (opened as text). Groups 1 and 2 fill first, groups 3 and 4 fill second.
// Codes: 0; 28 when path is null or the file cannot be opened or read (a directory included);
// 29 when the file ends before four complete groups; -20001 when a value array cannot be allocated or
// grown. On failure both records are left empty and all their memory is released; the file is always
// closed. Reentrant; reads the calling thread's current numeric locale.
int32_t ReadCoefficientFile(const char* path, ParsedFilterPair& first, ParsedFilterPair& second) noexcept;

// Whether the C library's locale-dependent conversion takes "," as the decimal separator, probed by
// converting "3,6".
bool LocaleUsesDecimalComma() noexcept;

// Converts one number text of length n (n <= kMaxNumberLength) as the reader does: every "." becomes ","
// when comma is true, every "," becomes "." otherwise, then the longest valid prefix is converted by
// strtod (0 when there is none).
double ConvertNumberText(const char* text, int32_t n, bool comma) noexcept;

}  // namespace wvk

#endif
