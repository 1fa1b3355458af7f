// Tests of core/codes: the mapping to host codes at its boundaries and the one meaning of each code.
#include "core/codes.h"

#include <gtest/gtest.h>

#include <set>

namespace wvk {
namespace {

// A positive internal code n becomes -(42200 + n), so 7 gives -42207; zero and negative codes come
// back unchanged.
TEST(ToHostErrorCode, MapsPositiveCodesAndPassesTheRest) {
  const struct {
    int32_t internal, host;
  } cases[] = {{0, 0},      {1, -42201},      {26, -42226},     {30, -42230},
               {7, -42207}, {-20001, -20001}, {-20104, -20104}, {INT32_MIN, INT32_MIN}};
  for (const auto& c : cases) {
    EXPECT_EQ(ToHostErrorCode(c.internal), c.host) << c.internal;
    // The first mapping gives zero or a negative value, which the second passes through.
    EXPECT_EQ(ToHostErrorCode(ToHostErrorCode(c.internal)), c.host) << "mapping twice is harmless";
  }
}

// For 2147441448 the sum 42200 + n is 2^31, whose negative is exactly INT32_MIN; larger codes are
// held there instead of wrapping to a positive value.
TEST(ToHostErrorCode, HostCodesTooLargeToMapStayNegative) {
  const struct {
    int32_t internal, host;
  } cases[] = {{2147441447, -2147483647},
               {2147441448, INT32_MIN},  // the last code that -(42200 + n) maps exactly
               {2147441449, INT32_MIN},
               {INT32_MAX - 1, INT32_MIN},
               {INT32_MAX, INT32_MIN}};
  for (const auto& c : cases) {
    EXPECT_EQ(ToHostErrorCode(c.internal), c.host) << c.internal;
    EXPECT_EQ(ToHostErrorCode(ToHostErrorCode(c.internal)), c.host) << c.internal;
  }
  EXPECT_EQ(kHostCodeTooLarge, INT32_MIN);
}

TEST(CodeTable, EveryCodeHasOneMeaning) {
  std::set<int32_t> seen;
  for (const CodeInfo& info : CodeTable()) {
    EXPECT_TRUE(seen.insert(info.code).second) << "duplicate code " << info.code;
    // A null meaning would pass the next check, since gtest treats null and "" as different
    // strings.
    ASSERT_NE(info.meaning, nullptr);
    EXPECT_STRNE(info.meaning, "");
    EXPECT_STREQ(CodeMeaning(info.code), info.meaning);
  }
  // These codes must be present, but the table may hold others too.
  for (int32_t code :
       {1, 4, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26, 28, 29, 30, -20001, -20003, -20008, -20061})
    EXPECT_TRUE(seen.count(code)) << code;
  // A code without an entry yields null, not an empty string.
  EXPECT_EQ(CodeMeaning(2), nullptr);
}

}  // namespace
}  // namespace wvk
