// SetDXRTModule before any other export: the named module is used and the main program is not searched,
// although it exports "gDXRTVersion" and a resize routine of its own.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/host/binding/binding_support.h"

namespace {
std::atomic<int> gOwnResizes{0};
}

// A function, not a variable, so that it does not collide with the run-time's own marker once that is
// loaded; the lookup only asks for the name.
extern "C" WVK_TEST_EXPORT void gDXRTVersion() {}

extern "C" WVK_TEST_EXPORT int32_t NumericArrayResize(int32_t, int32_t, void*, int32_t) {
  ++gOwnResizes;
  return 99;
}

namespace wvk {
namespace {

TEST(SetDXRTModule, NamedModuleIsUsedWithoutSearching) {
  void* runtime = test::LoadRuntime();
  ASSERT_NE(runtime, nullptr);
  EXPECT_EQ(SetDXRTModule(runtime), runtime);

  Float64ArrayHandle x = test::MakeArray({1, 2, 3, 4}), h = test::MakeArray({1, 1}), out = test::MakeArray({});
  EXPECT_EQ(WvkDecimationFilterH(x, h, nullptr, nullptr, 2, 0, out), 0);
  EXPECT_EQ(test::ReadArray(out), (std::vector<double>{3, 7}));
  EXPECT_EQ(gOwnResizes.load(), 0);
  test::FreeArray(x);
  test::FreeArray(h);
  test::FreeArray(out);
}

}  // namespace
}  // namespace wvk
