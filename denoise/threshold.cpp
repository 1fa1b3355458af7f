// The threshold rules, the choice among them, and soft or hard thresholding (threshold.h).
#include "denoise/threshold.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "core/codes.h"
#include "core/scratch.h"
#include "denoise/median.h"
#include "denoise/sure.h"
#include "kernels/kernels.h"
#include "numeric/arrays.h"

namespace wvk {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double Universal(int32_t n) noexcept { return std::sqrt(2.0 * std::log(static_cast<double>(n))); }

double Minimax(int32_t n) noexcept {
  return n > 32 ? 0.3936 + 0.1829 * (std::log10(static_cast<double>(n)) / std::log10(2.0)) : 0.0;
}

// The heuristic rule's choice for n values whose scaled squares sum to energy (in index order): the
// universal threshold where the data look like pure noise, else the smaller of it and sure(), which is
// formed only then.
template <class Sure>
double HeuristicThreshold(double energy, int32_t n, Sure sure) noexcept {
  const double eta = energy / n - 1.0;
  const double gamma = std::pow(static_cast<double>(FloorLog2(n)), 1.5) / std::sqrt(static_cast<double>(n));
  const double universal = Universal(n);
  if (gamma > eta) return universal;
  const double s = sure();
  return s <= universal ? s : universal;
}

// Rules 0 and 1 as SelectScaledThreshold forms them, the SURE threshold from the sorted magnitudes.
int32_t BucketedSure(const double* x, int32_t n, double sigma, int32_t rule, double* work, uint32_t* buckets,
                     double* threshold) noexcept {
  if (rule == kRuleHeuristicSure) {
    *threshold =
        HeuristicThreshold(ScaledEnergy(x, n, sigma), n, [&] { return SureOfMagnitudes(x, n, sigma, work, buckets); });
    return kOk;
  }
  *threshold = SureOfMagnitudes(x, n, sigma, work, buckets);
  return kOk;
}

}  // namespace

int32_t SelectScaledThreshold(const double* x, int32_t n, double sigma, int32_t rule, double* work, uint32_t* buckets,
                              double* threshold) noexcept {
  if (static_cast<uint32_t>(rule) > kRuleMinimax) return kBadSelector;
  if (n < 1) return kCountBelowOne;
  switch (rule) {
    case kRuleUniversal:
      *threshold = Universal(n);
      return kOk;
    case kRuleMinimax:
      *threshold = Minimax(n);
      return kOk;
    default:
      break;
  }
  if (buckets != nullptr && n >= kBucketedSelection && sigma > 0.0 && sigma < kInfinity)
    return BucketedSure(x, n, sigma, rule, work, buckets, threshold);
  double* s = work;
  double* tmp = work + n;
  const bool nan = SquaresOfQuotients(x, n, sigma, s);
  if (rule == kRuleSure) {
    *threshold = nan ? QuietNaN() : SureOfSquares(s, tmp, n);
    return kOk;
  }
  // Heuristic SURE. The energy is summed in index order, as the dot product of the values with
  // themselves; the SURE threshold is needed only when the data do not look like pure noise.
  double energy = 0.0;
  for (int32_t i = 0; i < n; ++i) energy += s[i];
  *threshold = HeuristicThreshold(energy, n, [&] { return nan ? QuietNaN() : SureOfSquares(s, tmp, n); });
  return kOk;
}

int32_t SelectThreshold(const double* values, int32_t n, int32_t rule, double* threshold) noexcept {
  if (static_cast<uint32_t>(rule) > kRuleMinimax) return kBadSelector;
  if (n < 1) return kCountBelowOne;
  Scratch<double> work;
  if (rule <= kRuleHeuristicSure && !work.Allocate(2 * static_cast<std::size_t>(n))) return kNoMemory;
  // x / 1 is x exactly.
  return SelectScaledThreshold(values, n, 1.0, rule, work.data(), nullptr, threshold);
}

int32_t ApplyThreshold(const double* values, int32_t n, double threshold, int32_t soft, double* out) noexcept {
  if (n < 1) return kCountBelowOne;
  kernels::Shrink(out, n, values, threshold, soft);
  return kOk;
}

}  // namespace wvk
