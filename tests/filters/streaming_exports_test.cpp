// Online decimation and polyphase filtering through the exports: worked values, streaming against one
// call on the whole signal, the stream limits, the ordered checks and every resize and allocation
// failure.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "core/scratch.h"
#include "dxrt/dxrt.h"
#include "filters/multirate.h"
#include "support/host_arrays.h"
#include "support/values.h"
#include "wvk/wvk.h"

namespace {

using Values = std::vector<double>;

// Host arrays owned by the test; an absent array is a null handle.
using Array = wvk::test::Array1D;

using wvk::test::SameBits;

Values Random(std::mt19937_64& rng, std::size_t n) {
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  Values v(n);
  for (double& x : v) x = d(rng);
  return v;
}

Values Slice(const Values& v, std::size_t from, std::size_t n) {
  return Values(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from + n));
}

constexpr int32_t kHostResizeFailure = 7;
constexpr int32_t kResizeFailed = -42207;
constexpr int32_t kNoMemory = -20001;

// ---------------------------------------------------------------------------------------------------
// Online decimation

struct DecimationCase {
  const char* name;
  Values x, h, state, trailing;
  int32_t factor, phase;
  Values out, stateOut;
};

TEST(OnlineDecimation, WorkedValues) {
  const DecimationCase cases[] = {
      {"block of four", {1, 2, 3, 4}, {1, 1}, {0}, {}, 2, 0, {1, 5, 0}, {4}},
      // Block shorter than the state: the tail of the old state, then the whole block.
      {"block shorter than state", {5, 6}, {1, 1}, {1, 2, 3}, {}, 2, 1, {5, 11}, {3, 5, 6}},
      {"block as long as state", {5, 6}, {1, 1}, {1, 2}, {}, 2, 0, {3, 11}, {5, 6}},
      // Trailing samples take part in the filtering but not in the kept samples.
      {"trailing samples", {1, 2, 3}, {1, 1}, {0}, {10}, 2, 0, {1, 5}, {3}},
      {"filter longer than z", {1, 2}, {1, 1, 1, 1}, {7}, {}, 2, 0, {0, 0}, {2}},
  };
  for (const DecimationCase& c : cases) {
    SCOPED_TRACE(c.name);
    Array x(c.x), h(c.h), s(c.state), t(c.trailing), next(Values(5)), out(Values(1));
    ASSERT_EQ(
        WvkOnlineDecimationFilterH(x.handle, h.handle, s.handle, next.handle, t.handle, c.factor, c.phase, out.handle),
        0);
    EXPECT_EQ(out.values(), c.out);
    EXPECT_EQ(next.values(), c.stateOut);
    EXPECT_EQ(s.values(), c.state);  // the old state is only read
  }
}

// The host may pass one array as both the old and the new state: the old state is read before the new
// one is written.
TEST(OnlineDecimation, StateInPlace) {
  Float64ArrayHandle none = nullptr;
  Array x({5, 6}), h({1, 1}), s({1, 2, 3}), out(Values(0));
  ASSERT_EQ(WvkOnlineDecimationFilterH(x.handle, h.handle, s.handle, s.handle, none, 2, 1, out.handle), 0);
  EXPECT_EQ(out.values(), (Values{5, 11}));
  EXPECT_EQ(s.values(), (Values{3, 5, 6}));
}

TEST(OnlineDecimation, EmptyStateBehavesLikeDecimationWithoutLeadingSamples) {
  std::mt19937_64 rng(7);
  const Values xs = Random(rng, 23), hs = Random(rng, 5), ts = Random(rng, 3);
  for (int32_t phase = 0; phase < 3; ++phase) {
    Float64ArrayHandle none = nullptr;
    Array x(xs), h(hs), t(ts), next(Values(4)), online(Values(0)), batch(Values(0));
    ASSERT_EQ(WvkOnlineDecimationFilterH(x.handle, h.handle, none, next.handle, t.handle, 3, phase, online.handle), 0);
    ASSERT_EQ(WvkDecimationFilterH(x.handle, h.handle, none, t.handle, 3, phase, batch.handle), 0);
    EXPECT_TRUE(SameBits(online.values(), batch.values()));
    EXPECT_EQ(next.size(), 0);
  }
}

