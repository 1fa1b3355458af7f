// Image analysis and synthesis that stream through the image a line at a time (streaming2d.h).
#include "image/streaming2d.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/codes.h"
#include "core/scratch.h"
#include "filters/extension.h"
#include "filters/filterbank.h"
#include "kernels/kernels.h"

namespace wvk {
namespace {

std::size_t Count(int64_t v) noexcept { return static_cast<std::size_t>(v); }

int64_t FloorDiv2(int64_t a) noexcept { return a >= 0 ? a / 2 : -((1 - a) / 2); }

// What the line analysis reports for the mode on lines of n samples, before it writes anything.
int32_t CheckMode(int32_t mode, int32_t L, int32_t n) noexcept {
  if (mode == kExtendCaller) return L > 0 ? kBadExtensionMode : kOk;
  if (mode < kExtendZero || mode > kExtendQuadratic) return kBadExtensionMode;
  if ((mode == kExtendLinear && n < 2) || (mode == kExtendQuadratic && n < 3)) return kEmptyInput;
  return kOk;
}

// Writes src[0 .. n-1] as samples at .. at + n - 1 of a line kept as its even and odd samples.
void Split(const double* src, int64_t n, int64_t at, double* even, double* odd) noexcept {
  if (n < 1) return;
  if (at & 1) {
    odd[at >> 1] = src[0];
    ++src;
    --n;
    ++at;
  }
  kernels::Deinterleave(src, n, even + at / 2, odd + at / 2);
}

// Cache lines of the image still to come, requested a few at a time between pieces of the arithmetic,
// so that reading them from memory overlaps the sums instead of stalling the pass that needs them.
class Ahead {
 public:
  void Queue(const double* from, const double* to) noexcept {
    next_ = reinterpret_cast<const char*>(from);
    end_ = reinterpret_cast<const char*>(to);
  }
  void Step(int64_t lines) noexcept {
    for (; lines > 0 && next_ < end_; --lines, next_ += 64) __builtin_prefetch(next_);
  }

 private:
  const char* next_ = nullptr;
  const char* end_ = nullptr;
};

// Values between neighbouring work lines of n values. Lines of 4 KiB and more are spaced 320 bytes past
// a multiple of 4 KiB, so that the few lines one sum reads lie in different sets of the first-level cache
// and their addresses do not alias those of the lines being stored.
int64_t LineStride(int64_t n) noexcept { return n < 512 ? n : n + ((40 - n) % 512 + 512) % 512; }

constexpr int64_t kPiece = 128;  // outputs of the line sums between two steps of Ahead

// The line sums of DotRows2: two filters' taps over the same count rows; shifted holds count pointers
// of scratch for the rows advanced to a piece.
struct RowSums {
  const double* tapsA;
  const double* tapsB;
  const double* const* rows;
  int32_t count;
  const double** shifted;
};

// DotRows2 over n outputs in pieces of kPiece, `lines` cache lines fetched ahead before each.
void DotRows2InPieces(double* outA, double* outB, int64_t n, const RowSums& sums, Ahead& ahead,
                      int64_t lines) noexcept {
  for (int64_t c = 0; c < n; c += kPiece) {
    for (int32_t t = 0; t < sums.count; ++t) sums.shifted[t] = sums.rows[t] + c;
    ahead.Step(lines);
    kernels::FilterRowsPair(outA + c, outB + c, std::min(kPiece, n - c), sums.tapsA, sums.tapsB, sums.shifted,
                            sums.count);
  }
}

// One image line analysed with both filters: the line extended by L samples on each side, z, kept as
// its even and odd samples so that every tap reads contiguous samples; low[i] and high[i] are
// sum_j hr[j] * z[phase + 2i + j] with hr the reversed aligned filters.
struct LineAnalysis {
  int32_t C, Cp, L, mode;
  const double* hrA;
  const double* hrB;
  double* extension;       // 2L
  double* even;            // (C + 2L) / 2 + 1
  double* odd;             // (C + 2L) / 2 + 1
  const double** taps;     // L + 1 sample pointers, fixed
  const double** shifted;  // L + 1 pointers, for the pieces

