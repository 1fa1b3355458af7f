// The stand-in run-time's accessors of two-dimensional arrays (lines after lines) and of texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dxrt/dxrt.h"

namespace {

// Builds a 2 by 3 array and two texts with the run-time's own constructors, reads them back
// through the accessors and frees them; a null handle reads as empty.
TEST(DxrtAccessors, TwoDimensionalLinesAfterLines) {
  const double values[6] = {1, 2, 3, 4, 5, 6};
  Float64Array2DHandle h = DxrtNewArray2D(2, 3, values);
  EXPECT_EQ(DxrtRows2D(h), 2);
  EXPECT_EQ(DxrtCols2D(h), 3);
  EXPECT_EQ(DxrtGet2D(h, 1, 0), 4);
  DxrtSet2D(h, 0, 2, -7);
  EXPECT_EQ((*h)->elt[2], -7);
  // Positions outside the array read as NaN and are not written.
  for (const auto& [r, c] : {std::pair{2, 0}, std::pair{0, 3}, std::pair{-1, 0}, std::pair{0, -1}}) {
    // (0, 3) would fall on flat element 3, inside the storage, so row and column each need their
    // own check.
    EXPECT_TRUE(std::isnan(DxrtGet2D(h, r, c))) << r << ", " << c;
    DxrtSet2D(h, r, c, 9);
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ((*h)->elt[i], i == 2 ? -7 : values[i]);
  EXPECT_EQ(DxrtRows2D(nullptr), 0);
  EXPECT_EQ(DxrtCols2D(nullptr), 0);
  EXPECT_TRUE(std::isnan(DxrtGet2D(nullptr, 0, 0)));
  DxrtFreeArray2D(h);
}

TEST(DxrtAccessors, TextBytes) {
  const uint8_t bytes[] = {'1', ' ', '2'};
  TextHandle t = DxrtNewText(3, bytes), empty = DxrtNewText(0, nullptr);
  EXPECT_EQ(DxrtTextSize(t), 3);
  ASSERT_NE(DxrtTextBytes(t), nullptr);
  EXPECT_EQ(std::memcmp(DxrtTextBytes(t), bytes, 3), 0);
  EXPECT_EQ(DxrtTextSize(empty), 0);
  // An empty text gives null bytes, so go by the size before reading.
  EXPECT_EQ(DxrtTextBytes(empty), nullptr);
  EXPECT_EQ(DxrtTextSize(nullptr), 0);
  DxrtFreeText(t);
  DxrtFreeText(empty);
}

}  // namespace
