#include "image/filterbank2d.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/codes.h"
#include "core/scratch.h"
#include "filters/multirate.h"
#include "filters/onelevel.h"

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

// AnalyseLines with its group buffer supplied: lines * (a + b) values for groups of `lines` lines.
int32_t AnalyseLinesWith(const double* matrix, int32_t n, int32_t w, const double* f1, int32_t L1, const double* f2,
                         int32_t L2, int32_t mode, int32_t phase, double* bandA, int32_t a, double* bandB, int32_t b,
                         double* group, int64_t lines) noexcept {
  double* groupA = group;
  double* groupB = group + lines * a;
  for (int64_t i0 = 0; i0 < n; i0 += lines) {
    const int64_t g = std::min<int64_t>(lines, n - i0);
    for (int64_t t = 0; t < g; ++t) {
      if (const int32_t code = AnalyseOneLevel(matrix + (i0 + t) * w, w, {{f1, L1}, {f2, L2}}, mode, phase,
                                               {groupA + t * a, a, groupB + t * b, b}))
        return code;
    }
    // Element j of line i0 + t goes to j*n + i0 + t: g neighbouring values per band line.
    for (int64_t j = 0; j < a; ++j) {
      double* to = bandA + j * n + i0;
      for (int64_t t = 0; t < g; ++t) to[t] = groupA[t * a + j];
    }
    for (int64_t j = 0; j < b; ++j) {
      double* to = bandB + j * n + i0;
      for (int64_t t = 0; t < g; ++t) to[t] = groupB[t * b + j];
    }
  }
  return kOk;
}

// SynthesiseLines for the first `lines` columns, keeping the first `keep` values of each result
// (keep = the full count writes in place; fewer goes through lineBuffer, which holds the full count).
// gather holds 2 * group * k values for groups of `group` lines.
int32_t SynthesiseLinesWith(const double* first, const double* second, int32_t k, int32_t m, const double* f1,
                            int32_t L1, const double* f2, int32_t L2, int32_t phase, double* out, int64_t stride,
                            int64_t lines, int64_t full, int64_t keep, double* gather, int64_t group,
                            double* lineBuffer) noexcept {
  double* columnsA = gather;
  double* columnsB = gather + group * k;
  for (int64_t i0 = 0; i0 < lines; i0 += group) {
    const int64_t g = std::min<int64_t>(group, lines - i0);
    // Column i0 + t of each band into a contiguous run of k values: g neighbouring values per line.
    for (int64_t r = 0; r < k; ++r) {
      const double* fromA = first + r * m + i0;
      const double* fromB = second + r * m + i0;
      for (int64_t t = 0; t < g; ++t) {
        columnsA[t * k + r] = fromA[t];
        columnsB[t * k + r] = fromB[t];
      }
    }
    for (int64_t t = 0; t < g; ++t) {
      double* line = out + (i0 + t) * stride;
      double* to = keep == full ? line : lineBuffer;
      if (const int32_t code =
              SynthesiseOneLevel(columnsA + t * k, k, columnsB + t * k, k, {{f1, L1}, {f2, L2}}, phase, to))
        return code;
      if (to != line && keep > 0) std::memcpy(line, to, Count(keep) * sizeof(double));
    }
  }
  return kOk;
}

}  // namespace

int64_t AnalysisBandLength(int32_t n, int32_t F, int32_t phase) noexcept {
  const int64_t span = int64_t{n} + F - phase;
  return span <= 0 ? 0 : (span + 1) / 2;
}

int64_t SynthesisFullLength(int32_t n, int32_t F, int32_t phase) noexcept { return 2 * int64_t{n} - F + phase; }

int32_t AnalyseLines(const double* matrix, int32_t n, int32_t w, const double* f1, int32_t L1, const double* f2,
                     int32_t L2, int32_t mode, int32_t phase, double* bandA, int32_t a, double* bandB,
                     int32_t b) noexcept {
  if (n < 0 || a < 0 || b < 0) return kEmptyInput;
  if (n == 0) return kOk;
  Scratch<double> group;
  const int64_t lines = GroupFor(int64_t{a} + b);
  if (!group.Allocate(Count(lines * (int64_t{a} + b)))) return kNoMemory;
  return AnalyseLinesWith(matrix, n, w, f1, L1, f2, L2, mode, phase, bandA, a, bandB, b, group.data(), lines);
}

int32_t SynthesiseLines(const double* first, const double* second, int32_t k, int32_t m, const double* f1, int32_t L1,
                        const double* f2, int32_t L2, int32_t phase, double* out, int64_t stride) noexcept {
  if (k < 1 || m < 0) return kEmptyInput;
  const int64_t full = SynthesisCount(k, k, {{f1, L1}, {f2, L2}}, phase);
  Scratch<double> gather;
  const int64_t group = GroupFor(2 * int64_t{k});
  if (!gather.Allocate(Count(2 * group * int64_t{k}))) return kNoMemory;
  return SynthesiseLinesWith(first, second, k, m, f1, L1, f2, L2, phase, out, stride, m, full, full, gather.data(),
                             group, nullptr);
}

