// Not a host and nothing named: the run-time module already loaded under its file name is found.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/binding/binding_support.h"

namespace wvk {
namespace {

TEST(LoadedRuntime, FoundAmongTheLoadedModules) {
  void* runtime = dlopen(DXRT_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(runtime, nullptr) << dlerror();
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "gDXRTVersion"), nullptr) << "the module must not be global for this test";
  Float64ArrayHandle x = test::MakeArray({1, 2, 3}), h = test::MakeArray({2}), out = test::MakeArray({});
  EXPECT_EQ(WvkDecimationFilterH(x, h, nullptr, nullptr, 2, 1, out), 0);
  EXPECT_EQ(test::ReadArray(out), (std::vector<double>{4}));
  test::FreeArray(x);
  test::FreeArray(h);
  test::FreeArray(out);
}

}  // namespace
}  // namespace wvk
