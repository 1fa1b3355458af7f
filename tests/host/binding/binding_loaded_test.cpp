// Not a host and nothing named: the run-time module already loaded under its file name is found.
#include <gtest/gtest.h>

#include "tests/host/binding/binding_support.h"

namespace wvk {
namespace {

TEST(LoadedRuntime, FoundAmongTheLoadedModules) {
  void* runtime = test::LoadRuntime();
  ASSERT_NE(runtime, nullptr);
  ASSERT_FALSE(test::RuntimeMarkerIsGlobal()) << "the module must not be global for this test";
  Float64ArrayHandle x = test::MakeArray({1, 2, 3}), h = test::MakeArray({2}), out = test::MakeArray({});
  EXPECT_EQ(WvkDecimationFilterH(x, h, nullptr, nullptr, 2, 1, out), 0);
  EXPECT_EQ(test::ReadArray(out), (std::vector<double>{4}));
  test::FreeArray(x);
  test::FreeArray(h);
  test::FreeArray(out);
}

}  // namespace
}  // namespace wvk
