#include "packets/entropy.h"

#include <cmath>

#include "core/codes.h"
#include "numeric/simd.h"

namespace wvk {
namespace {

// The logarithms come from the vector kernel (the bits of std::log) a block at a time; the terms are
// then added one by one in index order, as a plain loop would.
constexpr int32_t kLogBlock = 256;

// sum + term(s2[i], log s2[i]) over s2[i] != 0, for i in index order.
template <class Term>
double SumOverLogs(const double* values, int32_t count, Term term) noexcept {
  double sum = 0;
  double s2[kLogBlock], logs[kLogBlock];
  for (int32_t at = 0; at < count; at += kLogBlock) {
    const int32_t m = count - at < kLogBlock ? count - at : kLogBlock;
    for (int32_t i = 0; i < m; ++i) s2[i] = values[at + i] * values[at + i];
    simd::Logs(logs, s2, m);
    for (int32_t i = 0; i < m; ++i)
      if (s2[i] != 0) sum += term(s2[i], logs[i]);
  }
  return sum;
}

}  // namespace

int32_t NodeEntropy(const double* values, int32_t count, int32_t type, double p, double& result) noexcept {
  double sum = 0;
  switch (type) {
    case kShannon:
      result = -SumOverLogs(values, count, [](double s2, double log) { return s2 * log; });
      return 0;
    case kThreshold: {
      int64_t c = 0;
      for (int32_t i = 0; i < count; ++i)
        if (std::fabs(values[i]) > p) ++c;
      result = static_cast<double>(c);
      return 0;
    }
    case kSure: {
      const double p2 = p * p;
      int64_t c = 0;
      for (int32_t i = 0; i < count; ++i) {
        const double s2 = values[i] * values[i];
        if (s2 > p2)
          ++c;
        else if (s2 <= p2)
          sum += s2;
      }
      result = p2 * static_cast<double>(c) + static_cast<double>(2 * c - count) + sum;
      return 0;
    }
    case kNorm:
      for (int32_t i = 0; i < count; ++i) sum += std::pow(std::fabs(values[i]), p);
      result = sum;
      return 0;
    case kLogEnergy:
      result = SumOverLogs(values, count, [](double, double log) { return log; });
      return 0;
    case kUserValue:
      result = p;
      return 0;
    default:
      return kBadSelector;
  }
}

bool EntropyParameterInRange(int32_t type, double p) noexcept {
  if ((type == kThreshold || type == kSure) && p <= 0) return false;
  if (type == kNorm && p < 1) return false;
  return true;
}

}  // namespace wvk