// A long signal in random blocks, each framed by the M - 1 samples kept from before it, gives the same
// samples as one decimation of the whole signal led by M - 1 zeros. The caller carries the phase: the
// next output lies phase + V*factor - nX samples into the next block, V being the complete outputs.
TEST(OnlineDecimation, StreamingEqualsBatch) {
  std::mt19937_64 rng(11);
  for (const int32_t M : {1, 2, 7, 12}) {
    for (const int32_t factor : {2, 3, 5}) {
      SCOPED_TRACE(testing::Message() << "M " << M << " factor " << factor);
      const Values signal = Random(rng, 3000), taps = Random(rng, static_cast<std::size_t>(M));
      Array h(taps);

      Float64ArrayHandle none = nullptr;
      Array x(signal), lead(Values(static_cast<std::size_t>(M - 1), 0.0)), batch(Values(0));
      ASSERT_EQ(WvkDecimationFilterH(x.handle, h.handle, lead.handle, none, factor, 0, batch.handle), 0);

      Values streamed, state(static_cast<std::size_t>(M - 1), 0.0);
      std::uniform_int_distribution<int> blockLength(1, 40);
      int32_t phase = 0;
      for (std::size_t at = 0; at < signal.size();) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(blockLength(rng)), signal.size() - at);
        Array block(Slice(signal, at, n)), s(state), next(Values(0)), out(Values(0));
        ASSERT_EQ(
            WvkOnlineDecimationFilterH(block.handle, h.handle, s.handle, next.handle, none, factor, phase, out.handle),
            0);
        const Values o = out.values();
        const int64_t nx = static_cast<int64_t>(n);
        const int64_t complete = nx > phase ? (nx - phase + factor - 1) / factor : 0;
        ASSERT_LE(complete, static_cast<int64_t>(o.size()));
        for (std::size_t i = static_cast<std::size_t>(complete); i < o.size(); ++i) EXPECT_EQ(o[i], 0.0);
        streamed.insert(streamed.end(), o.begin(), o.begin() + complete);
        phase = static_cast<int32_t>(phase + complete * factor - nx);
        ASSERT_GE(phase, 0);
        ASSERT_LT(phase, factor);
        state = next.values();
        ASSERT_EQ(state.size(), static_cast<std::size_t>(M - 1));
        at += n;
      }
      // The batch output ends in the positions where the filter runs past the signal: zeros.
      const Values whole = batch.values();
      ASSERT_GE(whole.size(), streamed.size());
      EXPECT_TRUE(SameBits(streamed, Slice(whole, 0, streamed.size())));
      EXPECT_EQ(streamed.size(), (signal.size() + factor - 1) / factor);
      for (std::size_t i = streamed.size(); i < whole.size(); ++i) EXPECT_EQ(whole[i], 0.0);
    }
  }
}

TEST(OnlineDecimation, ChecksInOrderEmptyOutAndKeepState) {
  struct Case {
    const char* name;
    Values x, h;
    int32_t factor, phase, code;
  };
  const Case cases[] = {
      {"X empty before everything", {}, {}, 1, -1, -42201},    {"factor 1 before empty H", {1, 2}, {}, 1, -1, -42213},
      {"factor negative", {1, 2}, {1}, INT32_MIN, 0, -42213},  {"H empty before bad phase", {1, 2}, {}, 2, 5, -42218},
      {"phase negative", {1, 2}, {1}, 2, -1, -42215},          {"phase equal to factor", {1, 2}, {1}, 2, 2, -42215},
      {"phase far beyond", {1, 2}, {1}, 2, INT32_MAX, -42215},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Float64ArrayHandle none = nullptr;
    Array x(c.x), h(c.h), s({1, 2}), next({8, 9}), out({5, 6, 7});
    EXPECT_EQ(
        WvkOnlineDecimationFilterH(x.handle, h.handle, s.handle, next.handle, none, c.factor, c.phase, out.handle),
        c.code);
    EXPECT_EQ(out.size(), 0);
    EXPECT_EQ(next.values(), (Values{8, 9}));
  }
}

