// WvkDeNoise1DH through the host's handles: its checks in order with the output emptied, the unsigned
// phase and the 16-bit approximation treatment, the bad inputs, resize and allocation failures.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "denoise/denoise_testing.h"
#include "support/host_arrays.h"

namespace {

using namespace denoisetest;
using wvk::test::Array1D;
// NaN compares unequal even to itself, so the cases fed with it check the code and the output's
// size, not the values.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// What the output array holds before each call. A failing call that left it untouched would show 3
// elements, so an empty result proves that the export cleared it.
const V kCanary = {7, 8, 9};

// One call's arguments, with defaults that make a valid call once x is filled. The filters are
// held by value, so a case can clear or replace them without touching the bank that Bank returns.
struct Args {
  V x;
  wvk_test::WaveletBank w = Bank("db2");
  int32_t levels = 0, rule = 2, soft = 1, scaling = 1, mode = 1;
  uint32_t phase = 0, approximation = 0;
  // Set apart from the vectors because a null pointer and an array of 0 elements are different
  // inputs; CallExport builds the arrays in either case and swaps in the null only when it makes
  // the call.
  bool nullAnalysis = false, nullSynthesis = false, nullSignal = false;
};

// The code together with the output as read back after the call, on failure as well as on success.
struct Outcome {
  int32_t code;
  V out;
};

// Builds new host arrays for each call, so nothing carries over from one case to the next. The
// pairs hold only the handles of these arrays, which therefore have to live until the call has
// returned and the output has been copied out.
Outcome CallExport(const Args& a) {
  Array1D x(a.x), fA(a.w.fA), fB(a.w.fB), gA(a.w.gA), gB(a.w.gB), out(kCanary);
  FilterPair analysis{fA.handle, fB.handle}, synthesis{gA.handle, gB.handle};
  const int32_t code = WvkDeNoise1DH(a.nullSignal ? nullptr : x.handle, a.levels, a.rule, a.soft, a.scaling, a.mode,
                                     a.nullAnalysis ? nullptr : &analysis, a.nullSynthesis ? nullptr : &synthesis,
                                     a.phase, a.approximation, out.handle);
  return {code, out.values()};
}

// A cosine plus a ramp that repeats every 5 samples: sample 7 is 2 cos(2.1) + 0.2. It depends on
// nothing but n, so two calls on it can be compared exactly.
V Wave(int32_t n) {
  V x(static_cast<std::size_t>(n));
  for (int32_t i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = 2 * std::cos(0.3 * i) + 0.1 * (i % 5);
  return x;
}

// Starts from a valid 40-sample call and applies the changes in list order, so a later one sees
// and may override what an earlier one set. They all run before the return, which is why callers
// may capture locals by reference.
Args With(std::initializer_list<std::function<void(Args&)>> changes) {
  Args a;
  a.x = Wave(40);
  for (const auto& change : changes) change(a);
  return a;
}

// Each case breaks one argument, or several to show which check comes first; every failure leaves
// the output with 0 elements.
TEST(DeNoiseExport, FailuresInOrder) {
  const wvk_test::WaveletBank& haar = Bank("haar");
  const wvk_test::WaveletBank& db4 = Bank("db4");
  // 41 taps with a single 1 in the middle, at index 20: one tap more than the 40 samples With
  // supplies.
  V shortTaps(41, 0.0);
  shortTaps[20] = 1.0;
  // Clears filter 0 to 3, in the order analysis low-pass, analysis high-pass, synthesis low-pass,
  // synthesis high-pass.
  const auto emptyFilter = [](int which) {
    return [which](Args& a) {
      V* f[4] = {&a.w.fA, &a.w.fB, &a.w.gA, &a.w.gB};
      f[which]->clear();
    };
  };
  // The returned change outlives this call's parameter, so it has to capture a copy.
  const auto signal = [](V x) { return [x](Args& a) { a.x = x; }; };
  const auto levels = [](int32_t l) { return [l](Args& a) { a.levels = l; }; };
  const auto phase = [](uint32_t p) { return [p](Args& a) { a.phase = p; }; };
  const auto mode = [](int32_t m) { return [m](Args& a) { a.mode = m; }; };
  // Cases with several faults pin the order: an empty signal (-42201) wins over an empty filter
  // (-42218), that over negative levels (-42212), and those over phase 2 and mode 7. Mode 7 with
  // scaling 3 gives -42204, so the mode is checked before the scaling. Some codes serve several
  // causes, which is why each case carries a label.
  struct Case {
    const char* what;
    Args args;
    int32_t code;
  } cases[] = {
      {"empty signal, empty filter, negative levels, phase 2", With({signal({}), emptyFilter(0), levels(-1), phase(2)}),
       -42201},
      {"null signal", With({[](Args& a) { a.nullSignal = true; }}), -42201},
      {"empty analysis low-pass, negative levels, phase 2", With({emptyFilter(0), levels(-1), phase(2)}), -42218},
      {"empty analysis high-pass", With({emptyFilter(1)}), -42218},
      {"empty synthesis low-pass", With({emptyFilter(2)}), -42218},
      {"empty synthesis high-pass", With({emptyFilter(3)}), -42218},
      {"null analysis pair", With({[](Args& a) { a.nullAnalysis = true; }}), -42218},
      {"null synthesis pair", With({[](Args& a) { a.nullSynthesis = true; }}), -42218},
      {"negative levels, phase 2", With({levels(-1), phase(2), mode(7)}), -42212},
      {"levels INT32_MIN", With({levels(std::numeric_limits<int32_t>::min())}), -42212},
      {"phase 2", With({phase(2)}), -42216},
      {"phase -1 (unsigned)", With({phase(0xFFFFFFFFu)}), -42216},
      {"phase 2^31", With({phase(0x80000000u)}), -42216},
      {"one sample", With({signal({3.0})}), -42212},
      {"one sample, five levels", With({signal({3.0}), levels(5)}), -42212},
      {"mode 7, scaling 3", With({mode(7), [](Args& a) { a.scaling = 3; }}), -42204},
      {"mode -1", With({mode(-1)}), -42204},
      {"mode 4 (no caller extensions)", With({mode(4)}), -42204},
      {"quadratic extension of a 2-sample level",
       With({signal(Wave(3)), levels(2), mode(6), [&](Args& a) { a.w = haar; }}), -42201},
      {"approximation 3, scaling 3", With({[](Args& a) { a.approximation = 3; }, [](Args& a) { a.scaling = 3; }}),
       -20061},
      {"approximation 0x10003", With({[](Args& a) { a.approximation = 0x10003; }}), -20061},
      {"scaling 3", With({[](Args& a) { a.scaling = 3; }}), -20061},
      {"scaling -1", With({[](Args& a) { a.scaling = -1; }}), -20061},
      {"rule 4", With({[](Args& a) { a.rule = 4; }}), -20061},
      {"rule -1", With({[](Args& a) { a.rule = -1; }}), -20061},
      {"reconstruction shorter than the signal", With({[&](Args& a) {
         // Haar analysis has 2 taps and db4 synthesis 8. Both synthesis filters are replaced, so
         // they still agree in length with each other and only the two pairs are mismatched.
         a.w = haar;
         a.w.gA = db4.gA;
         a.w.gB = db4.gB;
       }}),
       -42201},
      {"a level output of no samples", With({[&](Args& a) {
         a.w.gA = shortTaps;
         a.w.gB = shortTaps;
       }}),
       -42201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = CallExport(c.args);
    EXPECT_EQ(o.code, c.code);
    EXPECT_TRUE(o.out.empty()) << o.out.size();
  }
}

// The phase is compared as unsigned; only the low 16 bits of the treatment count.
TEST(DeNoiseExport, PhaseAndTreatmentBits) {
  // 65536 is 0x10000, whose low 16 bits are 0, and 0xFFFF0001 has low bits 1, so they must act as
  // treatments 0 and 1. The closing inequality keeps the test from passing if the treatment were
  // ignored altogether.
  Args a = With({});
  for (const uint32_t phase : {0u, 1u}) {
    a.phase = phase;
    a.approximation = 0;
    const Outcome kept = CallExport(a);
    ASSERT_EQ(kept.code, 0);
    ASSERT_EQ(kept.out.size(), a.x.size());
    a.approximation = 65536;
    EXPECT_EQ(CallExport(a).out, kept.out);
    a.approximation = 0xFFFF0001u;
    const Outcome thresholded = CallExport(a);
    a.approximation = 1;
    EXPECT_EQ(CallExport(a).out, thresholded.out);
    EXPECT_NE(thresholded.out, kept.out);
  }
}

// The export gives DenoiseSignal's result for the same arrays.
TEST(DeNoiseExport, SameAsTheAlgorithm) {
  Args a = With({});
  a.x = Wave(333);
  a.w = Bank("db4");
  for (const int32_t rule : {0, 1, 2, 3}) {
    a.rule = rule;
    a.levels = 5;
    a.phase = 1;
    a.approximation = 1;
    a.scaling = 2;
    const Outcome o = CallExport(a);
    ASSERT_EQ(o.code, 0);
    // Soft and mode are not set here, so the defaults of Settings have to describe the same call
    // as those of Args. The outputs are compared exactly, without a tolerance.
    Settings s;
    s.levels = 5;
    s.rule = rule;
    s.scaling = 2;
    s.phase = 1;
    s.approximation = 1;
    EXPECT_EQ(o.out, Denoise(a.x, a.w, s).out) << rule;
  }
}

// The signal's handle may also be the output's.
TEST(DeNoiseExport, SignalIsTheOutput) {
  const Args a = With({});
  const Outcome expected = CallExport(a);
  ASSERT_EQ(expected.code, 0);
  Array1D x(a.x), fA(a.w.fA), fB(a.w.fB), gA(a.w.gA), gB(a.w.gB);
  FilterPair analysis{fA.handle, fB.handle}, synthesis{gA.handle, gB.handle};
  // The literals repeat the defaults of Args, which produced the expected output; a default
  // changed there has to be changed here too.
  ASSERT_EQ(WvkDeNoise1DH(x.handle, 0, 2, 1, 1, 1, &analysis, &synthesis, 0, 0, x.handle), 0);
  EXPECT_EQ(x.values(), expected.out);
}

// Short, non-finite and oddly shaped inputs give their code and an empty output, or n defined samples.
TEST(DeNoiseExport, BadInputs) {
  V partly = Wave(50);
  partly[10] = kNaN;
  V infinite = Wave(50);
  infinite[30] = kInf;
  V longTaps(61, 0.01);
  struct Case {
    const char* what;
    Args args;
    int32_t code;
  } cases[] = {
      {"0 samples", With({[](Args& a) { a.x.clear(); }}), -42201},
      {"1 sample", With({[](Args& a) { a.x = {1.0}; }}), -42212},
      {"2 samples", With({[](Args& a) {
         a.x = {1.0, 2.0};
       }}),
       0},
      {"3 samples", With({[](Args& a) {
         a.x = {1.0, -2.0, 4.0};
       }}),
       0},
      {"3 samples, 2 levels", With({[](Args& a) {
         a.x = {1.0, -2.0, 4.0}, a.levels = 2;
       }}),
       0},
      {"all NaN", With({[](Args& a) { a.x = V(20, kNaN); }}), 0},
      {"all NaN, SURE", With({[](Args& a) { a.x = V(20, kNaN), a.rule = 0; }}), 0},
      {"partly NaN", With({[&](Args& a) { a.x = partly; }}), 0},
      {"partly NaN, heuristic SURE", With({[&](Args& a) { a.x = partly, a.rule = 1; }}), 0},
      {"infinite sample", With({[&](Args& a) { a.x = infinite, a.rule = 0; }}), 0},
      {"levels far above log2 n", With({[](Args& a) { a.levels = std::numeric_limits<int32_t>::max(); }}), 0},
      {"rule INT32_MIN", With({[](Args& a) { a.rule = std::numeric_limits<int32_t>::min(); }}), -20061},
      {"soft -5 counts as soft", With({[](Args& a) { a.soft = -5; }}), 0},
      {"filters longer than the signal", With({[&](Args& a) {
         a.x = Wave(5), a.w = {"long", longTaps, longTaps, longTaps, longTaps};
       }}),
       0},
      {"one-tap filters, phase 1", With({[](Args& a) {
         // Level sizes are ceil((n - 1) / 2) here, so 3 samples give 1 value and then none. With
         // scaling left at 1, the empty second detail is reported by the thresholding as -20003.
         const V one = {1.0};
         a.w = {"one", one, one, one, one};
         a.x = Wave(3);
         a.levels = 2;
         a.phase = 1;
       }}),
       -20003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = CallExport(c.args);
    EXPECT_EQ(o.code, c.code);
    // Success must return as many samples as went in, even for NaN or infinite input.
    EXPECT_EQ(o.out.size(), c.code == 0 ? c.args.x.size() : 0u);
  }
}

TEST(DeNoiseExport, ResizeFailures) {
  const Args a = With({});
  // Declared outside the lambda so that the output of the helper's last call can still be checked
  // after it returns.
  Outcome o{};
  EXPECT_EQ(wvk::test::ExpectEveryResizeFailureReported([&] {
              o = CallExport(a);
              return o.code;
            }),
            1);
  EXPECT_TRUE(o.out.empty());
}

// The lambda goes through CallExport on every run, so each attempt starts from fresh arrays. A run
// that succeeds has a full output, hence the emptiness check only for nonzero codes. The count is
// a lower bound, so it shows that failures were really provoked without fixing the number of
// allocations for each rule.
TEST(DeNoiseExport, AllocationFailures) {
  for (const int32_t rule : {0, 1, 3}) {
    Args a = With({});
    a.rule = rule;
    a.scaling = 2;
    a.approximation = 1;
    a.x = Wave(130);
    SCOPED_TRACE(rule);
    EXPECT_GT(wvk::test::ExpectEveryAllocationFailureReported([&] {
                const Outcome o = CallExport(a);
                if (o.code != 0) { EXPECT_TRUE(o.out.empty()); }
                return o.code;
              }),
              10);
  }
}

}  // namespace
