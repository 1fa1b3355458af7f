// Interpolation by small factors with the residue classes formed together: each sample is loaded once
// for all classes and the outputs are written interleaved, straight into the caller's block.
#ifndef WVK_FILTERS_INTERPOLATION_H
#define WVK_FILTERS_INTERPOLATION_H

#include <cstdint>

#include "core/samples.h"
#include "filters/filterbank.h"

namespace wvk {

// InterpolateRange's contract and results, bit for bit: outputs first .. first + out.count - 1 of the nOut
// outputs of the interpolation of x by factor with h. Factors 2 to 4 with h.length >= factor form the
// middle outputs with all classes at once; the outputs near the ends, and other factors, are
// InterpolateRange's own. Codes as InterpolateRange's.
int32_t InterpolateClassesTogether(UnalignedSamples x, Filter h, int32_t factor, int32_t phase, int32_t nOut,
                                   int32_t first, UnalignedSink out) noexcept;

}  // namespace wvk

#endif
