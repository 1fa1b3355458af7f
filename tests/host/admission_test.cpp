// Memory admission (host/frame.h, core/memory.h): calls of every export family that need more memory than
// the machine has are refused with -20001 before anything large is allocated, with their outputs as
// after any failure; calls below the figure run as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#  if !defined(NOMINMAX)
#    define NOMINMAX
#  endif
#  include <windows.h>
#else
#  include <sys/mman.h>
#endif

#include "core/memory.h"
#include "core/platform.h"
#include "core/scratch.h"
#include "support/host_arrays.h"

namespace wvk {
namespace {

using test::Array1D;
using test::Array2D;
using test::Text;

// A host block whose size field promises `bytes` of data that are only reserved, never committed: the
// pages cost nothing until touched, and an export refused before reading them never touches them.
class Phantom {
 public:
  Phantom(std::size_t header, std::size_t bytes) : size_(header + bytes) {
#if defined(_WIN32)
    base_ = VirtualAlloc(nullptr, size_, MEM_RESERVE, PAGE_READWRITE);
    if (base_ != nullptr) VirtualAlloc(base_, 4096, MEM_COMMIT, PAGE_READWRITE);
#else
    base_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base_ == MAP_FAILED) base_ = nullptr;
#endif
  }
  ~Phantom() {
#if defined(_WIN32)
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
#else
    if (base_ != nullptr) munmap(base_, size_);
#endif
  }
  Phantom(const Phantom&) = delete;
  Phantom& operator=(const Phantom&) = delete;
  bool ok() const { return base_ != nullptr; }
  void SetInt32(std::size_t at, int32_t v) { std::memcpy(static_cast<unsigned char*>(base_) + at, &v, 4); }
  void* block() { return base_; }

 private:
  std::size_t size_;
  void* base_;
};

struct Phantom1D {
  explicit Phantom1D(int32_t n) : memory(4, std::size_t{8} * static_cast<std::size_t>(n)) {
    if (memory.ok()) memory.SetInt32(0, n);
    block = static_cast<WvkF64Arr1D*>(memory.block());
  }
  Phantom memory;
  WvkF64Arr1D* block;
  Float64ArrayHandle handle() { return &block; }
};

struct Phantom2D {
  Phantom2D(int32_t rows, int32_t cols)
      : memory(8, std::size_t{8} * static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)) {
    if (memory.ok()) {
      memory.SetInt32(0, rows);
      memory.SetInt32(4, cols);
    }
    block = static_cast<WvkF64Arr2D*>(memory.block());
  }
  Phantom memory;
  WvkF64Arr2D* block;
  Float64Array2DHandle handle() { return &block; }
};

// Every case states what its call needs at the least (its outputs alone, say). Where that exceeds the
// machine's physical memory the machine's own figure decides; where int32 counts cap a request below
// it, the figure that admission reads is lowered to half the need, which exercises the same path.
class Admission : public ::testing::Test {
 protected:
  void TearDown() override { testing::SetAvailableMemory(-1); }
  static void Needing(double bytes) {
    const double physical = static_cast<double>(platform::PhysicalMemory());
    ASSERT_GT(physical, 0);
    if (bytes <= physical) testing::SetAvailableMemory(static_cast<int64_t>(bytes / 2));
  }
  static double Physical() { return static_cast<double>(platform::PhysicalMemory()); }
};

TEST_F(Admission, MotherWaveletBeyondMemoryIsRefused) {
  // (n - 1) 2^level values in each of phi and psi: Haar at the deepest level int32 counts allow.
  Array1D h{0.7071067811865476, 0.7071067811865476}, g{0.7071067811865476, -0.7071067811865476}, phi{1}, psi{1};
  FilterPair pair{h.handle, g.handle};
  double step = 1.0;
  Needing(2 * 8.0 * std::ldexp(1.0, 30));
  EXPECT_EQ(WvkMotherWavScalingH(&pair, 30, phi.handle, psi.handle, &step), WVK_NO_MEMORY);
  EXPECT_EQ(phi.size(), 0);
  EXPECT_EQ(psi.size(), 0);
  EXPECT_EQ(step, 0.0);
  // A small level runs as before.
  EXPECT_EQ(WvkMotherWavScalingH(&pair, 3, phi.handle, psi.handle, &step), WVK_OK);
  EXPECT_EQ(phi.size(), 8);
}

