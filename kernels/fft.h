// FFT plans of lengths 2^p, 3 * 2^p and 5 * 2^p over split complex arrays (real parts and imaginary parts
// apart): make, forward, inverse, convolve.
//
// The transforms are the FFT family's kernels (kernels/kernels.h): radix-2 stages with separate
// multiplies and adds in a fixed order, so every instruction set gives the same bits. A length r * 2^p
// (r = 3 or 5) takes the kernels' radix-r step (the same operations on every set) over its r parts
// and their transforms of length 2^p on each part. The twiddle factors are the same bits on every
// machine too: they come from a double-double evaluation of our own (Taylor series and angle sums
// with IEEE add, multiply and divide only, never the C library's sin or cos), rounded to double; for
// powers of two up to 2^16 computed once, for the radix steps by each plan.
#ifndef WVK_KERNELS_FFT_H
#define WVK_KERNELS_FFT_H

#include <cstdint>

#include "core/scratch.h"

namespace wvk::kernels::fft {

// The longest transform: 2^kMaxLog2 values.
inline constexpr int kMaxLog2 = 20;

// The twiddle table of an L-value transform (L a power of two, 2 <= L <= 2^kMaxLog2): for each stage
// half-span m = 1, 2, ..., L/2 and j < m, (wr[m + j], wi[m + j]) = (cos(pi j / m), -sin(pi j / m)),
// each the double nearest the exact value; wr[0] = wi[0] = 0. False (nothing written) for another L,
// or when the scratch that lengths above 2^16 need cannot be had.
bool Twiddles(int64_t L, double* wr, double* wi) noexcept;

// The radix of a plan of length L: 1 for 2^p (2 <= L <= 2^kMaxLog2), 3 or 5 for 3 * 2^p or 5 * 2^p
// (2^p >= 8, L <= 2^kMaxLog2), 0 for any other L (no plan).
int PlanRadix(int64_t L) noexcept;

// A spectrum as a plan's Forward leaves it, L values: for L = 2^p in bit-reversed order; for L = r * 2^p
// (r = 3 or 5) the values k = r q + j in part j of 2^p values, each part in the bit-reversed order of q.
struct Spectrum {
  const double* re = nullptr;
  const double* im = nullptr;
};

// The twiddles of one length, made once and shared by any number of transforms of that length. A plan
// is only read by its transforms, so one plan may serve several threads at once.
class Plan {
 public:
  // False (and an empty plan) for an L that PlanRadix refuses, or without scratch.
  [[nodiscard]] bool Make(int64_t L) noexcept;
  int64_t length() const noexcept { return L_; }
  // The forward transform in place, leaving the result in the order Spectrum states.
  void Forward(double* re, double* im) const noexcept;
  // The inverse of Forward from that order, unscaled (L times the inverse transform).
  void Inverse(double* re, double* im) const noexcept;
  // re + i im = Inverse(Forward(a + i b) * s): the circular convolutions of the real sequences a (na
  // values) and b (nb values; nb = 0 for none), zero-padded to L, with the sequence whose Forward is s,
  // a's in re and b's in im (na, nb <= L). With s prepared as Forward(x / L), re and im hold the
  // convolutions of a and b with x.
  void Convolve(const double* a, int64_t na, const double* b, int64_t nb, Spectrum s, double* re,
                double* im) const noexcept;
  // re + i im = Inverse((re + i im) * s), for a spectrum held in re, im (as Forward left it).
  void MultiplyInverse(double* re, double* im, Spectrum s) const noexcept;
  // re + i im = Inverse(a * s): MultiplyInverse of a copy of a, without the copy.
  void ProductInverse(Spectrum a, Spectrum s, double* re, double* im) const noexcept;

 private:
  // wr, then wi kPad values further along the cache sets (at a power-of-two distance the stages'
  // streams would all meet in the same sets), then for a radix r > 1 the radix step's 2 (r - 1) arrays
  // of twiddles, each as far from the next.
  static constexpr int64_t kPad = 72;
  const double* Wr() const noexcept { return twiddles_.data(); }
  const double* Wi() const noexcept { return twiddles_.data() + span_ + kPad; }
  double* StepTwiddles() noexcept { return twiddles_.data() + 2 * (span_ + kPad); }
  const double* StepTwiddles() const noexcept { return twiddles_.data() + 2 * (span_ + kPad); }
  // The radix step over the parts (none for radix 1).
  void Step(double* re, double* im, bool inverse) const noexcept;
  int64_t L_ = 0, span_ = 0;  // the length, and that of its power-of-two transforms (L / radix_)
  int radix_ = 1;
  Scratch<double> twiddles_;
};

}  // namespace wvk::kernels::fft

#endif
