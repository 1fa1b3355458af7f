// The two fatal reports: no host run-time at all, and a run-time without the resize routine.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/binding/binding_support.h"

namespace wvk {
namespace {

int32_t Decimate() {
  Float64ArrayHandle x = test::MakeArray({1, 2, 3}), h = test::MakeArray({1}), out = test::MakeArray({});
  return WvkDecimationFilterH(x, h, nullptr, nullptr, 2, 0, out);
}

TEST(FatalReportDeathTest, NotCalledFromAHostProcess) {
  EXPECT_EXIT(Decimate(), ::testing::ExitedWithCode(1),
              "^Fatal Error: DRELLIX\\.LIB was not called from a Drellix process\\.\n$");
}

TEST(FatalReportDeathTest, RoutineNotFoundInTheNamedModule) {
  EXPECT_EXIT(
      {
        SetDXRTModule(dlopen("libm.so.6", RTLD_NOW));
        Decimate();
      },
      ::testing::ExitedWithCode(1), "^Fatal Error: DRELLIX\\.LIB could not locate \"NumericArrayResize\"\\.\n$");
}

TEST(FatalReportDeathTest, EmptyingAfterAFailedCheckNeedsTheRuntimeToo) {
  // An argument check that fails empties the output, which needs the routine: the report comes then.
  EXPECT_EXIT(
      {
        Float64ArrayHandle out = test::MakeArray({});
        WvkDecimationFilterH(nullptr, nullptr, nullptr, nullptr, 2, 0, out);
      },
      ::testing::ExitedWithCode(1), "not called from a Drellix process");
}

}  // namespace
}  // namespace wvk