TEST_F(Admission, MultirateAndStreamFiltersBeyondMemoryAreRefused) {
  Array1D x{1}, h{1}, out{5, 6};
  // Interpolation of one sample by INT32_MAX: as many outputs, and taps laid out for every phase.
  Needing(2 * 8.0 * INT32_MAX);
  EXPECT_EQ(WvkInterpolationFilterH(x.handle, h.handle, INT32_MAX, 0, out.handle), WVK_NO_MEMORY);
  EXPECT_EQ(out.size(), 0);
  // The stream filter asked for INT32_MAX outputs of a signal long enough for them: the signal's copy is
  // admitted like any working array, and refused here (the figure is lowered so that it must be, whatever
  // the machine: the copy would read every page).
  Phantom1D signal(INT32_MAX);
  ASSERT_TRUE(signal.memory.ok());
  Array1D o{1, 2, 3};
  testing::SetAvailableMemory(std::min<int64_t>(ObtainableMemory(), int64_t{1} << 32));
  EXPECT_EQ(WvkPolyPhaseFilterH(signal.handle(), h.handle, 0, 1, INT32_MAX, o.handle), WVK_NO_MEMORY);
  EXPECT_EQ(o.size(), 0);
  // Decimating that signal by 2 needs its output of 2^30 values at least.
  testing::SetAvailableMemory(-1);
  Needing(8.0 * (1 << 30));
  Array1D d{1};
  EXPECT_EQ(WvkDecimationFilterH(signal.handle(), h.handle, nullptr, nullptr, 2, 0, d.handle), WVK_NO_MEMORY);
  EXPECT_EQ(d.size(), 0);
  EXPECT_EQ(WvkInterpolationFilterH(x.handle, h.handle, 4, 0, out.handle), WVK_OK);
  EXPECT_EQ(out.size(), 4);
}

TEST_F(Admission, ContinuousTransformBeyondMemoryIsRefused) {
  // 2^16 samples at 2^15 - 1 scales: an output of nearly 2^31 values.
  const int32_t n = 1 << 16, S = (1 << 15) - 1;
  Array1D x(std::vector<double>(static_cast<std::size_t>(n), 1.0)), scales(std::vector<double>(S, 2.0));
  Array1D abscissae{1}, values{1};
  Array2D out(1, 1, {3});
  FilterPair table{abscissae.handle, values.handle};
  Needing(8.0 * n * S);
  EXPECT_EQ(WvkConWaveletTransformH(x.handle, 0, nullptr, scales.handle, 1, out.handle, &table), WVK_NO_MEMORY);
  EXPECT_EQ(out.rows(), 0);
  EXPECT_EQ(abscissae.size(), 0);
}

TEST_F(Admission, DenoisingBeyondMemoryIsRefused) {
  // A signal of INT32_MAX samples, read in place: its output alone is 16 GiB, its work three times that.
  Phantom1D signal(INT32_MAX);
  ASSERT_TRUE(signal.memory.ok());
  Array1D h{0.7071067811865476, 0.7071067811865476}, g{0.7071067811865476, -0.7071067811865476}, out{1};
  FilterPair pair{h.handle, g.handle};
  Needing(4 * 8.0 * INT32_MAX);
  EXPECT_EQ(WvkDeNoise1DH(signal.handle(), 0, 0, 1, 0, 1, &pair, &pair, 0, 0, out.handle), WVK_NO_MEMORY);
  EXPECT_EQ(out.size(), 0);
}

TEST_F(Admission, ImageFilterBanksBeyondMemoryAreRefused) {
  // The largest square image of int32 counts, read in place: four bands of a quarter of it each.
  const int32_t side = 46340;
  Phantom2D image(side, side);
  ASSERT_TRUE(image.memory.ok());
  Array1D h{0.5, 0.5}, g{0.5, -0.5};
  Array2D b[4];
  Needing(8.0 * side * side);
  EXPECT_EQ(WvkAnalysisFilterBank2DH(image.handle(), h.handle, g.handle, 0, 0, b[0].handle, b[1].handle, b[2].handle,
                                     b[3].handle),
            WVK_NO_MEMORY);
  for (const Array2D& band : b) EXPECT_EQ(band.rows(), 0);
  // Synthesis from one band of a quarter of that size into the whole image.
  testing::SetAvailableMemory(-1);
  Phantom2D band(side / 2, side / 2);
  ASSERT_TRUE(band.memory.ok());
  Array2D synthesised(1, 1, {1});
  Needing(8.0 * side * side);
  EXPECT_EQ(WvkSynthesisFilterBank2DH(band.handle(), nullptr, nullptr, nullptr, h.handle, g.handle, 0, 0, 0,
                                      synthesised.handle),
            WVK_NO_MEMORY);
  EXPECT_EQ(synthesised.rows(), 0);
}

