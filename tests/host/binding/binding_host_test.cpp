// The main program is a host process: the run-time is found through it on the first resize.
#include <gtest/gtest.h>

#include "dxrt/dxrt.h"
#include "support/host_arrays.h"
#include "tests/host/binding/binding_support.h"

namespace wvk {
namespace {

using test::Array1D;

TEST(HostBinding, FoundThroughTheMainProgramAndKeptAfterwards) {
  Array1D x{1, 2, 3, 4, 5, 6}, h{1, 1}, out;
  EXPECT_EQ(WvkDecimationFilterH(x.handle, h.handle, nullptr, nullptr, 2, 0, out.handle), 0);
  EXPECT_EQ(out.values(), (std::vector<double>{3, 7, 11}));
  // A module named after the routine was found does not change the routine in use.
  void* other = test::SystemModule();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(SetDXRTModule(other), other);
  EXPECT_EQ(WvkDecimationFilterH(x.handle, h.handle, nullptr, nullptr, 2, 1, out.handle), 0);
  EXPECT_EQ(out.values(), (std::vector<double>{5, 9, 0}));
  EXPECT_EQ(SetDXRTModule(nullptr), nullptr);
}

}  // namespace
}  // namespace wvk
