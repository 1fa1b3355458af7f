// Tests of filters/filterbank: the extension length and the placement of aligned and centred pairs.
#include "filters/filterbank.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace wvk {
namespace {

// Checks how two filters of different lengths are brought to one common length with zeros around
// their taps. ExtensionLength gives the number of boundary samples for a pair, AlignFilterPair and
// CentreFilterPair place the taps, and Upsample spreads values apart with zeros. Expected arrays
// are written out in full, so a shift by one place shows.
constexpr double kSentinel = -12345.5;
using Values = std::vector<double>;

// The result is one less than the common length S of the placement cases: the larger length,
// raised to even when the lengths differ. So (5, 2) gives 6 - 1 = 5, but (1, 1) gives 0.
TEST(ExtensionLength, Rule) {
  const struct {
    int a, b, L;
  } cases[] = {{4, 4, 3}, {4, 6, 5}, {3, 4, 3}, {5, 2, 5}, {1, 1, 0}, {9, 7, 9}, {2, 6, 5}, {1, 2, 1}};
  for (const auto& c : cases) EXPECT_EQ(ExtensionLength(c.a, c.b), c.L) << c.a << "," << c.b;
}

struct AlignCase {
  std::vector<double> f1, f2;
  int32_t S;
  std::vector<double> a1, a2;
};

TEST(AlignFilterPair, Placement) {
  // The longer filter ends at the last place and the shorter starts at (S - taps) / 2, rounded
  // down: 5 and 3 taps in 6 places both start at 1, while 6 and 2 taps start at 0 and 2.
  const std::vector<AlignCase> cases = {
      {{1, 2, 3, 4}, {5, 6, 7, 8}, 4, {1, 2, 3, 4}, {5, 6, 7, 8}},
      {{1, 2, 3}, {4, 5, 6}, 3, {1, 2, 3}, {4, 5, 6}},
      {{1, 2, 3, 4, 5}, {6, 7, 8}, 6, {0, 1, 2, 3, 4, 5}, {0, 6, 7, 8, 0, 0}},
      {{6, 7, 8}, {1, 2, 3, 4, 5}, 6, {0, 6, 7, 8, 0, 0}, {0, 1, 2, 3, 4, 5}},
      {{1, 2, 3, 4, 5, 6}, {7, 8}, 6, {1, 2, 3, 4, 5, 6}, {0, 0, 7, 8, 0, 0}},
      {{7, 8}, {1, 2, 3, 4, 5, 6}, 6, {0, 0, 7, 8, 0, 0}, {1, 2, 3, 4, 5, 6}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9},
       {1, 2, 3, 4, 5, 6, 7},
       10,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {0, 1, 2, 3, 4, 5, 6, 7, 0, 0}},
      {{1, 2, 3, 4}, {5, 6, 7}, 4, {1, 2, 3, 4}, {5, 6, 7, 0}},
      {{1, 2, 3, 4, 5}, {9}, 6, {0, 1, 2, 3, 4, 5}, {0, 0, 9, 0, 0, 0}},
      {{1}, {2}, 1, {1}, {2}},
  };
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.f1.size() << " and " << c.f2.size() << " taps");
    std::vector<double> a1(c.S + 1, kSentinel), a2(c.S + 1, kSentinel);
    AlignFilterPair(
        {{c.f1.data(), static_cast<int32_t>(c.f1.size())}, {c.f2.data(), static_cast<int32_t>(c.f2.size())}}, c.S,
        a1.data(), a2.data());
    EXPECT_EQ(a1.back(), kSentinel);
    EXPECT_EQ(a2.back(), kSentinel);
    a1.pop_back();
    a2.pop_back();
    EXPECT_EQ(a1, c.a1);
    EXPECT_EQ(a2, c.a2);
  }
}

TEST(CentreFilterPair, PlacementAndUpsampling) {
  double second[5], first[5];
  const double a[4] = {1, 2, 3, 4}, b[2] = {7, 8};
  // The two taps of b start at (4 - 2) / 2 = 1.
  CentreFilterPair({{a, 4}, {b, 2}}, 4, first, second);
  EXPECT_EQ(Values(second, second + 4), (Values{0, 7, 8, 0}));
  EXPECT_EQ(Values(first, first + 4), (Values{1, 2, 3, 4}));
  CentreFilterPair({{b, 2}, {a, 4}}, 5, first, second);  // n beyond both lengths: longer still from 0
  EXPECT_EQ(Values(second, second + 5), (Values{1, 2, 3, 4, 0}));
  EXPECT_EQ(Values(first, first + 5), (Values{0, 7, 8, 0, 0}));
  CentreFilterPair({{a, 2}, {b, 2}}, 3, first, second);  // equal lengths: both from 0
  EXPECT_EQ(Values(second, second + 3), (Values{7, 8, 0}));
  EXPECT_EQ(Values(first, first + 3), (Values{1, 2, 0}));

  double up[9];
  const double v[3] = {1, 2, 3};
  // Value k lands at 3k, and zeros follow the last value too, filling 3 * 3 places.
  Upsample(v, 3, 3, up);
  EXPECT_EQ(Values(up, up + 9), (Values{1, 0, 0, 2, 0, 0, 3, 0, 0}));
}

}  // namespace
}  // namespace wvk