  int32_t Run(const double* line, double* low, double* high, Ahead& ahead, int64_t lines) const noexcept {
    if (L > 0) {
      if (const int32_t code = ExtendBoundaries(line, C, mode, L, extension, extension + L)) return code;
      Split(extension, L, 0, even, odd);
      Split(extension + L, L, int64_t{L} + C, even, odd);
    }
    Split(line, C, L, even, odd);
    DotRows2InPieces(low, high, Cp, {hrA, hrB, taps, L + 1, shifted}, ahead, lines);
    return kOk;
  }
};

}  // namespace

int32_t AnalyseImageStreaming(ImageView view, FilterPairView pair, int32_t mode, int32_t phase,
                              const SubBands& out) noexcept {
  const double* image = view.data;
  const int32_t R = view.rows, C = view.columns, Rp = out[0].rows, Cp = out[0].columns;
  const double *f1 = pair.first.taps, *f2 = pair.second.taps;
  const int32_t L1 = pair.first.length, L2 = pair.second.length;
  double *band1 = out[0].data, *band2 = out[1].data, *band3 = out[2].data, *band4 = out[3].data;
  const int32_t L = ExtensionLength(L1, L2);
  if (L == INT32_MAX) return kEmptyInput;  // L + 1 taps must stay a 32-bit count
  // The line pass meets the mode first, on lines of C samples, then the column pass on R samples.
  if (const int32_t code = CheckMode(mode, L, C)) return code;
  if (const int32_t code = CheckMode(mode, L, R)) return code;
  if (Rp == 0 || Cp == 0) return kOk;             // bands without values (one-sample lines, one-tap filters, phase 1)
  const int64_t S = int64_t{L} + 2;               // ring lines: the L + 1 a band line reads, and the next
  const int64_t K = std::min<int64_t>(R, L + 2);  // first and last lines every column extension can read
  const int64_t half = LineStride((int64_t{C} + 2 * L) / 2 + 1);  // the even and odd samples of an extended line
  const int64_t P = LineStride(Cp);
  const int64_t perBand = (S + 2 * int64_t{L} + 2 * K) * P;  // ring, top and bottom extensions, head and tail

  Scratch<double> taps, work, lines;
  Scratch<const double*> pointers;
  if (!taps.Allocate(Count(4 * (int64_t{L} + 1))) || !work.Allocate(Count(4 * int64_t{L} + R + 2 * half)) ||
      !lines.Allocate(Count(2 * perBand)) || !pointers.Allocate(Count(4 * (int64_t{L} + 1))))
    return kNoMemory;
  // The common arrays hold filter B first, filter A second; the sums run over them reversed.
  double* alignedB = taps.data();
  double* alignedA = alignedB + (L + 1);
  double* hrA = alignedA + (L + 1);
  double* hrB = hrA + (L + 1);
  AlignFilterPair({{f2, L2}, {f1, L1}}, L + 1, alignedB, alignedA);
  for (int32_t j = 0; j <= L; ++j) {
    hrA[j] = alignedA[L - j];
    hrB[j] = alignedB[L - j];
  }
  double* rowExtension = work.data();
  double* column = rowExtension + 2 * int64_t{L};
  double* columnExtension = column + R;
  double* even = columnExtension + 2 * int64_t{L};
  double* odd = even + half;
  const double** rowTaps = pointers.data();
  const double** lowTaps = rowTaps + (L + 1);
  const double** highTaps = lowTaps + (L + 1);
  const double** shifted = highTaps + (L + 1);
  for (int32_t j = 0; j <= L; ++j) rowTaps[j] = ((phase + j) & 1 ? odd : even) + ((phase + j) >> 1);
  const LineAnalysis analyse{C, Cp, L, mode, hrA, hrB, rowExtension, even, odd, rowTaps, shifted};
  Ahead ahead;  // nothing queued for the first and last lines and the extensions

  struct Band {
    double *ring, *top, *bottom, *head, *tail;
  };
  const auto bandAt = [&](int b) noexcept {
    double* at = lines.data() + b * perBand;
    return Band{at, at + S * P, at + (S + L) * P, at + (S + 2 * int64_t{L}) * P, at + (S + 2 * int64_t{L} + K) * P};
  };
  const Band bands[2] = {bandAt(0), bandAt(1)};

  // The first and last K lines, filtered, give the top and bottom extensions: each column's own
  // extension, formed from the only samples it reads. The column's middle is never read; it is cleared
  // so that nothing undefined is ever in it.
  for (int64_t t = 0; t < K; ++t) {
    if (const int32_t code = analyse.Run(image + t * C, bands[0].head + t * P, bands[1].head + t * P, ahead, 0))
      return code;
    const int64_t r = R - K + t;
    if (const int32_t code = analyse.Run(image + r * C, bands[0].tail + t * P, bands[1].tail + t * P, ahead, 0))
      return code;
  }
  if (L > 0) {
    std::fill(column, column + R, 0.0);
    for (const Band& band : bands) {
      for (int64_t c = 0; c < Cp; ++c) {
        for (int64_t t = 0; t < K; ++t) {
          column[t] = band.head[t * P + c];
          column[R - K + t] = band.tail[t * P + c];
        }
        if (const int32_t code = ExtendBoundaries(column, R, mode, L, columnExtension, columnExtension + L))
          return code;
        for (int64_t t = 0; t < L; ++t) {
          band.top[t * P + c] = columnExtension[t];
          band.bottom[t * P + c] = columnExtension[L + t];
        }
      }
    }
  }

  // Line k of the extended column sequence: top extension, filtered image lines, bottom extension.
  auto line = [&](const Band& band, int64_t k) -> const double* {
    if (k < L) return band.top + k * P;
    if (k < int64_t{L} + R) return band.ring + ((k - L) % S) * P;
    return band.bottom + (k - L - R) * P;
  };
  int64_t next = 0;  // the next image line to filter into the ring
  const int64_t pieces = (Cp + kPiece - 1) / kPiece;
  for (int64_t j = 0; j < Rp; ++j) {
    // Band line j reads lines phase + 2j .. phase + 2j + L: image lines up to phase + 2j. The lines band
    // line j + 1 filters are fetched during the work of band line j, spread over its pieces (two line
    // passes, two band passes); fetched earlier, the passes between push them out of the near caches.
    const int64_t last = std::min<int64_t>(R - 1, phase + 2 * j);
    const int64_t ahead0 = std::min<int64_t>(last + 1, R), ahead1 = std::min<int64_t>(last + 3, R);
    ahead.Queue(image + ahead0 * C, image + ahead1 * C);
    const int64_t lines = ((ahead1 - ahead0) * C * int64_t{sizeof(double)} / 64) / (4 * pieces) + 1;
    for (; next <= last; ++next) {
      double* low = bands[0].ring + (next % S) * P;
      double* high = bands[1].ring + (next % S) * P;
      if (next < K) {
        std::memcpy(low, bands[0].head + next * P, Count(Cp) * sizeof(double));
        std::memcpy(high, bands[1].head + next * P, Count(Cp) * sizeof(double));
      } else if (next >= R - K) {
        std::memcpy(low, bands[0].tail + (next - (R - K)) * P, Count(Cp) * sizeof(double));
        std::memcpy(high, bands[1].tail + (next - (R - K)) * P, Count(Cp) * sizeof(double));
      } else if (const int32_t code = analyse.Run(image + next * C, low, high, ahead, lines)) {
        return code;
      }
    }
    for (int32_t t = 0; t <= L; ++t) {
      lowTaps[t] = line(bands[0], phase + 2 * j + t);
      highTaps[t] = line(bands[1], phase + 2 * j + t);
    }
    DotRows2InPieces(band1 + j * Cp, band2 + j * Cp, Cp, {hrA, hrB, lowTaps, L + 1, shifted}, ahead, lines);
    DotRows2InPieces(band3 + j * Cp, band4 + j * Cp, Cp, {hrA, hrB, highTaps, L + 1, shifted}, ahead, lines);
  }
  return kOk;
}

namespace {

// The synthesis sums of one output position t: sum_j a[j] hA[t - 2j] + sum_j b[j] hB[t - 2j] over the j
// in 0 .. n-1 whose tap index lies in 0 .. L, each sum in increasing j from +0.
struct TapRange {
  int64_t first, count;
};
TapRange TapsAt(int64_t t, int32_t L, int64_t n) noexcept {
  const int64_t lo = std::max<int64_t>(0, FloorDiv2(t - L + 1)), hi = std::min<int64_t>(FloorDiv2(t), n - 1);
  return {lo, std::max<int64_t>(0, hi - lo + 1)};
}

// One output line from its two intermediate lines. Where both residue classes are interior the outputs
// alternate between them and are formed in pairs, stored straight into the line; every other output of
// an interior class is the same sum formed alone, and the edges sum only the samples inside the line.
struct LineSynthesis {
  double* out;
  int32_t outCols, L;
  int64_t s;
  int32_t C;
  const double* hA;
  const double* hB;
  // Per residue class r of t = 2q + r: the interior taps in summing order and their count K_r.
  double* classA[2];
  double* classB[2];
  int64_t classTaps[2];
  const double** lineA[2];  // sample pointers of an interior output, two slots
  const double** lineB[2];
  int64_t qFirst[2], qCount[2];  // the q of the interior outputs of each class
  int64_t interiorFirst, interiorCount;

