// The scratch of the denoising steps, and the packed coefficient array they pass between them.
//
// A coefficient array of N values is described by a length table T of M entries (levels.h gives the
// layout of a decomposition); it has S = M - 2 segments, and segment k (0 <= k < S) starts at
// T[0] + ... + T[S-1-k] and has T[S-k] values. With the table of DecomposeLevels segment 0 is the
// finest detail and segment levels-1 the coarsest; with the table extended by a leading 0, segment
// `levels` is the approximation.
#ifndef WVK_DENOISE_WORKSPACE_H
#define WVK_DENOISE_WORKSPACE_H

#include <cstddef>
#include <cstdint>

#include "core/scratch.h"

namespace wvk {

// Where a segment lies in the coefficient array.
struct Segment {
  int32_t offset = 0;
  int32_t count = 0;
};

// A packed coefficient array read by the steps: coefficients (N values) and its length table (M
// entries).
struct PackedLevels {
  const double* coefficients = nullptr;
  int32_t N = 0;
  const int32_t* table = nullptr;
  int32_t M = 0;

  // Segment k. -20061 for k outside 0 .. M-3; 1 when the table holds a negative entry or places the
  // segment outside the array.
  int32_t FindSegment(int32_t k, Segment* segment) const noexcept;
};

// Room for a decomposition: coefficients (N values) and a length table of tableCount entries.
struct PackedLevelsOut {
  double* coefficients = nullptr;
  int32_t N = 0;
  int32_t* table = nullptr;
  int32_t tableCount = 0;
};

// Room for the work arrays of one step, in values.
struct WorkSizes {
  int64_t first = 0;
  int64_t second = 0;
};

// The scratch that the steps share: two work arrays and the buckets of the median and SURE selections,
// grown on demand and released with the workspace. A step reserves what it needs when it starts (an
// allocation only where the workspace holds less) and leaves nothing in it that a later step reads,
// so one workspace reserved once for the largest step serves a whole pipeline.
class DenoiseWorkspace {
 public:
  // At least room.first and room.second values in the two arrays, and the buckets when buckets is
  // true; false when an allocation fails (a smaller array is released before it grows).
  [[nodiscard]] bool Reserve(WorkSizes room, bool buckets = false) noexcept;

  double* first() noexcept { return first_.data(); }
  double* second() noexcept { return second_.data(); }
  // kMedianBuckets counts (median.h), or null when no step reserved them.
  uint32_t* buckets() noexcept { return buckets_.data(); }

 private:
  Scratch<double> first_;
  Scratch<double> second_;
  Scratch<uint32_t> buckets_;
};

}  // namespace wvk

#endif