// One handle passed as both Out and StateOut is refused after the other checks, before any resize: the
// state's resize would otherwise shrink the block that the decimated block is then written into.
TEST(OnlineDecimation, OneHandleForBothOutputsIsRefused) {
  Float64ArrayHandle none = nullptr;
  Array x(Values(40, 1.0)), h({1, 1}), s({0}), out({5, 6, 7});
  DxrtFailResizeAt(0, 0);
  EXPECT_EQ(WvkOnlineDecimationFilterH(x.handle, h.handle, s.handle, out.handle, none, 1, 0, out.handle), -42213);
  EXPECT_EQ(WvkOnlineDecimationFilterH(x.handle, h.handle, s.handle, out.handle, none, 2, 0, out.handle), -42201);
  EXPECT_EQ(out.size(), 0);
  EXPECT_EQ(s.values(), (Values{0}));
  // The state array may still be the old state's.
  ASSERT_EQ(WvkOnlineDecimationFilterH(x.handle, h.handle, s.handle, s.handle, none, 2, 0, out.handle), 0);
  EXPECT_EQ(out.size(), 21);
}

TEST(OnlineDecimation, ResizeFailures) {
  // Resize 1 sizes Out, resize 2 sizes StateOut; a failure of either leaves StateOut as it was.
  for (int32_t n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    Float64ArrayHandle none = nullptr;
    Array x({1, 2, 3, 4}), h({1, 1}), s({0}), next({8, 9}), out({5, 6, 7});
    DxrtFailResizeAt(n, kHostResizeFailure);
    EXPECT_EQ(WvkOnlineDecimationFilterH(x.handle, h.handle, s.handle, next.handle, none, 2, 0, out.handle),
              kResizeFailed);
    DxrtFailResizeAt(0, 0);
    EXPECT_EQ(out.size(), 0);
    EXPECT_EQ(next.values(), (Values{8, 9}));
  }
}

TEST(OnlineDecimation, AllocationFailures) {
  const Values xs{1, 2, 3, 4}, hs{1, 1}, ss{0, 7}, ts{3};
  // The last allocations of a successful call belong to the filtering, after the new state is
  // written; a failure there keeps the new state, a failure before leaves the old one.
  int64_t total = 0, filtering = 0;
  {
    Values o(3);
    wvk::testing::FailAllocationAt(0);
    ASSERT_EQ(wvk::DecimateFilter(xs.data(), 4, {hs.data(), 2}, {ss.data(), 2, ts.data(), 1}, 2, 1, o.data(), 3), 0);
    filtering = wvk::testing::AllocationCount();
  }
  {
    Array x(xs), h(hs), s(ss), t(ts), next(Values(0)), out(Values(0));
    wvk::testing::FailAllocationAt(0);
    ASSERT_EQ(WvkOnlineDecimationFilterH(x.handle, h.handle, s.handle, next.handle, t.handle, 2, 1, out.handle), 0);
    total = wvk::testing::AllocationCount();
  }
  ASSERT_GE(total, 3);
  for (int64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    Array x(xs), h(hs), s(ss), t(ts), next({8, 9, 10}), out({5, 6, 7});
    wvk::testing::FailAllocationAt(n);
    const int32_t code =
        WvkOnlineDecimationFilterH(x.handle, h.handle, s.handle, next.handle, t.handle, 2, 1, out.handle);
    wvk::testing::FailAllocationAt(0);
    EXPECT_EQ(code, kNoMemory);
    EXPECT_EQ(out.size(), 0);
    EXPECT_EQ(next.values(), n > total - filtering ? (Values{3, 4}) : (Values{8, 9, 10}));
  }
}

