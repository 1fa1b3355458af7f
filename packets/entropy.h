// Entropy measures of a packet node's coefficients.
#ifndef WVK_PACKETS_ENTROPY_H
#define WVK_PACKETS_ENTROPY_H

#include <cstdint>

namespace wvk {

enum EntropyType : int32_t {
  kShannon = 0,    // -sum s^2 ln(s^2) over s^2 != 0
  kThreshold = 1,  // number of |s| > p
  kSure = 2,       // p^2 c + (2c - N) + sum of s^2 <= p^2, c = number of s^2 > p^2
  kNorm = 3,       // sum |s|^p
  kLogEnergy = 4,  // sum ln(s^2) over s^2 != 0
  kUserValue = 5,  // p
};

// The entropy of values[0 .. count-1] (sums in ascending order from 0) into result. -20061 for a type
// outside 0 .. 5; result is then not written.
int32_t NodeEntropy(const double* values, int32_t count, int32_t type, double p, double& result) noexcept;

// Whether p suits the type at decomposition: types 1 and 2 need p > 0, type 3 p >= 1 (a NaN passes).
bool EntropyParameterInRange(int32_t type, double p) noexcept;

}  // namespace wvk

#endif