int32_t AnalyseImage(const double* image, int32_t R, int32_t C, const double* f1, int32_t L1, const double* f2,
                     int32_t L2, int32_t mode, int32_t phase, double* band1, int32_t rows1, int32_t cols1,
                     double* band2, int32_t rows2, int32_t cols2, double* band3, int32_t rows3, int32_t cols3,
                     double* band4, int32_t rows4, int32_t cols4) noexcept {
  if (R < 1 || C < 1) return kEmptyInput;
  if (L1 < 1 || L2 < 1) return kEmptyFilter;
  if (phase != 0 && phase != 1) return kFactorPhase;
  const int32_t F = ExtensionLength(L1, L2);
  const int64_t rowsOut = AnalysisBandLength(R, F, phase), colsOut = AnalysisBandLength(C, F, phase);
  if (!ProductFitsInt32(rowsOut, colsOut) || !ProductFitsInt32(colsOut, R)) return kEmptyInput;
  for (const auto& [rows, cols] : {std::pair{rows1, cols1}, {rows2, cols2}, {rows3, cols3}, {rows4, cols4}})
    if (rows != rowsOut || cols != colsOut) return kEmptyInput;

  // TL and TH: C' lines of R values, line j holding column j of the line-filtered image.
  Scratch<double> low, high, group;
  const int64_t work = colsOut * R, widest = 2 * std::max(rowsOut, colsOut), lines = GroupFor(widest);
  if (!low.Allocate(Count(work)) || !high.Allocate(Count(work)) || !group.Allocate(Count(lines * widest)))
    return kNoMemory;
  const auto Rp = static_cast<int32_t>(rowsOut), Cp = static_cast<int32_t>(colsOut);
  if (const int32_t code = AnalyseLinesWith(image, R, C, f1, L1, f2, L2, mode, phase, low.data(), Cp, high.data(), Cp,
                                            group.data(), lines))
    return code;
  if (const int32_t code =
          AnalyseLinesWith(low.data(), Cp, R, f1, L1, f2, L2, mode, phase, band1, Rp, band2, Rp, group.data(), lines))
    return code;
  return AnalyseLinesWith(high.data(), Cp, R, f1, L1, f2, L2, mode, phase, band3, Rp, band4, Rp, group.data(), lines);
}

int32_t SynthesiseImage(const double* band1, int32_t rows1, int32_t cols1, const double* band2, int32_t rows2,
                        int32_t cols2, const double* band3, int32_t rows3, int32_t cols3, const double* band4,
                        int32_t rows4, int32_t cols4, const double* f1, int32_t L1, const double* f2, int32_t L2,
                        int32_t phase, double* out, int32_t outRows, int32_t outCols) noexcept {
  const int32_t R = rows1, C = cols1;
  if (R < 1 || C < 1) return kSizeMismatch;
  for (const auto& [rows, cols] : {std::pair{rows2, cols2}, {rows3, cols3}, {rows4, cols4}})
    if (rows != R || cols != C) return kSizeMismatch;
  if (L1 < 1 || L2 < 1) return kEmptyFilter;
  if (phase != 0 && phase != 1) return kPhase;
  const int32_t F = ExtensionLength(L1, L2);
  const int64_t rowsFull = SynthesisFullLength(R, F, phase), colsFull = SynthesisFullLength(C, F, phase);
  if (rowsFull < 0 || colsFull < 0) return kSizeMismatch;
  if (!ProductFitsInt32(rowsFull, colsFull) || !ProductFitsInt32(C, rowsFull)) return kEmptyInput;
  // A band that upsamples to nothing: SynthesiseOneLevel reports it before any work is done.
  if (rowsFull == 0 || colsFull == 0) return kUpsampleEmpty;
  if (outRows < 1 || outRows > rowsFull || outCols < 1 || outCols > colsFull) return kEmptyInput;

  // UL and UH: C lines of R'' values, line i holding column i of the column-synthesised bands.
  Scratch<double> low, high, gather, lineBuffer;
  const int64_t work = int64_t{C} * rowsFull, widest = 2 * int64_t{std::max(R, C)}, group = GroupFor(widest);
  if (!low.Allocate(Count(work)) || !high.Allocate(Count(work)) || !gather.Allocate(Count(group * widest)) ||
      (outCols < colsFull && !lineBuffer.Allocate(Count(colsFull))))
    return kNoMemory;
  if (const int32_t code = SynthesiseLinesWith(band1, band2, R, C, f1, L1, f2, L2, phase, low.data(), rowsFull, C,
                                               rowsFull, rowsFull, gather.data(), group, nullptr))
    return code;
  if (const int32_t code = SynthesiseLinesWith(band3, band4, R, C, f1, L1, f2, L2, phase, high.data(), rowsFull, C,
                                               rowsFull, rowsFull, gather.data(), group, nullptr))
    return code;
  return SynthesiseLinesWith(low.data(), high.data(), C, static_cast<int32_t>(rowsFull), f1, L1, f2, L2, phase, out,
                             outCols, outRows, colsFull, outCols, gather.data(), group, lineBuffer.data());
}

}  // namespace wvk
