// The library's side of the rows timed against the C peers (bench/c_peers.cpp): periodic db4 one level
// and pyramids in 1-D (packet exports) and 2-D (image exports, with the host's crops and pads between
// levels), the CWT on scale sets it has not seen, and one core's copy bandwidth for the memory bounds.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "db4.h"
#include "driver.h"

namespace {

using bench::Print;
using bench::Signal;
using bench::TimeWithSetup;
using bench::Timing;

constexpr int32_t kPeriodic = 2, kUserEntropy = 5;
constexpr int32_t kSamples = 1 << 20, kDepth = 20;
constexpr int32_t kImage = 2048, kImageLevels = 11;

// db4 handles of both pairs, freed with the object.
struct Db4 {
  const dxrt::Array1D lo{kDb4Low}, hi{kDb4High}, rlo{kDb4RecLow}, rhi{kDb4RecHigh};
  FilterPair analysis{lo.get(), hi.get()}, synthesis{rlo.get(), rhi.get()};
};

// One packet object over a signal, periodic, the caller's entropy (none computed, as the peers compute none).
struct PacketWork {
  Packets p;
  Db4 db4;
  uint32_t ref = 0;
  const dxrt::Array1D x, out, coeff;
  int32_t code = 0;
  explicit PacketWork(int32_t n) : x(Signal(static_cast<std::size_t>(n), 21)) { p.make(&ref); }
  PacketWork(const PacketWork&) = delete;
  PacketWork& operator=(const PacketWork&) = delete;
  ~PacketWork() { p.remove(ref); }
  void Decompose() {
    code |= p.decompose(ref, x.get(), 1, kPeriodic, kUserEntropy, 0.0, &db4.synthesis, &db4.analysis);
  }
  void Split(int32_t level) {
    NodeAddress a{level, 0, 0};
    code |= p.split(ref, &a);
  }
  // Level 1, then the low node of every level down to `levels`.
  void Pyramid(int32_t levels) {
    Decompose();
    for (int32_t j = 1; j < levels; ++j) Split(j);
  }
  void Reconstruct() { code |= p.reconstruct(ref, out.get()); }
  double Coeff(int32_t level, int32_t index, int32_t i) {
    NodeAddress a{level, index, 0};
    code |= p.readCoeff(ref, &a, coeff.get());
    return At1D(coeff.get(), i);
  }
  std::vector<double> Back() { return {At1D(out.get(), 0), At1D(out.get(), 77777), At1D(out.get(), out.size() - 1)}; }
};

void Report(const char* id, const PacketWork& w, const Timing& t, const std::vector<double>& check) {
  if (w.code != 0) return Fail(id, w.code);
  Print(id, t, check);
}

}  // namespace

// G1f, G1i: one level of 2^20 (packet decomposition level 1, and its reconstruction).
void RunOneLevel1D() {
  PacketWork w(kSamples);
  if (!w.p.Present()) return bench::Skip("G1", "the packet exports are not in this library");
  const Timing f = TimeWithSetup(nullptr, [&] { w.Decompose(); });
  Report("G1f", w, f, {w.Coeff(1, 1, 0), w.Coeff(1, 1, 1000), w.Coeff(1, 1, kSamples / 2 - 1)});
  const Timing i = TimeWithSetup([&] { w.Decompose(); }, [&] { w.Reconstruct(); });
  Report("G1i", w, i, w.Back());
}

// G20f, G20i: the 20-level pyramid (level 1, then 19 splits of the low node) and its reconstruction;
// S19, S10: one split of a node of 2 values at level 19 (of 2^20) and at level 10 (of 2^11).
void RunPyramid1D() {
  PacketWork w(kSamples);
  if (!w.p.Present()) return bench::Skip("G20", "the packet exports are not in this library");
  const Timing f = TimeWithSetup(nullptr, [&] { w.Pyramid(kDepth); });
  Report("G20f", w, f,
         {w.Coeff(kDepth, 0, 0), w.Coeff(1, 1, 0), w.Coeff(1, 1, kSamples / 2 - 1), w.Coeff(10, 1, 0),
          w.Coeff(10, 1, 1023), w.Coeff(kDepth, 1, 0)});
  const Timing i = TimeWithSetup([&] { w.Pyramid(kDepth); }, [&] { w.Reconstruct(); });
  Report("G20i", w, i, w.Back());
  const Timing s19 = TimeWithSetup([&] { w.Pyramid(kDepth - 1); }, [&] { w.Split(kDepth - 1); });
  Report("S19", w, s19, {});
  PacketWork small(1 << 11);
  const Timing s10 = TimeWithSetup([&] { small.Pyramid(10); }, [&] { small.Split(10); });
  Report("S10", small, s10, {});
}

