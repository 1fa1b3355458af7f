// The segments of a packed coefficient array and the denoising steps' scratch (workspace.h).
#include "denoise/workspace.h"

#include "core/codes.h"
#include "denoise/median.h"

namespace wvk {
namespace {

bool Grow(Scratch<double>& array, int64_t n) noexcept {
  // A request of zero or less, or one the array already covers, succeeds without allocating, so a
  // larger array is kept.
  if (n <= 0 || static_cast<std::size_t>(n) <= array.size()) return true;
  return array.Allocate(static_cast<std::size_t>(n));
}

}  // namespace

int32_t PackedLevels::FindSegment(int32_t k, Segment* segment) const noexcept {
  const int32_t S = M - 2;
  if (k < 0 || k >= S) return kBadSelector;
  int64_t offset = 0;
  // Segment 0 lies last: with table {2, 2, 4, 8}, S is 2, so k = 0 sums 2 + 2 to offset 4 and
  // takes count 4 from table[2].
  for (int32_t i = 0; i < S - k; ++i) {
    if (table[i] < 0) return kEmptyInput;
    offset += table[i];
  }
  const int32_t count = table[S - k];
  // The 64-bit sum cannot wrap here, and passing this check bounds offset by N, so the narrowing
  // below loses nothing.
  if (count < 0 || offset + count > N) return kEmptyInput;
  *segment = {static_cast<int32_t>(offset), count};
  return kOk;
}

bool DenoiseWorkspace::Reserve(WorkSizes room, bool buckets) noexcept {
  if (!Grow(first_, room.first) || !Grow(second_, room.second)) return false;
  // The bucket count is fixed, so one successful allocation serves every later call.
  return !buckets || buckets_.size() != 0 || buckets_.Allocate(kMedianBuckets);
}

}  // namespace wvk
