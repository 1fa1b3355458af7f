// Result codes of the library and the one mapping by which every export returns them to the host.
#ifndef WVK_CORE_CODES_H
#define WVK_CORE_CODES_H

#include <cstdint>
#include <span>

namespace wvk {

// Internal codes. 0 is success; positive codes are the library's own and reach the host as
// -(42200 + code); negative codes come from the numeric support routines and pass unchanged.
enum Code : int32_t {
  kOk = 0,
  kEmptyInput = 1,            // an input is empty or a length computed from the inputs is unusable
  kBadExtensionMode = 4,      // extension mode not one of 0, 1, 2, 3, 5, 6
  kBadWaveletType = 11,       // continuous transform wavelet type not defined
  kNegativeLevels = 12,       // negative level count; denoising signal of one sample
  kDecimationFactor = 13,     // decimation factor below 2
  kInterpolationFactor = 14,  // interpolation factor below 2
  kFactorPhase = 15,          // phase negative or not below the factor; image analysis phase not 0 or 1
  kPhase = 16,                // negative phase; phase other than 0 or 1
  kMotherLevels = 17,         // mother wavelet level not positive (or too large for 32-bit counts)
  kEmptyFilter = 18,          // a filter is empty
  kNodeNumber = 19,           // packet node number out of range
  kNodeTerminal = 20,         // packet node already terminal; tree is the root alone
  kNodeNotTerminal = 21,      // packet node not terminal; terminal list empty
  kCwtStep = 22,              // continuous transform output step below 1
  kEntropyParameter = 24,     // entropy parameter out of range
  kSizeMismatch = 25,         // image synthesis sizes unusable; coefficient count differs from the node's
  kBadReference = 26,         // invalid packet reference, or a packet object that cannot be made
  kFileOpen = 28,             // coefficient file cannot be opened
  kFileFormat = 29,           // coefficient file malformed or ends early
  kUserWavelet = 30,          // caller-supplied wavelet empty or its interval not positive

  // Numeric support codes.
  kNoMemory = -20001,           // memory allocation failed
  kCountBelowOne = -20003,      // an element count below 1
  kRampExcludedCount = -20005,  // ramp without its end point asked for fewer than 1 element
  kRampIncludedCount = -20006,  // ramp with its end point asked for fewer than 2 elements; fit of < 2 points
  kUpsampleEmpty = -20008,      // an interpolated band would be empty; interpolation count mismatch
  kNoUnknowns = -20021,         // least squares with no unknowns
  kTooFewPoints = -20037,       // fewer points than free coefficients
  kSingular = -20041,           // zero pivot or zero diagonal element
  kEqualKnots = -20049,         // two neighbouring spline knots coincide
  kBadSelector = -20061,        // a selector argument out of its range
  kNoConvergence = -20062,      // a singular value did not converge
  kNotFinite = -20068,          // NaN, infinite or extreme element; NaN weight
  kNotPositiveDefinite = -20071,
  kNegativeOrder = -20103,  // negative polynomial order or fixed count
  kMedianNaN = -20104,      // median of data holding a NaN
  kNotPositive = -20140,    // logarithmic ramp bound not greater than 0
  kSingleWeight = -20141,   // exactly one non-zero weight
  kOrderClipped = 20031,    // warning: polynomial order above 25, higher coefficients set to 0

  // A host resize code n too large for -(42200 + n) to be an int32.
  kHostCodeTooLarge = INT32_MIN,
};

struct CodeInfo {
  int32_t code;
  const char* meaning;
};

// Every code above with its one-line meaning, in table order.
std::span<const CodeInfo> CodeTable();
// The meaning of a code, or null for a code not in the table.
const char* CodeMeaning(int32_t code);

// The largest positive code that -(42200 + n) maps into int32 (to INT32_MIN itself).
constexpr int32_t kLargestMappedCode = INT32_MAX - 42200 + 1;

// A positive code n becomes -(42200 + n), and kHostCodeTooLarge (INT32_MIN) beyond kLargestMappedCode, so
// that every failure stays negative; zero and negative codes are returned unchanged, so mapping twice is
// harmless.
constexpr int32_t ToHostErrorCode(int32_t code) {
  if (code > kLargestMappedCode) return kHostCodeTooLarge;
  return code > 0 ? static_cast<int32_t>(-(int64_t{42200} + code)) : code;
}

}  // namespace wvk

#endif