namespace {

// One level of an image: the image, its four bands, and what the host keeps for the level above.
struct ImageLevel {
  int32_t n;             // image size
  dxrt::Array2D padded;  // the level below's image back, padded to the band size
  dxrt::Array2D image, band[4], back;
  explicit ImageLevel(int32_t size) : n(size), padded(size / 2 + 3, size / 2 + 3, {}), image(n, n, {}) {}
  int32_t Analyse(const Db4& f) {
    return WvkAnalysisFilterBank2DH(image.get(), f.lo.get(), f.hi.get(), kPeriodic, 1, band[0].get(), band[1].get(),
                                    band[2].get(), band[3].get());
  }
  int32_t Synthesise(const Db4& f, Float64Array2DHandle low) {
    return WvkSynthesisFilterBank2DH(low, band[1].get(), band[2].get(), band[3].get(), f.rlo.get(), f.rhi.get(), 1, 0,
                                     0, back.get());
  }
};

// The host's crop: the first m x m values of the periodic band (m + 3 columns) as the next image.
void Crop(Float64Array2DHandle band, Float64Array2DHandle next, int32_t m) {
  const unsigned char* from = Values2D(band);
  unsigned char* to = Values2D(next);
  for (int32_t r = 0; r < m; ++r) std::memcpy(to + std::size_t{8} * r * m, from + std::size_t{8} * r * (m + 3), 8u * m);
}

// The host's pad: an m x m image back extended periodically to the band size m + 3.
void Pad(Float64Array2DHandle image, Float64Array2DHandle padded, int32_t m) {
  const unsigned char* from = Values2D(image);
  unsigned char* to = Values2D(padded);
  const int32_t w = m + 3;
  for (int32_t r = 0; r < w; ++r) {
    const unsigned char* row = from + std::size_t{8} * (r % m) * m;
    unsigned char* dst = to + std::size_t{8} * r * w;
    std::memcpy(dst, row, 8u * m);
    for (int32_t c = m; c < w; ++c) std::memcpy(dst + 8 * c, row + 8 * (c % m), 8);
  }
}

void FillImage(Float64Array2DHandle image, uint32_t seed) {
  unsigned char* data = Values2D(image);
  for (std::size_t i = 0; i < std::size_t{kImage} * kImage; ++i) {
    const double v = bench::Hashed(i, seed);
    std::memcpy(data + i * 8, &v, 8);
  }
}

std::vector<double> ImageCheck(Float64Array2DHandle h) {
  return {At2D(h, 0, 0), At2D(h, 1, 2047), At2D(h, 1000, 1000), At2D(h, 2047, 2047)};
}

}  // namespace

// G2a, G2s: one level of the 2048^2 image, periodic, phase 1, and back.
void RunOneLevel2D() {
  const Db4 f;
  ImageLevel l(kImage);
  FillImage(l.image.get(), 22);
  int32_t code = 0;
  const Timing a = TimeWithSetup(nullptr, [&] { code |= l.Analyse(f); });
  if (code != 0) return Fail("G2a", code);
  std::vector<double> check;
  for (int b = 1; b < 4; ++b)
    for (const auto& [r, c] : {std::pair{0, 0}, {3, 1000}, {700, 5}, {1023, 1023}})
      check.push_back(At2D(l.band[b].get(), r, c));
  Print("G2a", a, check);
  const Timing s = TimeWithSetup(nullptr, [&] { code |= l.Synthesise(f, l.band[0].get()); });
  if (code != 0) return Fail("G2s", code);
  Print("G2s", s, ImageCheck(l.back.get()));
}