  // The sum of output x of an interior class, its sample pointers in lineA[slot] and lineB[slot].
  kernels::ClassRows Interior(const double* low, const double* high, int64_t x, int slot) const noexcept {
    const int64_t tx = L + x - s, q = FloorDiv2(tx), r = tx - 2 * q, k = classTaps[r];
    for (int64_t m = 0; m < k; ++m) {
      lineA[slot][m] = low + (q - (k - 1) + m);
      lineB[slot][m] = high + (q - (k - 1) + m);
    }
    return {classA[r], lineA[slot], static_cast<int32_t>(k), classB[r], lineB[slot], static_cast<int32_t>(k)};
  }
  void Alone(double* line, const double* low, const double* high, int64_t x) const noexcept {
    const kernels::ClassRows t = Interior(low, high, x, 0);
    kernels::SynthesizeOne(line + x, 1, {t.tapsA, t.rowsA, t.countA}, {t.tapsB, t.rowsB, t.countB});
  }
  void One(double* line, const double* low, const double* high, int64_t x) const noexcept {
    const int64_t tx = L + x - s, q = FloorDiv2(tx), r = tx - 2 * q;
    if (q >= qFirst[r] && q < qFirst[r] + qCount[r]) return Alone(line, low, high, x);
    const TapRange edge = TapsAt(tx, L, C);
    double a = 0.0, b = 0.0;
    for (int64_t j = edge.first; j < edge.first + edge.count; ++j) a += low[j] * hA[tx - 2 * j];
    for (int64_t j = edge.first; j < edge.first + edge.count; ++j) b += high[j] * hB[tx - 2 * j];
    line[x] = a + b;
  }

