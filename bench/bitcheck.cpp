// A table of the exports' outputs, one hash line per case, to compare builds bit for bit: the rows of a
// build before a change and after it must be identical. Calls the exports only, so that it builds
// against any version of the library:
//   bitcheck > after.txt; (built against the earlier library) bitcheck > before.txt; diff before.txt after.txt
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dxrt/dxrt.h"
#include "wvk/wvk.h"

namespace {

std::vector<double> Signal(std::size_t n, uint32_t seed) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    uint64_t h = (uint64_t{i} * 0x9E3779B1u + seed) & 0xFFFFFFFFu;
    h ^= h >> 16;
    h = (h * 0x85EBCA6Bu) & 0xFFFFFFFFu;
    h ^= h >> 13;
    v[i] = static_cast<double>(h) / 2147483648.0 - 1.0;
    if (h % 61 == 0) v[i] = -0.0;
  }
  return v;
}

uint64_t Hash(const unsigned char* p, std::size_t n, uint64_t h = 1469598103934665603ull) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

uint64_t Hash1D(Float64ArrayHandle h) {
  int32_t n = DxrtSize1D(h);
  const auto* block = reinterpret_cast<const unsigned char*>(*h);
  return Hash(block, 4 + static_cast<std::size_t>(n < 0 ? 0 : n) * 8);
}

uint64_t Hash2D(Float64Array2DHandle h) {
  int32_t s[2];
  std::memcpy(s, *h, 8);
  const auto* block = reinterpret_cast<const unsigned char*>(*h);
  return Hash(block, 8 + static_cast<std::size_t>(s[0] < 0 || s[1] < 0 ? 0 : int64_t{s[0]} * s[1]) * 8);
}

Float64ArrayHandle New1D(const std::vector<double>& v) {
  return DxrtNewArray1D(static_cast<int32_t>(v.size()), v.data());
}

void Images() {
  const struct { int32_t first, second; } filters[] = {{4, 4}, {8, 8}, {3, 5}, {16, 16}, {2, 7}};
  const struct { int32_t rows, cols; } sizes[] = {{1, 1}, {2, 9}, {7, 10}, {64, 33}, {131, 260}};
  uint32_t seed = 10;
  for (const auto& f : filters) {
    Float64ArrayHandle lo = New1D(Signal(f.first, seed++)), hi = New1D(Signal(f.second, seed++));
    for (const auto& z : sizes) {
      const std::vector<double> pixels = Signal(std::size_t(z.rows) * z.cols, seed++);
      Float64Array2DHandle x = DxrtNewArray2D(z.rows, z.cols, pixels.data());
      for (int32_t mode = 0; mode <= 7; ++mode) {
        for (int32_t phase = 0; phase <= 1; ++phase) {
          Float64Array2DHandle b[4], y = DxrtNewArray2D(0, 0, nullptr);
          for (auto& h : b) h = DxrtNewArray2D(0, 0, nullptr);
          const int32_t code = WvkAnalysisFilterBank2DH(x, lo, hi, mode, phase, b[0], b[1], b[2], b[3]);
          std::printf("analysis %d,%d %dx%d mode %d phase %d: %d %016llx %016llx %016llx %016llx\n", f.first, f.second,
                      z.rows, z.cols, mode, phase, code, (unsigned long long)Hash2D(b[0]),
                      (unsigned long long)Hash2D(b[1]), (unsigned long long)Hash2D(b[2]),
                      (unsigned long long)Hash2D(b[3]));
          for (const auto& [rows, cols] : {std::pair{0, 0}, {z.rows / 2 + 1, z.cols / 3 + 1}}) {
            const int32_t s = WvkSynthesisFilterBank2DH(b[0], b[1], b[2], b[3], lo, hi, phase, rows, cols, y);
            std::printf("synthesis %d,%d %dx%d mode %d phase %d out %dx%d: %d %016llx\n", f.first, f.second, z.rows,
                        z.cols, mode, phase, rows, cols, s, (unsigned long long)Hash2D(y));
          }
          for (auto& h : b) DxrtFreeArray2D(h);
          DxrtFreeArray2D(y);
        }
      }
      DxrtFreeArray2D(x);
    }
    DxrtFreeArray1D(lo);
    DxrtFreeArray1D(hi);
  }
  // The size of the benchmark image.
  Float64ArrayHandle lo = New1D(Signal(8, 1)), hi = New1D(Signal(8, 2));
  const std::vector<double> pixels = Signal(std::size_t{2048} * 2048, 3);
  Float64Array2DHandle x = DxrtNewArray2D(2048, 2048, pixels.data()), b[4], y = DxrtNewArray2D(0, 0, nullptr);
  for (auto& h : b) h = DxrtNewArray2D(0, 0, nullptr);
  const int32_t code = WvkAnalysisFilterBank2DH(x, lo, hi, 1, 1, b[0], b[1], b[2], b[3]);
  const int32_t back = WvkSynthesisFilterBank2DH(b[0], b[1], b[2], b[3], lo, hi, 1, 0, 0, y);
  std::printf("image 2048x2048: %d %016llx %016llx %016llx %016llx; %d %016llx\n", code,
              (unsigned long long)Hash2D(b[0]), (unsigned long long)Hash2D(b[1]), (unsigned long long)Hash2D(b[2]),
              (unsigned long long)Hash2D(b[3]), back, (unsigned long long)Hash2D(y));
  for (auto& h : b) DxrtFreeArray2D(h);
  DxrtFreeArray2D(x);
  DxrtFreeArray2D(y);
  DxrtFreeArray1D(lo);
  DxrtFreeArray1D(hi);
}