// G11a, G11s: the 11-level pyramid of the 2048^2 image down to 1 x 1 and back; between levels the host
// crops the low band to the next image and pads each image back to the band size of the level above.
void RunPyramid2D() {
  const Db4 f;
  std::vector<std::unique_ptr<ImageLevel>> levels;
  for (int32_t j = 0; j < kImageLevels; ++j) levels.push_back(std::make_unique<ImageLevel>(kImage >> j));
  FillImage(levels[0]->image.get(), 22);
  int32_t code = 0;
  const Timing a = TimeWithSetup(nullptr, [&] {
    for (int32_t j = 0; j < kImageLevels; ++j) {
      code |= levels[j]->Analyse(f);
      if (j + 1 < kImageLevels) Crop(levels[j]->band[0].get(), levels[j + 1]->image.get(), levels[j]->n / 2);
    }
  });
  if (code != 0) return Fail("G11a", code);
  const ImageLevel &first = *levels[0], &sixth = *levels[5], &last = *levels[kImageLevels - 1];
  Print("G11a", a,
        {At2D(last.band[0].get(), 0, 0), At2D(first.band[3].get(), 0, 0), At2D(first.band[3].get(), 1023, 5),
         At2D(sixth.band[1].get(), 0, 0), At2D(sixth.band[1].get(), 31, 31), At2D(last.band[2].get(), 0, 0)});
  const Timing s = TimeWithSetup(nullptr, [&] {
    for (int32_t j = kImageLevels - 1; j >= 0; --j) {
      ImageLevel& l = *levels[j];
      code |= l.Synthesise(f, j == kImageLevels - 1 ? l.band[0].get() : l.padded.get());
      if (j > 0) Pad(l.back.get(), levels[j - 1]->padded.get(), l.n);
    }
  });
  if (code != 0) return Fail("G11s", code);
  Print("G11s", s, ImageCheck(first.back.get()));
}

// W6mexh, W6morl: the CWT of 4096 samples over scales 1 ... 64, called again and again with that scale
// set. With firstCall, W6mexh1 and W6morl1: every timed call has a scale set not seen before (scales 1 ..
// 64 times 1 + c 2^-40 for the c-th call: the same filter lengths, results within 1e-11 of W6's), so no
// table or spectrum kept from an earlier call can serve it; the check values come from scales 1 .. 64.
void RunCwt(bool firstCall) {
  const dxrt::Array1D X(Signal(4096, 3)), A(nullptr, 64), first, second;
  dxrt::Array2D out;
  FilterPair table{first.get(), second.get()};
  const auto scales = [&](double factor) {
    for (int32_t k = 0; k < 64; ++k) DxrtSet1D(A.get(), k, (k + 1) * factor);
  };
  for (const auto& [id, wavelet] : {std::pair{"W6mexh", 0}, {"W6morl", 2}}) {
    const int32_t type = wavelet;  // a copy: lambdas cannot capture structured bindings in C++20 with clang 14
    int32_t code = 0, calls = 0;
    const auto call = [&] { code |= WvkConWaveletTransformH(X.get(), type, nullptr, A.get(), 1, out.get(), &table); };
    scales(1.0);
    const Timing t = firstCall ? TimeWithSetup([&] { scales(1.0 + std::ldexp(++calls, -40)); }, call) : bench::Time(call);
    scales(1.0);
    call();
    const std::string name = std::string(id) + (firstCall ? "1" : "");
    if (code != 0) {
      Fail(name.c_str(), code);
      continue;
    }
    std::vector<double> check;
    for (const auto& [k, i] : {std::pair{0, 0}, {0, 2000}, {31, 4095}, {63, 100}, {63, 2048}})
      check.push_back(At2D(out.get(), i, k));
    Print(name.c_str(), t, check);
  }
}

// COPY: 32 MiB read and 32 MiB written with plain stores on this core; prints the median ms and the bytes.
void RunCopy() {
  const std::size_t n = std::size_t{1} << 22;
  std::vector<double> a(n, 1.0), b(n, 0.0);
  double* x = a.data();
  double* y = b.data();
  // A loop of its own, not memcpy: the C library's copy of large blocks bypasses the caches.
  const Timing t = TimeWithSetup(nullptr, [&] {
    for (std::size_t i = 0; i < n; ++i) y[i] = x[i] + 1.0;
    std::swap(x, y);
  });
  std::printf("COPY %.4f %.0f\n", t.medianMs, 16.0 * static_cast<double>(n));
  std::fflush(stdout);
}