  void Run(int64_t i, const double* low, const double* high) const noexcept {
    double* const line = out + i * outCols;
    for (int64_t x = 0; x < interiorFirst; ++x) One(line, low, high, x);
    int64_t x = interiorFirst;
    const int64_t end = interiorFirst + interiorCount;
    // With as many taps in both classes, the pairs (class 0, class 1) of one q read the same samples.
    const bool shared = classTaps[0] == classTaps[1];
    if (shared && x < end && ((L + x - s) & 1) != 0) Alone(line, low, high, x++);
    if (const int64_t pairs = (end - x) / 2; pairs > 0) {
      const kernels::ClassRows classes[2] = {Interior(low, high, x, 0), Interior(low, high, x + 1, 1)};
      if (shared)
        kernels::SynthesizeSharedClasses(line + x, nullptr, pairs,
                                         {classes[0].rowsA, classA[0], classA[1], classes[0].countA},
                                         {classes[0].rowsB, classB[0], classB[1], classes[0].countB});
      else
        kernels::SynthesizeClasses(line + x, nullptr, pairs, classes);
      x += 2 * pairs;
    }
    for (; x < outCols; ++x) One(line, low, high, x);
  }
};

}  // namespace

int32_t SynthesiseImageStreaming(const SubBandViews& bands, FilterPairView pair, int32_t phase,
                                 ImageSpan image) noexcept {
  const double *band1 = bands[0].data, *band2 = bands[1].data, *band3 = bands[2].data, *band4 = bands[3].data;
  const int32_t R = bands[0].rows, C = bands[0].columns;
  const double *f1 = pair.first.taps, *f2 = pair.second.taps;
  const int32_t L1 = pair.first.length, L2 = pair.second.length;
  double* out = image.data;
  const int32_t outRows = image.rows, outCols = image.columns;
  const int32_t L = ExtensionLength(L1, L2);
  if (L == INT32_MAX) return kEmptyInput;
  const int64_t s = phase == 1 ? 1 : 0;  // the first band sample sits at s of the upsampled line
  const int64_t taps = int64_t{L} + 1;
  Scratch<double> filters, work;
  Scratch<const double*> pointers;
  const int64_t W = LineStride(C);  // values between the intermediate lines
  if (!filters.Allocate(Count(4 * taps + 6 * taps)) || !work.Allocate(Count(4 * W)) ||
      !pointers.Allocate(Count(8 * taps)))
    return kNoMemory;
  double* hB = filters.data();
  double* hA = hB + taps;
  AlignFilterPair({{f2, L2}, {f1, L1}}, L + 1, hB, hA);
  double* tapA = hA + taps;  // the taps of one output line, in summing order
  double* tapB = tapA + taps;
  // Per residue class r of t = 2q + r, the interior taps in summing order: hA[r + 2(K_r - 1 - m)].
  double* classA[2] = {tapB + taps, tapB + 2 * taps};
  double* classB[2] = {tapB + 3 * taps, tapB + 4 * taps};
  double* tapA1 = tapB + 5 * taps;  // the taps of the next output line, where it reads the same band lines
  double* tapB1 = tapA1 + taps;
  int64_t classTaps[2] = {0, 0};
  for (int r = 0; r < 2; ++r) {
    classTaps[r] = r <= L ? (L - r) / 2 + 1 : 0;
    for (int64_t m = 0; m < classTaps[r]; ++m) {
      classA[r][m] = hA[r + 2 * (classTaps[r] - 1 - m)];
      classB[r][m] = hB[r + 2 * (classTaps[r] - 1 - m)];
    }
  }
  double* low = work.data();
  double* high = low + W;
  double* low1 = high + W;
  double* high1 = low1 + W;
  const double** rows1 = pointers.data();
  const double** rows2 = rows1 + taps;
  const double** rows3 = rows2 + taps;
  const double** rows4 = rows3 + taps;
  const double** lineA[2] = {rows4 + taps, rows4 + 2 * taps};
  const double** lineB[2] = {rows4 + 3 * taps, rows4 + 4 * taps};

  // Per class, the q whose outputs lie in 0 .. outCols - 1 and meet all K_r taps inside the line.
  int64_t qFirst[2], qCount[2];
  for (int r = 0; r < 2; ++r) {
    const int64_t lo = std::max<int64_t>(classTaps[r] - 1, FloorDiv2(L - s - r + 1));
    const int64_t hi = std::min<int64_t>(C - 1, FloorDiv2(int64_t{outCols} - 1 + L - s - r));
    qFirst[r] = lo;
    qCount[r] = classTaps[r] > 0 ? std::max<int64_t>(0, hi - lo + 1) : 0;
  }

  // The outputs x whose positions, in both classes, are interior: x = 2q + r - L + s.
  int64_t interiorFirst = 0, interiorCount = 0;
  if (qCount[0] > 0 && qCount[1] > 0) {
    const int64_t a = std::max(2 * qFirst[0] - L + s, 2 * qFirst[1] + 1 - L + s);
    const int64_t b = std::min(2 * (qFirst[0] + qCount[0] - 1) - L + s, 2 * (qFirst[1] + qCount[1] - 1) + 1 - L + s);
    if (a <= b) {
      interiorFirst = a;
      interiorCount = b - a + 1;
    }
  }

  const LineSynthesis synthesis{out,
                                outCols,
                                L,
                                s,
                                C,
                                hA,
                                hB,
                                {classA[0], classA[1]},
                                {classB[0], classB[1]},
                                {classTaps[0], classTaps[1]},
                                {lineA[0], lineA[1]},
                                {lineB[0], lineB[1]},
                                {qFirst[0], qFirst[1]},
                                {qCount[0], qCount[1]},
                                interiorFirst,
                                interiorCount};
  for (int64_t i = 0; i < outRows;) {
    // The intermediate lines at output line i (and i + 1 where it reads the same band lines, with the
    // taps of the other parity), from the bands across all columns.
    const int64_t t = L + i - s;
    const TapRange range = TapsAt(t, L, R);
    const TapRange next = TapsAt(t + 1, L, R);
    const bool pairedLines = i + 1 < outRows && next.first == range.first && next.count == range.count;
    for (int64_t m = 0; m < range.count; ++m) {
      const int64_t j = range.first + m;
      tapA[m] = hA[t - 2 * j];
      tapB[m] = hB[t - 2 * j];
      if (pairedLines) {
        tapA1[m] = hA[t + 1 - 2 * j];
        tapB1[m] = hB[t + 1 - 2 * j];
      }
      rows1[m] = band1 + j * C;
      rows2[m] = band2 + j * C;
      rows3[m] = band3 + j * C;
      rows4[m] = band4 + j * C;
    }
    const auto count = static_cast<int32_t>(range.count);
    if (pairedLines) {
      kernels::SynthesizeSharedRows(low, low1, C, {rows1, tapA, tapA1, count}, {rows2, tapB, tapB1, count});
      kernels::SynthesizeSharedRows(high, high1, C, {rows3, tapA, tapA1, count}, {rows4, tapB, tapB1, count});
      synthesis.Run(i, low, high);
      synthesis.Run(i + 1, low1, high1);
      i += 2;
    } else {
      kernels::SynthesizeOne(low, C, {tapA, rows1, count}, {tapB, rows2, count});
      kernels::SynthesizeOne(high, C, {tapA, rows3, count}, {tapB, rows4, count});
      synthesis.Run(i, low, high);
      i += 1;
    }
  }
  return kOk;
}

}  // namespace wvk