void Multirate() {
  uint32_t seed = 100;
  for (const int32_t n : {1, 5, 100, 4097, 100003}) {
    Float64ArrayHandle x = New1D(Signal(n, seed++));
    for (const int32_t m : {1, 3, 4, 16, 23, 64}) {
      Float64ArrayHandle h = New1D(Signal(m, seed++)), p = New1D(Signal(m / 2, seed++)),
                         q = New1D(Signal(m / 3, seed++)), out = DxrtNewArray1D(0, nullptr);
      for (const int32_t factor : {2, 3, 4, 7}) {
        for (int32_t phase = 0; phase<factor; phase += factor> 2 ? 2 : 1) {
          int32_t code = WvkDecimationFilterH(x, h, p, q, factor, phase, out);
          std::printf("decimation n %d m %d f %d ph %d: %d %016llx\n", n, m, factor, phase, code,
                      (unsigned long long)Hash1D(out));
          code = WvkInterpolationFilterH(x, h, factor, phase, out);
          std::printf("interpolation n %d m %d f %d ph %d: %d %016llx\n", n, m, factor, phase, code,
                      (unsigned long long)Hash1D(out));
        }
      }
      for (const int32_t D : {1, 2}) {
        const int32_t start = (m - 1) * D, count = n - start;
        const int32_t code = WvkPolyPhaseFilterH(x, h, start, D, count, out);
        std::printf("polyphase n %d m %d D %d: %d %016llx\n", n, m, D, code, (unsigned long long)Hash1D(out));
      }
      for (Float64ArrayHandle a : {h, p, q, out}) DxrtFreeArray1D(a);
    }
    DxrtFreeArray1D(x);
  }
  // A stream in blocks, the state carried.
  const std::vector<double> stream = Signal(20000, 7);
  Float64ArrayHandle h = New1D(Signal(31, 8)), s = New1D(std::vector<double>(30, 0.0)),
                     next = DxrtNewArray1D(0, nullptr), out = DxrtNewArray1D(0, nullptr),
                     P = New1D(std::vector<double>(30, 0.0));
  uint64_t dec = 0, poly = 0;
  for (int32_t b = 0; b < 20; ++b) {
    Float64ArrayHandle block = DxrtNewArray1D(1000, stream.data() + 1000 * b);
    int32_t code = WvkOnlineDecimationFilterH(block, h, s, next, nullptr, 3, 1, out);
    dec = Hash(reinterpret_cast<const unsigned char*>(&code), 4, dec ^ Hash1D(out) ^ Hash1D(next));
    std::swap(s, next);
    code = WvkOnlinePolyPhaseFilterH(block, h, 30, 1, 1000, out, P, 1000, 0, nullptr);
    poly = Hash(reinterpret_cast<const unsigned char*>(&code), 4, poly ^ Hash1D(out) ^ Hash1D(P));
    DxrtFreeArray1D(block);
  }
  std::printf("online decimation: %016llx\nonline polyphase: %016llx\n", (unsigned long long)dec,
              (unsigned long long)poly);
  for (Float64ArrayHandle a : {h, s, next, out, P}) DxrtFreeArray1D(a);
}

void Cwt() {
  uint32_t seed = 200;
  for (const int32_t n : {1, 17, 1000, 4096}) {
    Float64ArrayHandle x = New1D(Signal(n, seed++));
    Float64ArrayHandle scales = New1D({1, 2, 3.5, 7, 16, 40, 64, 0.3});
    Float64ArrayHandle first = DxrtNewArray1D(0, nullptr), second = DxrtNewArray1D(0, nullptr);
    Float64ArrayHandle w = New1D(Signal(50, seed++));
    UserWavelet user{};
    user.delta = 0.125;
    user.samples = w;
    Float64Array2DHandle out = DxrtNewArray2D(0, 0, nullptr);
    FilterPair table{first, second};
    for (int32_t type = 0; type <= 3; ++type) {
      for (const int32_t step : {1, 3}) {
        const int32_t code = WvkConWaveletTransformH(x, type, &user, scales, step, out, &table);
        std::printf("cwt n %d type %d step %d: %d %016llx %016llx\n", n, type, step, code,
                    (unsigned long long)Hash2D(out), (unsigned long long)Hash1D(second));
      }
    }
    DxrtFreeArray2D(out);
    for (Float64ArrayHandle a : {x, scales, first, second, w}) DxrtFreeArray1D(a);
  }
}

}  // namespace

int main() {
  Images();
  Multirate();
  Cwt();
  return 0;
}
