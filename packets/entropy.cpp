// packets/entropy.h: the entropy measures of a packet node's coefficients.
#include "packets/entropy.h"

#include <cmath>

#include "core/codes.h"
#include "kernels/kernels.h"

namespace wvk {

int32_t NodeEntropy(const double* values, int32_t count, int32_t type, double p, double& result) noexcept {
  double sum = 0;
  switch (type) {
    case kShannon:
      // The logarithms from the vector kernel (std::log's bits), the terms added in index order.
      result = -kernels::SumLogTerms(values, count, 1);
      return 0;
    case kThreshold: {
      int64_t above = 0;
      for (int32_t i = 0; i < count; ++i)
        if (std::fabs(values[i]) > p) ++above;
      result = static_cast<double>(above);
      return 0;
    }
    case kSure: {
      const double p2 = p * p;
      int64_t above = 0;
      for (int32_t i = 0; i < count; ++i) {
        const double s2 = values[i] * values[i];
        // A NaN square satisfies neither comparison, so it adds nothing to above or sum but still
        // counts in N.
        if (s2 > p2)
          ++above;
        else if (s2 <= p2)
          sum += s2;
      }
      // For values 3 and 1 with p = 2, above = 1 and sum = 1, giving 4 * 1 + (2 - 2) + 1 = 5.
      result = p2 * static_cast<double>(above) + static_cast<double>(2 * above - count) + sum;
      return 0;
    }
    case kNorm:
      for (int32_t i = 0; i < count; ++i) sum += std::pow(std::fabs(values[i]), p);
      result = sum;
      return 0;
    case kLogEnergy:
      result = kernels::SumLogTerms(values, count, 0);
      return 0;
    // Must not read values: the decomposition passes a null pointer and count 0 here when it skips
    // copying the root.
    case kUserValue:
      result = p;
      return 0;
    // Failure depends on type alone, so Build tests the code for the root and ignores it for the
    // children.
    default:
      return kBadSelector;
  }
}

bool EntropyParameterInRange(int32_t type, double p) noexcept {
  if ((type == kThreshold || type == kSure) && p <= 0) return false;
  if (type == kNorm && p < 1) return false;
  // Unknown types pass here too; DecomposePacket rejects them just afterwards with kBadSelector.
  return true;
}

}  // namespace wvk
