// Value vectors for tests that compare paths bit for bit.
#ifndef WVK_TESTS_VALUES_H
#define WVK_TESTS_VALUES_H

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

namespace wvk::test {

// Bitwise equality, so that -0.0 against 0.0 or a differently rounded sum shows.
inline bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// n values in [-2, 2), about one in `negativeZeroEvery` of them -0.0.
inline std::vector<double> SignedValues(std::mt19937& rng, std::size_t n, unsigned negativeZeroEvery) {
  std::uniform_real_distribution<double> u(-2, 2);
  std::vector<double> v(n);
  for (double& e : v) e = rng() % negativeZeroEvery == 0 ? -0.0 : u(rng);
  return v;
}

}  // namespace wvk::test

#endif  // WVK_TESTS_VALUES_H
