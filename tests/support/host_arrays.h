// Host arrays for tests (the stand-in run-time's owners under the tests' names), and helpers for the
// failure paths that every export shares (resize failures and scratch allocation failures).
#ifndef WVK_TESTS_HOST_ARRAYS_H
#define WVK_TESTS_HOST_ARRAYS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "core/scratch.h"
#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace wvk::test {

// The host-array owners are the run-time's own (dxrt/dxrt.hpp); these names keep the tests' spelling.
using Array1D = dxrt::Array1D;
using Array2D = dxrt::Array2D;
using Text = dxrt::Text;

// Runs `call` once to count the scratch allocations it makes, then once more for each of them with that
// allocation made to fail, expecting -20001 each time. `call` must set up fresh outputs on every run.
// Returns the number of allocations seen.
inline int64_t ExpectEveryAllocationFailureReported(const std::function<int32_t()>& call) {
  wvk::testing::FailAllocationAt(0);
  const int32_t ok = call();
  const int64_t n = wvk::testing::AllocationCount();
  EXPECT_EQ(ok, 0) << "the call must succeed without injected failures";
  for (int64_t k = 1; k <= n; ++k) {
    wvk::testing::FailAllocationAt(k);
    EXPECT_EQ(call(), -20001) << "allocation " << k << " of " << n;
  }
  wvk::testing::FailAllocationAt(0);
  return n;
}

// As above for the host's resize routine: each resize the call makes fails in turn with host code 7,
// which the host must see as -42207.
inline int32_t ExpectEveryResizeFailureReported(const std::function<int32_t()>& call) {
  DxrtFailResizeAt(0, 0);
  const int32_t ok = call();
  const int32_t n = DxrtResizeCount();
  EXPECT_EQ(ok, 0) << "the call must succeed without injected failures";
  for (int32_t k = 1; k <= n; ++k) {
    DxrtFailResizeAt(k, 7);
    EXPECT_EQ(call(), -42207) << "resize " << k << " of " << n;
  }
  DxrtFailResizeAt(0, 0);
  return n;
}

}  // namespace wvk::test

#endif
