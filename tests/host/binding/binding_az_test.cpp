// The main program exports "AZNewHandle" (but not "gDXRTVersion") and the resize routine itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tests/host/binding/binding_support.h"

namespace {
// Interpolates one array through a resize routine that the test program defines itself, and counts
// the calls in this counter. The library has to find that routine through the program's exports,
// so a count of one proves that the array grew here and not in some other module.
std::atomic<int> gResizes{0};
}

extern "C" WVK_TEST_EXPORT void* AZNewHandle(int32_t) { return nullptr; }

extern "C" WVK_TEST_EXPORT int32_t NumericArrayResize(int32_t typeCode, int32_t numDims, void* handleAddress,
                                                      int32_t count) {
  ++gResizes;
  if (typeCode != 10 || numDims != 1 || count < 0) return 1;
  auto* h = *static_cast<unsigned char***>(handleAddress);
  // The routine only changes the block's size. The leading 4-byte count stays for the caller to
  // set, which the five values read back depend on.
  void* block = std::realloc(*h, 4 + static_cast<std::size_t>(count) * 8 + 8);
  if (block == nullptr) return 2;
  *h = static_cast<unsigned char*>(block);
  return 0;
}

namespace wvk {
namespace {

TEST(AZNewHandleHost, MainProgramIsTakenAsTheRuntime) {
  Float64ArrayHandle x = test::MakeArray({1, 2, 3}), h = test::MakeArray({1, 1}), out = test::MakeArray({});
  EXPECT_EQ(WvkInterpolationFilterH(x, h, 2, 0, out), 0);
  EXPECT_EQ(test::ReadArray(out), (std::vector<double>{1, 2, 2, 3, 3}));
  EXPECT_EQ(gResizes.load(), 1);
  test::FreeArray(x);
  test::FreeArray(h);
  test::FreeArray(out);
}

}  // namespace
}  // namespace wvk