TEST_F(Admission, PacketTreesBeyondMemoryAreRefusedUpFront) {
  uint32_t ref = 0;
  ASSERT_EQ(WvkWPacketRefMakeH(&ref), WVK_OK);
  // Four samples to level 28 with 8-tap filters: the nodes of the deep levels keep 6 values each, so two
  // neighbouring levels alone hold 6 (2^27 + 2^28) values although the signal is tiny. Refused before
  // any level is computed.
  Array1D x{1, 2, 3, 4};
  Array1D f(std::vector<double>(8, 0.25));
  FilterPair pair{f.handle, f.handle};
  Needing(8.0 * 6 * (std::ldexp(1.0, 27) + std::ldexp(1.0, 28)));
  EXPECT_EQ(WvkWPacketDecomposition1DH(ref, x.handle, 28, 0, 0, 0.0, &pair, &pair), WVK_NO_MEMORY);
  Array1D tree;
  EXPECT_EQ(WvkWPacketReadTreeStrH(ref, tree.handle), WVK_OK);
  EXPECT_EQ(tree.size(), 1) << "left as a newly made object";
  // A split whose entropy table would outgrow what is left is refused likewise.
  testing::SetAvailableMemory(-1);
  ASSERT_EQ(WvkWPacketDecomposition1DH(ref, x.handle, 1, 0, 0, 0.0, &pair, &pair), WVK_OK);
  ReleaseKeptScratch();
  testing::SetAvailableMemory(8);
  NodeAddress node{1, 0, 0};
  EXPECT_EQ(WvkWPacketSplit1DH(ref, &node), WVK_NO_MEMORY);
  testing::SetAvailableMemory(-1);
  EXPECT_EQ(WvkWPacketSplit1DH(ref, &node), WVK_OK);
  EXPECT_EQ(WvkWPacketRefDeleteH(ref), WVK_OK);
}

TEST_F(Admission, NumericTextBeyondMemoryIsRefused) {
  // A text of INT32_MAX bytes (read in place, never touched): a work buffer and an output as large.
  Phantom text(4, INT32_MAX);
  ASSERT_TRUE(text.ok());
  text.SetInt32(0, INT32_MAX);
  auto* block = static_cast<WvkText*>(text.block());
  Text out("kept");
  Needing(2.0 * INT32_MAX);
  EXPECT_EQ(StringConvertH(&block, 0, out.handle), WVK_NO_MEMORY);
  EXPECT_EQ(out.str(), "kept") << "the output is left as it was on failure";
}

TEST_F(Admission, CallsBelowTheFigureRunAndSmallBoundsSkipTheQuery) {
  // With next to nothing reported available, calls whose bounds stay below the free threshold run.
  ReleaseKeptScratch();
  testing::SetAvailableMemory(0);
  Array1D x{1, 2, 3, 4}, h{1, 1}, out;
  EXPECT_EQ(WvkDecimationFilterH(x.handle, h.handle, nullptr, nullptr, 2, 0, out.handle), WVK_OK);
  EXPECT_EQ(AdmitMemory(kAdmittedFreely - 1), 0);
  EXPECT_EQ(AdmitMemory(kAdmittedFreely), WVK_NO_MEMORY);
  EXPECT_EQ(AdmitMemory(std::nan("")), WVK_NO_MEMORY);
  testing::SetAvailableMemory(-1);
  // The system's figure is positive and no more than what the machine could ever have mapped.
  const int64_t obtainable = ObtainableMemory();
  EXPECT_GT(obtainable, 0);
  EXPECT_EQ(AdmitMemory(static_cast<double>(obtainable) / 4), 0);
}

}  // namespace
}  // namespace wvk