// ---------------------------------------------------------------------------------------------------
// Polyphase filter

const Values kSix{1, 2, 3, 4, 5, 6};

TEST(PolyPhase, WorkedValues) {
  struct Case {
    const char* name;
    Values x, h;
    int32_t start, D, count;
    Values out;
  };
  const Case cases[] = {
      {"spacing 2", kSix, {1, 2}, 2, 2, 4, {5, 8, 11, 14}},
      {"spacing 1", kSix, {1, 2}, 1, 1, 5, {4, 7, 10, 13, 16}},
      {"negative start counts as 0", kSix, {3}, -4, 5, 2, {3, 6}},
      {"negative spacing looks ahead", kSix, {1, 2}, 0, -1, 5, {5, 8, 11, 14, 17}},
      {"spacing 0", kSix, {1, 2}, 0, 0, 6, {3, 6, 9, 12, 15, 18}},
      {"start INT32_MIN with spacing 0 is start 0", kSix, {1, 2}, INT32_MIN, 0, 2, {3, 6}},
      {"one tap, any spacing", kSix, {2}, 0, INT32_MIN, 6, {2, 4, 6, 8, 10, 12}},
      {"three taps, whole signal", kSix, {1, -1, 0.5}, 4, 2, 2, {2.5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Array x(c.x), h(c.h), out(Values(0));
    ASSERT_EQ(WvkPolyPhaseFilterH(x.handle, h.handle, c.start, c.D, c.count, out.handle), 0);
    EXPECT_EQ(out.values(), c.out);
  }
}

// Against the sum written out, bitwise, over spacings of both signs and counts on both sides of any
// grouping of outputs.
TEST(PolyPhase, MatchesDirectSum) {
  std::mt19937_64 rng(3);
  const Values zs = Random(rng, 200);
  for (const int32_t M : {1, 2, 5, 9}) {
    for (const int32_t D : {-3, -1, 0, 1, 2, 7}) {
      for (const int32_t count : {1, 7, 8, 9, 16, 17, 63}) {
        const int64_t reach = int64_t{M - 1} * D;
        const int32_t start = static_cast<int32_t>(reach > 0 ? reach : 0);
        const Values hs = Random(rng, static_cast<std::size_t>(M));
        Values expect;
        for (int32_t i = 0; i < count; ++i) {
          double sum = 0.0;
          for (int32_t j = 0; j < M; ++j)
            sum += hs[static_cast<std::size_t>(j)] * zs[static_cast<std::size_t>(start + i - j * D)];
          expect.push_back(sum);
        }
        Array x(zs), h(hs), out(Values(0));
        ASSERT_EQ(WvkPolyPhaseFilterH(x.handle, h.handle, start, D, count, out.handle), 0);
        EXPECT_TRUE(SameBits(out.values(), expect)) << "M " << M << " D " << D << " count " << count;
      }
    }
  }
}

TEST(PolyPhase, SpacingZeroSumsTapByTap) {
  const Values hs{0.1, 0.2, 0.3, -0.7};
  Array x({1.1, 2.3, -3.7}), h(hs), out(Values(0));
  ASSERT_EQ(WvkPolyPhaseFilterH(x.handle, h.handle, 0, 0, 3, out.handle), 0);
  const Values xv = x.values();
  Values expect;
  for (const double v : xv) {
    double sum = 0.0;
    for (const double t : hs) sum += t * v;
    expect.push_back(sum);
  }
  EXPECT_TRUE(SameBits(out.values(), expect));
}

TEST(PolyPhase, CountZeroOrNegativeChangesNothing) {
  for (const int32_t count : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(count);
    Array x(kSix), h({1, 2}), out({7, 8, 9}), p({1, 2}), q({3, 4});
    DxrtFailResizeAt(0, 0);
    // Limits that would fail with a positive count are not looked at.
    EXPECT_EQ(WvkOnlinePolyPhaseFilterH(x.handle, h.handle, INT32_MAX, INT32_MIN, count, out.handle, p.handle, -5, 1,
                                        q.handle),
              0);
    EXPECT_EQ(DxrtResizeCount(), 0);
    EXPECT_EQ(out.values(), (Values{7, 8, 9}));
    EXPECT_EQ(p.values(), (Values{1, 2}));
    EXPECT_EQ(q.values(), (Values{3, 4}));
  }
}

TEST(PolyPhase, LargerOutKeepsSizeAndTail) {
  Values before;
  for (int i = 0; i < 10; ++i) before.push_back(100 + i);
  Array x(kSix), h({1, 2}), out(before);
  DxrtFailResizeAt(0, 0);
  ASSERT_EQ(WvkPolyPhaseFilterH(x.handle, h.handle, 2, 2, 4, out.handle), 0);
  EXPECT_EQ(DxrtResizeCount(), 0);
  Values expect = before;
  const Values head{5, 8, 11, 14};
  std::copy(head.begin(), head.end(), expect.begin());
  EXPECT_EQ(out.values(), expect);
}

TEST(PolyPhase, HistoryMovesOnByAdvance) {
  // z = 10, 20, 30, 1, 2, 3, 4, 5; a one-tap filter copies the block.
  struct Case {
    int32_t advance;
    Values history;
  };
  const Case cases[] = {{0, {10, 20, 30}}, {2, {30, 1, 2}}, {3, {1, 2, 3}}, {5, {3, 4, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.advance);
    Float64ArrayHandle none = nullptr;
    Array x({1, 2, 3, 4, 5}), h({1}), out(Values(0)), p({10, 20, 30});
    ASSERT_EQ(WvkOnlinePolyPhaseFilterH(x.handle, h.handle, 3, 1, 5, out.handle, p.handle, c.advance, 0, none), 0);
    EXPECT_EQ(out.values(), (Values{1, 2, 3, 4, 5}));
    EXPECT_EQ(p.values(), c.history);
  }
}

TEST(PolyPhase, FilterReachesIntoHistory) {
  // z = 10, 20, 1, 2, 3 with taps 1, 2 two apart: out[i] = z[2+i] + 2 z[i].
  Float64ArrayHandle none = nullptr;
  Array x({1, 2, 3}), h({1, 2}), out(Values(0)), p({10, 20});
  ASSERT_EQ(WvkOnlinePolyPhaseFilterH(x.handle, h.handle, 2, 2, 3, out.handle, p.handle, 3, 0, none), 0);
  EXPECT_EQ(out.values(), (Values{21, 42, 5}));
  EXPECT_EQ(p.values(), (Values{2, 3}));
}

TEST(PolyPhase, SavedOutputs) {
  struct Case {
    int32_t useSaved, advance;
    Values out, saved;
  };
  const Case cases[] = {
      {1, 1, {100, 200, 11, 14}, {200, 11}},
      {-3, 2, {100, 200, 11, 14}, {11, 14}},
      {0, 1, {5, 8, 11, 14}, {8, 11}},  // Q is written whatever useSaved is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.useSaved << " " << c.advance);
    Float64ArrayHandle none = nullptr;
    Array x(kSix), h({1, 2}), out(Values(0)), q({100, 200});
    ASSERT_EQ(WvkOnlinePolyPhaseFilterH(x.handle, h.handle, 2, 2, 4, out.handle, none, c.advance, c.useSaved, q.handle),
              0);
    EXPECT_EQ(out.values(), c.out);
    EXPECT_EQ(q.values(), c.saved);
  }
  // More saved outputs than count: only count of them are used; Q may read the kept tail of Out.
  Float64ArrayHandle none = nullptr;
  Array x(kSix), h({1, 2}), out({0, 0, 0, 0, 0, 77}), q({100, 200, 300});
  ASSERT_EQ(WvkOnlinePolyPhaseFilterH(x.handle, h.handle, 2, 2, 2, out.handle, none, 3, 1, q.handle), 0);
  EXPECT_EQ(out.values(), (Values{100, 200, 0, 0, 0, 77}));
  EXPECT_EQ(q.values(), (Values{0, 0, 77}));
}

// Blocks of a long signal, each framed by a history of (M-1)*D + nQ samples: every call computes nQ
// outputs that the call before also computed and one output per new sample. The new outputs, joined,
// equal one call on the whole signal led by zeros; the repeated ones, recomputed on every other call
// and taken from Q on the others, equal what Q saved.
TEST(PolyPhase, StreamingEqualsBatch) {
  struct Config {
    int32_t M, D, nQ;
  };
  std::mt19937_64 rng(5);
  for (const Config cfg : {Config{1, 1, 0}, Config{5, 3, 2}, Config{8, 1, 4}, Config{3, 7, 1}, Config{4, 0, 3}}) {
    SCOPED_TRACE(testing::Message() << "M " << cfg.M << " D " << cfg.D << " nQ " << cfg.nQ);
    const Values signal = Random(rng, 2500), taps = Random(rng, static_cast<std::size_t>(cfg.M));
    const int32_t reach = (cfg.M - 1) * cfg.D, nP = reach + cfg.nQ;
    Array h(taps);

    Values led(static_cast<std::size_t>(reach), 0.0);
    led.insert(led.end(), signal.begin(), signal.end());
    Array whole(led), batch(Values(0));
    ASSERT_EQ(
        WvkPolyPhaseFilterH(whole.handle, h.handle, reach, cfg.D, static_cast<int32_t>(signal.size()), batch.handle),
        0);

    Array p(Values(static_cast<std::size_t>(nP), 0.0)), q(Values(static_cast<std::size_t>(cfg.nQ), 0.0));
    Array out(Values(0));
    Values streamed;
    std::uniform_int_distribution<int> blockLength(1, 50);
    int32_t useSaved = 0;
    for (std::size_t at = 0; at < signal.size(); useSaved ^= 1) {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(blockLength(rng)), signal.size() - at);
      const int32_t nx = static_cast<int32_t>(n);
      const Values savedBefore = q.values();
      Array block(Slice(signal, at, n));
      ASSERT_EQ(WvkOnlinePolyPhaseFilterH(block.handle, h.handle, reach, cfg.D, cfg.nQ + nx, out.handle, p.handle, nx,
                                          useSaved, q.handle),
                0);
      const Values o = out.values();
      ASSERT_GE(o.size(), n + static_cast<std::size_t>(cfg.nQ));
      EXPECT_TRUE(SameBits(Slice(o, 0, static_cast<std::size_t>(cfg.nQ)), savedBefore));
      const Values fresh = Slice(o, static_cast<std::size_t>(cfg.nQ), n);
      streamed.insert(streamed.end(), fresh.begin(), fresh.end());
      at += n;
    }
    EXPECT_TRUE(SameBits(streamed, batch.values()));
  }
}

// Calls that break a stream limit are refused with code 1: Out is emptied, P and Q keep their values,
// and nothing outside z, Out or Q is touched (the sanitizer build checks the last part).
TEST(PolyPhase, StreamLimits) {
  struct Case {
    const char* name;
    int32_t M, start, D, count, advance, nP, nQ, outSize;
    bool ok;
  };
  // X has 6 samples; P holds nP samples before it; Out holds outSize before the call.
  const Case cases[] = {
      {"last output on the last sample", 3, 4, 2, 2, 0, 0, 0, 0, true},
      {"one output past the end", 3, 4, 2, 3, 0, 0, 0, 0, false},
      {"first tap before z", 3, 3, 2, 1, 0, 0, 0, 0, false},
      {"history makes room", 3, 4, 2, 3, 0, 1, 0, 0, true},
      {"negative spacing at the end", 3, 0, -2, 2, 0, 0, 0, 0, true},
      {"negative spacing past the end", 3, 0, -2, 3, 0, 0, 0, 0, false},
      {"spacing INT32_MAX", 2, 5, INT32_MAX, 1, 0, 0, 0, 0, false},
      {"spacing INT32_MIN", 2, 0, INT32_MIN, 1, 0, 0, 0, 0, false},
      {"spacing INT32_MIN, many taps", 1000, 0, INT32_MIN, 1, 0, 0, 0, 0, false},
      {"spacing INT32_MAX, many taps", 1000, INT32_MAX, INT32_MAX, 1, 0, 0, 0, 0, false},
      {"start INT32_MAX", 1, INT32_MAX, 1, 1, 0, 0, 0, 0, false},
      {"start and count wrap in 32 bits", 1, INT32_MAX, 1, INT32_MAX, 0, 0, 0, 0, false},
      {"count INT32_MAX", 1, 0, 1, INT32_MAX, 0, 0, 0, 0, false},
      {"advance to the end of z", 1, 0, 1, 1, 6, 3, 0, 0, true},
      {"advance past the end of z", 1, 0, 1, 1, 7, 3, 0, 0, false},
      {"advance negative", 1, 0, 1, 1, -1, 3, 0, 0, false},
      {"advance INT32_MIN", 1, 0, 1, 1, INT32_MIN, 3, 0, 0, false},
      {"advance INT32_MAX", 1, 0, 1, 1, INT32_MAX, 3, 0, 0, false},
      {"advance unchecked without P and Q", 1, 0, 1, 1, INT32_MIN, 0, 0, 0, true},
      {"saved outputs up to count", 1, 0, 1, 4, 2, 0, 2, 0, true},
      {"saved output past count", 1, 0, 1, 4, 3, 0, 2, 0, false},
      {"saved outputs inside a larger Out", 1, 0, 1, 4, 8, 0, 2, 10, true},
      {"saved output past a larger Out", 1, 0, 1, 4, 9, 0, 2, 10, false},
      {"saved outputs, negative advance", 1, 0, 1, 4, -1, 0, 2, 0, false},
      {"saved outputs, advance INT32_MAX", 1, 0, 1, 4, INT32_MAX, 0, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Values ps, qs, before;
    for (int32_t i = 0; i < c.nP; ++i) ps.push_back(-1 - i);
    for (int32_t i = 0; i < c.nQ; ++i) qs.push_back(50 + i);
    for (int32_t i = 0; i < c.outSize; ++i) before.push_back(90 + i);
    Array x(kSix), h(Values(static_cast<std::size_t>(c.M), 1.0)), out(before), p(ps), q(qs);
    Float64ArrayHandle pNull = nullptr, qNull = nullptr;
    const int32_t code = WvkOnlinePolyPhaseFilterH(x.handle, h.handle, c.start, c.D, c.count, out.handle,
                                                   c.nP ? p.handle : pNull, c.advance, 1, c.nQ ? q.handle : qNull);
    if (c.ok) {
      EXPECT_EQ(code, 0);
      continue;
    }
    EXPECT_EQ(code, -42201);
    EXPECT_EQ(out.size(), 0);
    EXPECT_EQ(p.values(), ps);
    EXPECT_EQ(q.values(), qs);
  }
}

TEST(PolyPhase, ChecksInOrder) {
  struct Case {
    const char* name;
    Values x, h;
    int32_t count, code;
  };
  const Case cases[] = {
      {"X empty before H empty", {}, {}, 3, -42201},
      {"X empty even with count 0", {}, {1}, 0, -42201},
      {"H empty", kSix, {}, 3, -42218},
      {"H empty even with count 0", kSix, {}, 0, -42218},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Array x(c.x), h(c.h), out({1, 2}), p({3, 4}), q({5});
      EXPECT_EQ(WvkOnlinePolyPhaseFilterH(x.handle, h.handle, 0, 1, c.count, out.handle, p.handle, 0, 1, q.handle),
                c.code);
      EXPECT_EQ(out.size(), 0);
      EXPECT_EQ(p.values(), (Values{3, 4}));
      EXPECT_EQ(q.values(), (Values{5}));
    }
    Array x(c.x), h(c.h), out({1, 2});
    EXPECT_EQ(WvkPolyPhaseFilterH(x.handle, h.handle, 0, 1, c.count, out.handle), c.code);
    EXPECT_EQ(out.size(), 0);
  }
  // A null X or H handle is an empty array.
  Array h({1}), out({1});
  EXPECT_EQ(WvkPolyPhaseFilterH(nullptr, h.handle, 0, 1, 1, out.handle), -42201);
  Array x(kSix);
  EXPECT_EQ(WvkPolyPhaseFilterH(x.handle, nullptr, 0, 1, 1, out.handle), -42218);
}

TEST(PolyPhase, ResizeFailureEmptiesOutAndKeepsState) {
  Array x(kSix), h({1, 2}), out({1}), p({3, 4}), q({5});
  DxrtFailResizeAt(1, kHostResizeFailure);
  EXPECT_EQ(WvkOnlinePolyPhaseFilterH(x.handle, h.handle, 2, 2, 4, out.handle, p.handle, 1, 1, q.handle),
            kResizeFailed);
  DxrtFailResizeAt(0, 0);
  EXPECT_EQ(out.size(), 0);
  EXPECT_EQ(p.values(), (Values{3, 4}));
  EXPECT_EQ(q.values(), (Values{5}));

  Array out2({1});
  DxrtFailResizeAt(1, kHostResizeFailure);
  EXPECT_EQ(WvkPolyPhaseFilterH(x.handle, h.handle, 2, 2, 4, out2.handle), kResizeFailed);
  DxrtFailResizeAt(0, 0);
  EXPECT_EQ(out2.size(), 0);
}

TEST(PolyPhase, AllocationFailures) {
  struct Case {
    const char* name;
    int32_t outSize;
    bool online;
  };
  for (const Case c :
       {Case{"online, Out resized", 0, true}, Case{"online, Out kept", 8, true}, Case{"single array", 0, false}}) {
    SCOPED_TRACE(c.name);
    const Values before(static_cast<std::size_t>(c.outSize), 9.0);
    auto run = [&](Array& x, Array& h, Array& out, Array& p, Array& q) {
      return c.online ? WvkOnlinePolyPhaseFilterH(x.handle, h.handle, 3, 1, 4, out.handle, p.handle, 2, 1, q.handle)
                      : WvkPolyPhaseFilterH(x.handle, h.handle, 1, 1, 4, out.handle);
    };
    int64_t total = 0;
    {
      Array x(kSix), h({1, 2}), out(before), p({3, 4}), q({5});
      wvk::testing::FailAllocationAt(0);
      ASSERT_EQ(run(x, h, out, p, q), 0);
      total = wvk::testing::AllocationCount();
    }
    ASSERT_GE(total, 3);
    for (int64_t n = 1; n <= total; ++n) {
      SCOPED_TRACE(n);
      Array x(kSix), h({1, 2}), out(before), p({3, 4}), q({5});
      wvk::testing::FailAllocationAt(n);
      const int32_t code = run(x, h, out, p, q);
      wvk::testing::FailAllocationAt(0);
      EXPECT_EQ(code, kNoMemory);
      EXPECT_EQ(out.size(), 0);
      EXPECT_EQ(p.values(), (Values{3, 4}));
      EXPECT_EQ(q.values(), (Values{5}));
    }
  }
}

}  // namespace
