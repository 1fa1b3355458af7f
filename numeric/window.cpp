// Periodic cosine-sum windows applied to a buffer (window.h).
#include "numeric/window.h"

#include <cmath>
#include <numbers>
#include <span>

#include "core/codes.h"
#include "core/scratch.h"

namespace wvk {
namespace {

// Scales a buffer in place by a window built from a short cosine series. ApplyWindow gets the
// coefficient table from WindowCoefficients, sums one cosine per coefficient into a half-length
// work array, and only then multiplies the buffer, using each inner value at two mirrored
// positions. The buffer is first written after the checks and the allocation have passed, so a
// failing call leaves it as it was.
constexpr double kRectangle[] = {1.0};
constexpr double kHann[] = {0.5, 0.5};
constexpr double kHamming[] = {0.54, 0.46};
constexpr double kBlackmanHarris3[] = {0.42323, 0.49755, 0.07922};
constexpr double kExactBlackman[] = {0.4265907136715391, 0.4965606190885641, 0.07684866723989682};
constexpr double kBlackman[] = {0.42, 0.5, 0.08};
constexpr double kFlatTop[] = {0.215578948, 0.41663158, 0.277263158, 0.083578947, 0.006947368};
constexpr double kBlackmanHarris4[] = {0.35875, 0.48829, 0.14128, 0.01168};
constexpr double kBlackmanHarris7[] = {0.27105140069342415,   0.43329793923448606,  0.21812299954311062,
                                       0.0659254463880309,    0.010811742098372268, 0.0007765848252250934,
                                       1.3887217350903198e-05};
constexpr double kLowSidelobe[] = {0.323215218, 0.471492057, 0.17553428, 0.028497078, 0.001261367};
constexpr double kBlackmanNuttall[] = {0.3635819, 0.4891775, 0.1365995, 0.0106411};

// The coefficients of a window type; empty for a type without any.
std::span<const double> WindowCoefficients(int32_t type) noexcept {
  // The spans view namespace-level arrays, so they stay valid after the return.
  switch (type) {
    case kWindowRectangle:
      return kRectangle;
    case kWindowHann:
      return kHann;
    case kWindowHamming:
      return kHamming;
    case kWindowBlackmanHarris3:
      return kBlackmanHarris3;
    case kWindowExactBlackman:
      return kExactBlackman;
    case kWindowBlackman:
      return kBlackman;
    case kWindowFlatTop:
      return kFlatTop;
    case kWindowBlackmanHarris4:
      return kBlackmanHarris4;
    case kWindowBlackmanHarris7:
      return kBlackmanHarris7;
    case kWindowLowSidelobe:
      return kLowSidelobe;
    case kWindowBlackmanNuttall:
      return kBlackmanNuttall;
    default:
      return {};
  }
}

}  // namespace

int32_t ApplyWindow(double* buffer, int32_t n, int32_t windowType, int32_t normalise) noexcept {
  if (n < 1) return kCountBelowOne;
  const std::span<const double> a = WindowCoefficients(windowType);
  const auto terms = static_cast<int32_t>(a.size());
  if (terms == 0) return kBadSelector;
  // A single sample would otherwise be multiplied by w[0], which for Hann is 0.5 - 0.5 = 0.
  if (n == 1 || (terms == 1 && a[0] == 1.0)) return kOk;

  // w[0 .. n/2]: the window is symmetric, w[n-k] = w[k].
  const int32_t half = n / 2;
  Scratch<double> w;
  if (!w.AllocateZeroed(static_cast<std::size_t>(half) + 1)) return kNoMemory;
  for (int32_t m = 0; m < terms; ++m) {
    // Alternating signs put the peak mid-buffer: Hann with n = 4 gives w = 0, 0.5, 1, or 0, 1, 2
    // when normalised.
    double c = (m % 2 ? -a[m] : a[m]);
    if (normalise != 0) c /= a[0];
    // Rotation by 2 pi m / n per step: cos = 1 - alpha, sin = beta.
    const double s1 = std::sin(std::numbers::pi * m / n);
    // 1 - cos x computed as 2 sin^2(x / 2), which avoids the cancellation of subtracting a cosine
    // near 1 when n is large.
    const double alpha = 2.0 * s1 * s1;
    const double beta = std::sin(2.0 * std::numbers::pi * m / n);
    double C = c, S = 0.0;
    for (int32_t k = 0; k <= half; ++k) {
      w[static_cast<std::size_t>(k)] += C;
      // Held aside because the update of S still needs the old C.
      const double nextC = C - (alpha * C + beta * S);
      S = S - (alpha * S - beta * C);
      C = nextC;
    }
  }
  buffer[0] *= w[0];
  // Index 0 has no mirror. For n = 8 the pairs are 1 and 7, 2 and 6, 3 and 5, leaving 4 for the
  // line after the loop; for n = 7 nothing is left over.
  for (int32_t k = 1; k <= (n - 1) / 2; ++k) {
    buffer[k] *= w[static_cast<std::size_t>(k)];
    buffer[n - k] *= w[static_cast<std::size_t>(k)];
  }
  if (n % 2 == 0) buffer[half] *= w[static_cast<std::size_t>(half)];
  return kOk;
}

}  // namespace wvk
