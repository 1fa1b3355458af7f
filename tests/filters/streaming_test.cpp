// The stream pieces of the online filters on their own: the kept decimation samples, the polyphase sum,
// the history move, and one online polyphase step after another against one call on the whole stream.
#include "filters/streaming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/codes.h"

namespace wvk {
namespace {

using Values = std::vector<double>;

TEST(NextDecimationState, KeepsTheLastSamples) {
  const Values state = {1, 2, 3}, x = {4, 5};
  Values out(3);
  NextDecimationState(state.data(), 3, x.data(), 2, out.data());
  EXPECT_EQ(out, (Values{3, 4, 5}));
  const Values longer = {6, 7, 8, 9};
  NextDecimationState(state.data(), 3, longer.data(), 4, out.data());
  EXPECT_EQ(out, (Values{7, 8, 9}));
}

TEST(PolyPhaseFilter, DefiningSumAndLimits) {
  const Values z = {1, 2, 3, 4, 5, 6}, h = {0.5, -1, 2};
  Values out(2, 7.0);
  // out[i] = sum_j h[j] z[start + i - j*D] with start 4, D 2.
  ASSERT_EQ(PolyPhaseFilter(z.data(), 6, h.data(), 3, 4, 2, 2, out.data()), kOk);
  EXPECT_EQ(out[0], ((0.0 + 0.5 * 5) + -1.0 * 3) + 2.0 * 1);
  EXPECT_EQ(out[1], ((0.0 + 0.5 * 6) + -1.0 * 4) + 2.0 * 2);
  Values untouched(2, 7.0);
  EXPECT_EQ(PolyPhaseFilter(z.data(), 6, h.data(), 3, 3, 2, 2, untouched.data()), kEmptyInput);
  EXPECT_EQ(untouched, (Values{7, 7}));
  EXPECT_TRUE(PolyPhaseIndicesInside(6, 3, 4, 2, 2));
  EXPECT_FALSE(PolyPhaseIndicesInside(6, 3, 4, 2, 3));
  EXPECT_TRUE(RangeInside(2, 3, 5));
  EXPECT_FALSE(RangeInside(3, 3, 5));
}

TEST(MoveHistory, AdvancesThroughTheBlock) {
  Values history = {1, 2, 3};
  const Values x = {4, 5};
  ASSERT_EQ(MoveHistory(history.data(), 3, x.data(), 2, 2), kOk);
  EXPECT_EQ(history, (Values{3, 4, 5}));
  EXPECT_EQ(MoveHistory(history.data(), 3, x.data(), 2, 3), kEmptyInput);
  EXPECT_EQ(history, (Values{3, 4, 5}));
}

// Blocks fed one after another through a history of (length - 1) D samples give the outputs of one
// polyphase filter over the whole stream, bit for bit.
TEST(OnlinePolyPhaseFilter, BlocksEqualTheWholeStream) {
  const Values h = {0.25, -0.75, 1.5, 0.125};
  const int32_t D = 2, historyCount = (4 - 1) * D;
  Values stream;
  for (int i = 0; i < 40; ++i) stream.push_back(0.1 * i * i - 3.0 * i + 0.7);
  Values whole(stream.size() - historyCount);
  ASSERT_EQ(PolyPhaseFilter(stream.data(), static_cast<int64_t>(stream.size()), h.data(), 4, historyCount, D,
                            static_cast<int32_t>(whole.size()), whole.data()),
            kOk);

  Values history(stream.begin(), stream.begin() + historyCount), got;
  for (std::size_t at = historyCount, block = 5; at < stream.size(); at += block, block = block % 7 + 3) {
    const int32_t n = static_cast<int32_t>(std::min(block, stream.size() - at));
    Values out(static_cast<std::size_t>(n));
    const PolyPhaseRequest request{historyCount, D, n, n, false};
    ASSERT_EQ(OnlinePolyPhaseFilter(stream.data() + at, n, {h.data(), 4}, request, {history.data(), historyCount},
                                    out.data(), n),
              kOk);
    got.insert(got.end(), out.begin(), out.end());
  }
  ASSERT_EQ(got.size(), whole.size());
  EXPECT_EQ(std::memcmp(got.data(), whole.data(), got.size() * sizeof(double)), 0);
}

TEST(OnlinePolyPhaseFilter, SavedOutputsAndRefusals) {
  const Values x = {1, 2, 3, 4, 5}, h = {1, 1};
  Values saved = {9, 8};
  Values out(4, 0.0);
  // The first two outputs come from the saved ones; the saved ones become out[1 .. 2].
  ASSERT_EQ(OnlinePolyPhaseFilter(x.data(), 5, {h.data(), 2}, {1, 1, 4, 1, true}, {nullptr, 0, saved.data(), 2},
                                  out.data(), 4),
            kOk);
  EXPECT_EQ(out, (Values{9, 8, 7, 9}));
  EXPECT_EQ(saved, (Values{8, 7}));
  // A saved range beyond out, or an index outside the stream, writes nothing.
  Values untouched(4, -1.0);
  EXPECT_EQ(OnlinePolyPhaseFilter(x.data(), 5, {h.data(), 2}, {1, 1, 4, 3, false}, {nullptr, 0, saved.data(), 2},
                                  untouched.data(), 4),
            kEmptyInput);
  EXPECT_EQ(OnlinePolyPhaseFilter(x.data(), 5, {h.data(), 2}, {0, 1, 4, 0, false}, {}, untouched.data(), 4),
            kEmptyInput);
  EXPECT_EQ(untouched, (Values(4, -1.0)));
  EXPECT_EQ(saved, (Values{8, 7}));
}

}  // namespace
}  // namespace wvk
