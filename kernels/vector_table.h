// The one template that fills a vector set's kernel table (kernels/kernels.h) from its vector types.
//
// V is a vector of kLanes doubles providing Zero, Set1, Load, Store, Add, Sub, Mul and Div (unaligned
// loads and stores; separate multiply and add, never fused), Held (the value kept in a register, so that
// a load shared between products stays one load), Split (2 kLanes values into their even and odd
// halves), Zip (two vectors interleaved, in registers), Stream (an aligned store past the caches), Fence,
// LoadBytes and StoreBytes (at any address), SplitRows<Factor> (Factor vectors of consecutive samples into their Factor
// phases, for Factor = 2, 4 and kLanes; SplitRows<kLanes> is a transpose), StoreClasses<Factor> (Factor vectors, one
// per class, stored interleaved at any alignment, for Factor = 1, 2 and 4), Abs, Neg, the ordered masks LessEq, Less
// and Equal (false for NaN) and Select (mask ? a : b). LogV is the logarithm's pair of double and 64-bit integer
// vectors (kernels/lanes_entropy.h). kOffsetsUnroll is the block of the offset filter, the vectors of independent sums
// the set's registers hold.
//
// Included only by kernels/<set>.cpp, after V and LogV, inside the set's target region.
#ifndef WVK_KERNELS_VECTOR_TABLE_H
#define WVK_KERNELS_VECTOR_TABLE_H

#include "kernels/kernels.h"
#include "kernels/lanes_copy.h"
#include "kernels/lanes_entropy.h"
#include "kernels/lanes_fft.h"
#include "kernels/lanes_filter.h"
#include "kernels/lanes_shrink.h"
#include "kernels/lanes_synthesis.h"

namespace wvk::kernels {
namespace {

template <class V, class LogV, int kOffsetsUnroll>
constexpr Kernels VectorTable() noexcept {
  return {
      .filter = {.rows = lanes::FilterRows<V, 4>,
                 .rowsPair = lanes::FilterRowsPair<V, 4>,
                 .offsets = lanes::FilterOffsets<V, kOffsetsUnroll>,
                 .decimate = lanes::Decimate<V, kOffsetsUnroll>,
                 .offsetWindows = lanes::FilterOffsetWindows<V, kOffsetsUnroll>,
                 .interpolateClasses = lanes::InterpolateClasses<V>},
      .copy = {.in = lanes::CopyIn<V>,
               .out = lanes::CopyOut<V>,
               .streamLines = lanes::StreamLines<V>,
               .splitPhases = lanes::SplitPhases<V>,
               .deinterleave = lanes::Deinterleave<V>,
               .scaledColumns = lanes::ScaledColumns<V>},
      .synthesis = {.one = lanes::SynthesizeOne<V, 4>,
                    .classes = lanes::SynthesizeClasses<V, 4>,
                    .sharedRows = lanes::SynthesizeSharedRows<V, 4>,
                    .sharedClasses = lanes::SynthesizeSharedClasses<V, 4>},
      .fft = {.forward = lanes::FftForward<V>,
              .inverse = lanes::FftInverse<V>,
              .multiply = lanes::ComplexMultiply<V>,
              .productInverse = lanes::FftProductInverse<V>,
              .radix3 = lanes::RadixThree<V>,
              .radix5 = lanes::RadixFive<V>},
      .shrink = {.scaledSquares = lanes::ScaledSquares<V>,
                 .sureRisks = lanes::SureRisks<V>,
                 .shrink = lanes::Shrink<V>,
                 .largestMagnitude = lanes::LargestMagnitude<V>},
      .entropy = {.sumLogTerms = logkernel::SumLogTermsOf<LogV, 4>, .logs = logkernel::Log<LogV, 4>},
  };
}

}  // namespace
}  // namespace wvk::kernels

#endif
