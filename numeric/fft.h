// Complex FFTs of power-of-two lengths over split arrays (real parts and imaginary parts apart).
//
// The transforms themselves are kernels of numeric/simd.h (fftForward, fftInverse, complexMultiply):
// radix-2 stages with separate multiplies and adds in a fixed order, so every instruction set gives
// the same bits. The twiddle factors are the same bits on every machine too: they come from a
// double-double evaluation of our own (Taylor series and angle sums with IEEE add, multiply and divide
// only, never the C library's sin or cos), rounded to double; for lengths up to 2^16 computed once.
#ifndef WVK_NUMERIC_FFT_H
#define WVK_NUMERIC_FFT_H

#include <cstdint>

namespace wvk::fft {

// The longest transform: 2^kMaxLog2 values.
inline constexpr int kMaxLog2 = 20;

// The twiddle table of an L-value transform (L a power of two, 2 <= L <= 2^kMaxLog2): for each stage
// half-span m = 1, 2, ..., L/2 and j < m, (wr[m + j], wi[m + j]) = (cos(pi j / m), -sin(pi j / m)),
// each the double nearest the exact value; wr[0] = wi[0] = 0. False (nothing written) for another L,
// or when the scratch that lengths above 2^16 need cannot be had.
bool Twiddles(int64_t L, double* wr, double* wi) noexcept;

}  // namespace wvk::fft

#endif
