// The library's code table: every result code with its one-line meaning.
#include "core/codes.h"

#include <array>

namespace wvk {
namespace {

// Pairs each internal result code with a fixed text and serves the pairs either whole, as a
// read-only view, or one at a time by a search for a code. Both ways read this one constant array,
// so they cannot disagree, and no call order or locking is needed. The array length is written
// out: an entry beyond 40 fails to compile, while a length larger than the list would add entries
// with code 0 and a null meaning.
constexpr std::array<CodeInfo, 40> kTable{{
    {kOk, "success"},
    {kEmptyInput, "an input is empty or a length computed from the inputs is not usable"},
    {kBadExtensionMode, "boundary-extension mode not one of 0, 1, 2, 3, 5, 6"},
    {kBadWaveletType, "wavelet type not one of the defined types"},
    {kNegativeLevels, "negative number of decomposition levels, or a signal that allows no level"},
    {kDecimationFactor, "decimation factor below 2"},
    {kInterpolationFactor, "interpolation factor below 2"},
    {kFactorPhase, "phase negative or not below the factor"},
    {kPhase, "phase negative, or not 0 or 1"},
    {kMotherLevels, "number of levels of the mother wavelet not usable"},
    {kEmptyFilter, "a filter is empty"},
    {kNodeNumber, "packet node number out of range"},
    {kNodeTerminal, "packet node is already terminal, or the tree is the root alone"},
    {kNodeNotTerminal, "packet node is not terminal, or the terminal list is empty"},
    {kCwtStep, "output step of the continuous wavelet transform below 1"},
    {kEntropyParameter, "entropy parameter out of range"},
    {kSizeMismatch, "sub-band or coefficient sizes not usable"},
    {kBadReference, "invalid packet reference, or a packet object that cannot be made"},
    {kFileOpen, "coefficient file cannot be opened"},
    {kFileFormat, "coefficient file malformed or ends early"},
    {kUserWavelet, "user-defined wavelet empty or its parameter not positive"},
    {kNoMemory, "memory allocation failed"},
    {kCountBelowOne, "an element count is less than 1"},
    {kRampExcludedCount, "ramp without its end point asked for fewer than 1 element"},
    {kRampIncludedCount, "ramp with its end point asked for fewer than 2 elements, or fewer than 2 points"},
    {kUpsampleEmpty, "an upsampled band would be empty, or an interpolation count does not match"},
    {kNoUnknowns, "least-squares problem with no unknowns"},
    {kTooFewPoints, "fewer points than free coefficients"},
    {kSingular, "singular system: zero pivot or zero diagonal element"},
    {kEqualKnots, "two neighbouring knots coincide"},
    {kBadSelector, "a selector argument is out of its range"},
    {kNoConvergence, "a singular value did not converge within the iteration limit"},
    {kNotFinite, "an element is NaN, infinite or at the end of the double range"},
    {kNotPositiveDefinite, "normal equations not positive definite"},
    {kNegativeOrder, "negative polynomial order or fixed count"},
    {kMedianNaN, "median of data that hold a NaN"},
    {kNotPositive, "logarithmic ramp bound not greater than 0"},
    {kSingleWeight, "exactly one non-zero weight"},
    {kOrderClipped, "warning: polynomial order above 25, higher coefficients set to 0"},
    {kHostCodeTooLarge, "an output resize failed with a host code too large to map"},
}};

}  // namespace

// The span refers to static storage and so stays valid after the call; the caller frees nothing.
std::span<const CodeInfo> CodeTable() { return kTable; }

// Expects the internal code, before ToHostErrorCode: 28 finds the file-open text, but its host
// form -42228 finds nothing. Negative support codes such as -20001 are the same in both forms.
const char* CodeMeaning(int32_t code) {
  // The codes are sparse, from INT32_MIN to 20031, so they are searched for, not used as indexes.
  // The first match wins, so a repeated code would hide the later text.
  for (const CodeInfo& info : kTable)
    if (info.code == code) return info.meaning;
  // Unassigned numbers such as 2 or 27 end here, so callers must test for null before using the
  // text.
  return nullptr;
}

}  // namespace wvk
