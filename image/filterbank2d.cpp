// One-level separable analysis and synthesis of images into and from four sub-bands (filterbank2d.h).
#include "image/filterbank2d.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/codes.h"
#include "core/scratch.h"
#include "filters/multirate.h"
#include "filters/onelevel.h"
#include "image/streaming2d.h"

namespace wvk {
namespace {

// Lines handled together: their bands are stored or gathered as runs of that many neighbouring values,
// several cache lines at a time, instead of one strided element per line. As many lines as keep the
// group buffer near 1 MiB, from 8 to 64.
int64_t GroupFor(int64_t valuesPerLine) noexcept {
  return std::clamp<int64_t>((int64_t{1} << 17) / std::max<int64_t>(valuesPerLine, 1), 8, 64);
}

bool FitsInt32(int64_t v) noexcept { return v >= 0 && v <= INT32_MAX; }
bool ProductFitsInt32(int64_t a, int64_t b) noexcept {
  return FitsInt32(a) && FitsInt32(b) && (a == 0 || b <= INT32_MAX / a);
}
std::size_t Count(int64_t v) noexcept { return static_cast<std::size_t>(v); }

// Memory for the lines handled together: `lines` lines of up to `perLine` values each, data holding
// lines * perLine values.
struct LineGroup {
  double* data = nullptr;
  int64_t lines = 0;
};

// AnalyseLines with its group buffer supplied: group.lines * (countA + countB) values.
int32_t AnalyseLinesWith(ImageView matrix, FilterPairView pair, int32_t mode, int32_t phase, OneLevelBands bands,
                         LineGroup group) noexcept {
  const int64_t n = matrix.rows, w = matrix.columns, a = bands.countA, b = bands.countB, lines = group.lines;
  double* groupA = group.data;
  double* groupB = group.data + lines * a;
  for (int64_t i0 = 0; i0 < n; i0 += lines) {
    const int64_t g = std::min<int64_t>(lines, n - i0);
    for (int64_t t = 0; t < g; ++t) {
      if (const int32_t code = AnalyseOneLevel(matrix.data + (i0 + t) * w, matrix.columns, pair, mode, phase,
                                               {groupA + t * a, bands.countA, groupB + t * b, bands.countB}))
        return code;
    }
    // Element j of line i0 + t goes to j*n + i0 + t: g neighbouring values per band line.
    for (int64_t j = 0; j < a; ++j) {
      double* to = bands.a + j * n + i0;
      for (int64_t t = 0; t < g; ++t) to[t] = groupA[t * a + j];
    }
    for (int64_t j = 0; j < b; ++j) {
      double* to = bands.b + j * n + i0;
      for (int64_t t = 0; t < g; ++t) to[t] = groupB[t * b + j];
    }
  }
  return kOk;
}

// Where SynthesiseLinesWith writes: the result of column i at out + i*stride for the first `lines`
// columns, keeping the first `keep` of its `full` values (keep = full writes in place; fewer goes through
// lineBuffer, which holds the full count).
struct LineTarget {
  double* out = nullptr;
  int64_t stride = 0;
  int64_t lines = 0;
  int64_t full = 0;
  int64_t keep = 0;
  double* lineBuffer = nullptr;
};

// SynthesiseLines into target; group.data holds 2 * group.lines * k values (k = first.rows).
int32_t SynthesiseLinesWith(ImageView first, ImageView second, FilterPairView pair, int32_t phase, LineTarget target,
                            LineGroup group) noexcept {
  const int64_t k = first.rows, m = first.columns;
  double* columnsA = group.data;
  double* columnsB = group.data + group.lines * k;
  for (int64_t i0 = 0; i0 < target.lines; i0 += group.lines) {
    const int64_t g = std::min<int64_t>(group.lines, target.lines - i0);
    // Column i0 + t of each band into a contiguous run of k values: g neighbouring values per line.
    for (int64_t r = 0; r < k; ++r) {
      const double* fromA = first.data + r * m + i0;
      const double* fromB = second.data + r * m + i0;
      for (int64_t t = 0; t < g; ++t) {
        columnsA[t * k + r] = fromA[t];
        columnsB[t * k + r] = fromB[t];
      }
    }
    for (int64_t t = 0; t < g; ++t) {
      double* line = target.out + (i0 + t) * target.stride;
      double* to = target.keep == target.full ? line : target.lineBuffer;
      if (const int32_t code =
              SynthesiseOneLevel(columnsA + t * k, first.rows, columnsB + t * k, first.rows, pair, phase, to))
        return code;
      if (to != line && target.keep > 0) std::memcpy(line, to, Count(target.keep) * sizeof(double));
    }
  }
  return kOk;
}

}  // namespace

int64_t AnalysisBandLength(int32_t n, int32_t L, int32_t phase) noexcept {
  const int64_t span = int64_t{n} + L - phase;
  return span <= 0 ? 0 : (span + 1) / 2;
}

int64_t SynthesisFullLength(int32_t n, int32_t L, int32_t phase) noexcept { return 2 * int64_t{n} - L + phase; }

int32_t AnalyseLines(ImageView matrix, FilterPairView pair, int32_t mode, int32_t phase, OneLevelBands bands) noexcept {
  if (matrix.rows < 0 || bands.countA < 0 || bands.countB < 0) return kEmptyInput;
  if (matrix.rows == 0) return kOk;
  Scratch<double> group;
  const int64_t perLine = int64_t{bands.countA} + bands.countB, lines = GroupFor(perLine);
  if (!group.Allocate(Count(lines * perLine))) return kNoMemory;
  return AnalyseLinesWith(matrix, pair, mode, phase, bands, {group.data(), lines});
}

int32_t SynthesiseLines(ImageView first, ImageView second, FilterPairView pair, int32_t phase, double* out,
                        int64_t stride) noexcept {
  const int32_t k = first.rows, m = first.columns;
  if (k < 1 || m < 0 || second.rows != k || second.columns != m) return kEmptyInput;
  const int64_t full = SynthesisCount(k, k, pair, phase);
  Scratch<double> gather;
  const int64_t group = GroupFor(2 * int64_t{k});
  if (!gather.Allocate(Count(2 * group * int64_t{k}))) return kNoMemory;
  return SynthesiseLinesWith(first, second, pair, phase, {out, stride, m, full, full, nullptr}, {gather.data(), group});
}

int32_t AnalysisBandSize(int32_t rows, int32_t columns, FilterPairView pair, int32_t phase, int32_t* bandRows,
                         int32_t* bandColumns) noexcept {
  if (rows < 1 || columns < 1) return kEmptyInput;
  if (pair.first.length < 1 || pair.second.length < 1) return kEmptyFilter;
  if (phase != 0 && phase != 1) return kFactorPhase;
  const int32_t L = ExtensionLength(pair);
  const int64_t rowsOut = AnalysisBandLength(rows, L, phase), colsOut = AnalysisBandLength(columns, L, phase);
  if (!ProductFitsInt32(rowsOut, colsOut) || !ProductFitsInt32(colsOut, rows)) return kEmptyInput;
  *bandRows = static_cast<int32_t>(rowsOut);
  *bandColumns = static_cast<int32_t>(colsOut);
  return kOk;
}

int32_t AnalyseImage(ImageView image, FilterPairView pair, int32_t mode, int32_t phase,
                     const SubBands& bands) noexcept {
  int32_t Rp = 0, Cp = 0;
  if (const int32_t code = AnalysisBandSize(image.rows, image.columns, pair, phase, &Rp, &Cp)) return code;
  for (const ImageSpan& band : bands)
    if (band.rows != Rp || band.columns != Cp) return kEmptyInput;
  // The streaming form keeps about 3L + 2 + 2 min(R, L + 2) filtered lines; for filters long against
  // the image that is more than the transposing form's work matrices, which then serve instead.
  const int32_t R = image.rows, L = ExtensionLength(pair);
  const double streamingBytes = 2.0 * (3.0 * L + 2 + 2.0 * std::min<int64_t>(R, int64_t{L} + 2)) * Cp * sizeof(double);
  const double transposingBytes = 2.0 * Cp * R * sizeof(double);
  if (streamingBytes <= std::max(transposingBytes, 4.0 * 1024 * 1024))
    return AnalyseImageStreaming(image, pair, mode, phase, bands);

  // TL and TH: C' lines of R values, line j holding column j of the line-filtered image.
  Scratch<double> low, high, group;
  const int64_t work = int64_t{Cp} * R, widest = 2 * int64_t{std::max(Rp, Cp)}, lines = GroupFor(widest);
  if (!low.Allocate(Count(work)) || !high.Allocate(Count(work)) || !group.Allocate(Count(lines * widest)))
    return kNoMemory;
  const LineGroup buffer{group.data(), lines};
  if (const int32_t code = AnalyseLinesWith(image, pair, mode, phase, {low.data(), Cp, high.data(), Cp}, buffer))
    return code;
  if (const int32_t code =
          AnalyseLinesWith({low.data(), Cp, R}, pair, mode, phase, {bands[0].data, Rp, bands[1].data, Rp}, buffer))
    return code;
  return AnalyseLinesWith({high.data(), Cp, R}, pair, mode, phase, {bands[2].data, Rp, bands[3].data, Rp}, buffer);
}

int32_t SynthesisImageSize(int32_t rows, int32_t columns, FilterPairView pair, int32_t phase, int32_t* fullRows,
                           int32_t* fullColumns) noexcept {
  if (pair.first.length < 1 || pair.second.length < 1) return kEmptyFilter;
  if (phase != 0 && phase != 1) return kPhase;
  const int32_t L = ExtensionLength(pair);
  const int64_t rowsFull = SynthesisFullLength(rows, L, phase), colsFull = SynthesisFullLength(columns, L, phase);
  if (rowsFull < 0 || colsFull < 0) return kSizeMismatch;
  if (!ProductFitsInt32(rowsFull, colsFull) || !ProductFitsInt32(columns, rowsFull)) return kEmptyInput;
  // A band that upsamples to nothing: SynthesiseOneLevel reports it before any work is done.
  if (rowsFull == 0 || colsFull == 0) return kUpsampleEmpty;
  *fullRows = static_cast<int32_t>(rowsFull);
  *fullColumns = static_cast<int32_t>(colsFull);
  return kOk;
}

int32_t SynthesiseImage(const SubBandViews& bands, FilterPairView pair, int32_t phase, ImageSpan out) noexcept {
  const int32_t R = bands[0].rows, C = bands[0].columns;
  if (R < 1 || C < 1) return kSizeMismatch;
  for (const ImageView& band : bands)
    if (band.rows != R || band.columns != C) return kSizeMismatch;
  int32_t rowsFull = 0, colsFull = 0;
  if (const int32_t code = SynthesisImageSize(R, C, pair, phase, &rowsFull, &colsFull)) return code;
  if (out.rows < 1 || out.rows > rowsFull || out.columns < 1 || out.columns > colsFull) return kEmptyInput;

  return SynthesiseImageStreaming(bands, pair, phase, out);
}

}  // namespace wvk
