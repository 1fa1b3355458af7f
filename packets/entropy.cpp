#include "packets/entropy.h"

#include <cmath>

#include "core/codes.h"
#include "numeric/simd.h"

namespace wvk {
namespace {

// The logarithms come from the vector kernel (the bits of std::log) a short block at a time, and the
// terms are added one by one in index order, as a plain loop would. The additions of one block follow
// the kernel call of the next, so that the processor overlaps the chain of dependent additions with
// the kernel's independent work.
constexpr int32_t kLogBlock = 64;

// sum + term(s2[i], log s2[i]) over s2[i] != 0, for i in index order.
template <class Term>
double SumOverLogs(const double* values, int32_t count, Term term) noexcept {
  double sum = 0;
  double s2[2][kLogBlock], logs[2][kLogBlock];
  int32_t previous = 0;  // values in the block before this one
  for (int32_t at = 0, block = 0;; at += kLogBlock, block ^= 1) {
    const int32_t m = count - at < kLogBlock ? (count - at > 0 ? count - at : 0) : kLogBlock;
    if (m > 0) {
      for (int32_t i = 0; i < m; ++i) s2[block][i] = values[at + i] * values[at + i];
      simd::Logs(logs[block], s2[block], m);
    }
    const double* s = s2[block ^ 1];
    const double* l = logs[block ^ 1];
    for (int32_t i = 0; i < previous; ++i)
      if (s[i] != 0) sum += term(s[i], l[i]);
    if (m == 0) return sum;
    previous = m;
  }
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
