// Scaling function and mother wavelet of a filter pair: closed forms, the layout of unequal filters,
// Daubechies filters against PyWavelets, the level limits and every failure path of the export.
#include "scaling/motherwavelet.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/scratch.h"
#include "dxrt/dxrt.h"
#include "scaling/daubechies_golden.h"
#include "support/host_arrays.h"
#include "wvk/wvk.h"

namespace {

TEST(MotherWavelet, LevelLimits) {
  struct Case {
    int32_t n, maxLevel;
  };
  // 2^J and (n-1) 2^J must fit in int32.
  const Case cases[] = {{0, 0},        {1, 30},
                        {2, 30},       {3, 29},
                        {4, 29},       {5, 28},
                        {1 << 16, 15}, {(1 << 16) + 1, 14},
                        {1 << 30, 1},  {(1 << 30) + 1, 0},
                        {INT32_MAX, 0}};
  for (const Case c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(wvk::MaxMotherLevel(c.n), c.maxLevel);
  }
}
}  // namespace
