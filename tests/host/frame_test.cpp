// Tests of host/frame: inputs, ordered checks, the frame's rules, outputs kept or emptied, escaped exceptions.
#include "host/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/host_arrays.h"

namespace wvk {
namespace {

using test::Array1D;
using test::Array2D;
using test::Text;

// Runs small export bodies through host::RunExport against fake host arrays and checks what the
// arrays hold afterwards. A body takes inputs from the Call, registers outputs with Out, may apply
// its rules with Check, resizes, writes and returns a code. RunExport turns that code into the
// host's negative number and then commits the outputs or, after a failure, empties those not
// marked kKeep. Views must come after the outputs. Resize and allocation failures are injected
// through process-wide switches, so a test that arms one has to switch it off again with 0.
TEST(FrameInput, NullHandlesNullBlocksAndNegativeSizesAreEmpty) {
  WvkF64Arr1D* noBlock = nullptr;
  Array1D negative{1, 2, 3};
  // The block still holds three values while its size field says -5, so a reader that trusted the
  // field would compute a negative length.
  negative.SetSizeField(-5);
  host::Call call;
  // Three different ways to be empty: no handle, a handle to a null block, and a real block with a
  // negative size.
  for (Float64ArrayHandle h : {Float64ArrayHandle{nullptr}, Float64ArrayHandle{&noBlock}, negative.handle}) {
    const host::Input in = call.In(h);
    EXPECT_TRUE(in.empty());
    EXPECT_EQ(in.size(), 0);
  }
  Array2D negativeRows(2, 2, {1, 2, 3, 4});
  // A negative row count must come back as 0 rows, not as -1, because callers loop up to rows().
  negativeRows.SetDims(-1, 2);
  const host::Input in2 = call.In(negativeRows.handle);
  EXPECT_TRUE(in2.empty());
  EXPECT_EQ(in2.rows(), 0);
  // Empty inputs are not failures of the frame: whether they are allowed is left to the export's
  // own rules.
  EXPECT_EQ(call.Check({}), 0);
}

TEST(FrameInput, CopiesUnalignedDataExactly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Values that a careless copy or comparison would lose: -0.0 equals 0.0, so its sign bit is
  // tested; NaN differs from itself, so isnan is used; 4.9e-324 is the smallest subnormal and
  // turns to 0 if subnormals are flushed.
  Array1D a{1.5, -0.0, nan, 1e308, 4.9e-324};
  host::Call call;
  const host::Input in = call.In(a.handle);
  ASSERT_EQ(in.size(), 5);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(in.data()) % alignof(double), 0u);
  EXPECT_EQ(in.data()[0], 1.5);
  EXPECT_TRUE(std::signbit(in.data()[1]));
  EXPECT_TRUE(std::isnan(in.data()[2]));
  EXPECT_EQ(in.data()[4], 4.9e-324);
  // Different row and column counts make swapped dimensions visible.
  Array2D m(2, 3, {1, 2, 3, 4, 5, 6});
  const host::Input in2 = call.In(m.handle);
  EXPECT_EQ(in2.rows(), 2);
  EXPECT_EQ(in2.cols(), 3);
  EXPECT_EQ(in2.data()[5], 6);
}

TEST(FrameCheck, FirstFailedRuleWinsAndCopyFailureComesFirst) {
  host::Call call;
  // Each rule pairs a failure condition with its code. The first is false and skipped, the second
  // is true and gives 13, and the true third one no longer counts.
  EXPECT_EQ(call.Check({{false, 1}, {true, 13}, {true, 18}}), 13);
  EXPECT_EQ(call.Check({{false, 1}, {false, 13}}), 0);

  Array1D a{1, 2};
  testing::FailAllocationAt(1);
  // A fresh Call is used because a call remembers its failed copy, which would otherwise spoil the
  // checks above.
  host::Call failing;
  const host::Input in = failing.In(a.handle);
  // Switched off at once, so that the copy made by In is the only allocation that can fail.
  testing::FailAllocationAt(0);
  // The rule {true, 1} is broken as well, yet the earlier copy failure decides the code.
  EXPECT_EQ(failing.Check({{true, 1}}), kNoMemory);
}

// The frame keeps its own order rules: no export needs Check({}) to surface a failed copy, and a view
// taken before an output cannot go unnoticed.
TEST(FrameRules, FailedCopyStopsEveryResizeAndDecidesTheResult) {
  Array1D a{1, 2}, out{7, 8, 9};
  // One pass for each of the four sizing methods used on a 1-D output, since each has to honour
  // the failed copy by itself.
  for (int way = 0; way < 4; ++way) {
    SCOPED_TRACE(way);
    // Setting 0 injects nothing and restarts the count that DxrtResizeCount reports below.
    DxrtFailResizeAt(0, 0);
    int32_t resized = 0;
    const int32_t code = host::RunExport([&](host::Call& call) {
      testing::FailAllocationAt(1);
      const host::Input in = call.In(a.handle);
      testing::FailAllocationAt(0);
      // kKeep lets the final comparison show that nothing touched the array; by default the failed
      // call would empty it.
      host::Output& o = call.Out(out.handle, host::OnFailure::kKeep);
      const double v[2] = {1, 2};
      switch (way) {
        case 0:
          resized = o.Resize(2);
          break;
        case 1:
          resized = o.ResizeAtLeast(1);
          break;
        case 2:
          resized = o.Assign(v, 2);
          break;
        default:
          resized = o.ResizeInPlace(2);
          break;
      }
      // Whatever the body makes of the empty input, the copy's code is the result.
      return in.empty() ? int32_t{kOk} : int32_t{kEmptyFilter};
    });
    EXPECT_EQ(resized, kNoMemory);
    // The failed copy reads as empty, so the body returns kOk, and RunExport still reports the
    // failure. kNoMemory is the same number, -20001, inside and outside the frame.
    EXPECT_EQ(code, kNoMemory);
    EXPECT_EQ(DxrtResizeCount(), 0);
    EXPECT_EQ(out.values(), (std::vector<double>{7, 8, 9}));
  }
}

TEST(FrameRules, ViewBeforeAnOutputRefusesTheCall) {
  Array1D x{1, 2, 3}, out{4};
  Array2D image(1, 2, {1, 2}), band(1, 1, {5});
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              const host::InputView v = call.View(x.handle);
              host::Output& o = call.Out(x.handle);
              EXPECT_EQ(call.Check({}), kEmptyInput);
              EXPECT_EQ(o.Resize(1), kEmptyInput);
              // The view is not empty, so the body claims success; the refusal can therefore come
              // only from the frame.
              return v.empty() ? int32_t{kEmptyFilter} : int32_t{kOk};
            }),
            ToHostErrorCode(kEmptyInput));
  EXPECT_EQ(x.values(), (std::vector<double>{}));  // emptied as a failed call's output
  // Here the view and the output belong to different arrays and the call is still refused: the
  // rule concerns the order, not shared handles.
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              const host::Input v = call.View(image.handle);
              return v.empty() ? int32_t{kEmptyFilter} : call.Out(band.handle).Resize(1, 1);
            }),
            ToHostErrorCode(kEmptyInput));
  // After the outputs every view is fine.
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              host::Output& o = call.Out(out.handle);
              const host::InputView v = call.View(x.handle);
              const host::Input w = call.View(image.handle);
              if (const int32_t code = call.Check({})) return code;
              // x was emptied by the first call, so this asks for 0 + 2 = 2 elements.
              return o.Resize(v.size() + w.size());
            }),
            0);
}

TEST(FrameOutput, SuccessCommitsAndFailureEmpties) {
  Array1D out{9, 9, 9};
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              host::Output& o = call.Out(out.handle);
              if (int32_t c = o.Resize(2)) return c;
              // Writes through data() reach the array when the body returns 0, replacing the three
              // old values by two.
              o.data()[0] = 7;
              o.data()[1] = 8;
              return 0;
            }),
            0);
  EXPECT_EQ(out.values(), (std::vector<double>{7, 8}));

  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              // Registering the output is enough: it is emptied on failure although the body never
              // resized it.
              call.Out(out.handle);
              return int32_t{kEmptyFilter};
            }),
            -42218);
  EXPECT_EQ(out.size(), 0);

  Array1D kept{1, 2};
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              call.Out(kept.handle, host::OnFailure::kKeep);
              return int32_t{kNoMemory};
            }),
            -20001);
  EXPECT_EQ(kept.values(), (std::vector<double>{1, 2}));
}

TEST(FrameOutput, TwoDimensionalSizesAndUnusableCounts) {
  Array2D out;
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              host::Output2D& o = call.Out(out.handle);
              if (int32_t c = o.Resize(2, 3)) return c;
              for (int i = 0; i < 6; ++i) o.data()[i] = i;
              return 0;
            }),
            0);
  EXPECT_EQ(out.rows(), 2);
  EXPECT_EQ(out.cols(), 3);
  EXPECT_EQ(out.values(), (std::vector<double>{0, 1, 2, 3, 4, 5}));

  // Counts that do not fit the host's int32 element count are refused, not truncated.
  EXPECT_EQ(host::RunExport([&](host::Call& call) { return call.Out(out.handle).Resize(65536, 65536); }), -42201);
  // 65536 x 65536 is 2^32, which cut to 32 bits would be 0 and pass for a valid empty matrix. The
  // refusal also clears the 2 x 3 result of the call before.
  EXPECT_EQ(out.rows(), 0);
  EXPECT_EQ(out.cols(), 0);
  Array1D one;
  // 2^31 is one more than INT32_MAX and would turn negative if it were truncated.
  EXPECT_EQ(host::RunExport([&](host::Call& call) { return call.Out(one.handle).Resize(int64_t{1} << 31); }), -42201);
  EXPECT_EQ(host::RunExport([&](host::Call& call) { return call.Out(one.handle).Resize(-1); }), -42201);
}

TEST(FrameOutput, NullOutputHandleIsRefusedWithoutCrash) {
  Float64ArrayHandle none = nullptr;
  // A null handle can be registered; the refusal comes from the resize, whose code the body must
  // pass on.
  EXPECT_EQ(host::RunExport([&](host::Call& call) { return call.Out(none).Resize(3); }), -42201);
  EXPECT_EQ(none, nullptr);
}

TEST(FrameOutput, ResizeFailureReturnsTheHostCode) {
  Array1D out{1};
  // Makes the first resize fail with host code 7, which is returned as -42200 - 7 = -42207.
  DxrtFailResizeAt(1, 7);
  EXPECT_EQ(host::RunExport([&](host::Call& call) { return call.Out(out.handle).Resize(4); }), -42207);
  DxrtFailResizeAt(0, 0);
  EXPECT_EQ(out.size(), 0) << "emptied after the failure";
  // A failure code of 0 injects nothing: the resize really happens and the output is written.
  DxrtFailResizeAt(1, 0);
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              host::Output& o = call.Out(out.handle);
              if (int32_t c = o.Resize(4)) return c;
              for (int i = 0; i < 4; ++i) o.data()[i] = i;
              return 0;
            }),
            0);
  DxrtFailResizeAt(0, 0);
  EXPECT_EQ(out.values(), (std::vector<double>{0, 1, 2, 3}));
}

TEST(FrameOutput, HostResizeCodesAtTheMappingsEndStayNegative) {
  const struct {
    // The result is -42200 - host, held at INT32_MIN. 2147441447 gives -2147483647 and 2147441448
    // gives exactly INT32_MIN; from 2147441449 on the difference no longer fits, and wrapping
    // would make it positive, which is no longer an error code.
    int32_t host, returned;
  } cases[] = {{2147441447, -2147483647}, {2147441448, INT32_MIN}, {2147441449, INT32_MIN}, {INT32_MAX, INT32_MIN}};
  for (const auto& c : cases) {
    Array1D out{1};
    DxrtFailResizeAt(1, c.host);
    EXPECT_EQ(host::RunExport([&](host::Call& call) { return call.Out(out.handle).Resize(4); }), c.returned) << c.host;
    DxrtFailResizeAt(0, 0);
  }
}

TEST(FrameOutput, ResizeAtLeastKeepsALargerBlock) {
  Array1D out{1, 2, 3, 4, 5};
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              host::Output& o = call.Out(out.handle);
              // Five elements already satisfy a request for two, so the size stays 5 and the
              // elements the body does not write keep their values.
              if (int32_t c = o.ResizeAtLeast(2)) return c;
              o.data()[0] = -1;
              return 0;
            }),
            0);
  EXPECT_EQ(out.values(), (std::vector<double>{-1, 2, 3, 4, 5}));
  // Restarts the resize count, so that the 1 expected below covers only the growth from 5 to 7.
  DxrtFailResizeAt(0, 0);
  EXPECT_EQ(host::RunExport([&](host::Call& call) { return call.Out(out.handle).ResizeAtLeast(7); }), 0);
  EXPECT_EQ(out.size(), 7);
  EXPECT_EQ(DxrtResizeCount(), 1);
}

TEST(FrameOutput, UpdateWritesBackOnlyOnSuccess) {
  Array1D state{1, 2, 3};
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              host::UpdateArray& s = call.Update(state.handle);
              // Changes the call's working copy only. As the body then fails, the array keeps 3
              // here, whereas a plain output would have been emptied.
              s.data()[2] = 30;
              return int32_t{kEmptyInput};
            }),
            -42201);
  EXPECT_EQ(state.values(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              host::UpdateArray& s = call.Update(state.handle);
              s.data()[2] = 30;
              return 0;
            }),
            0);
  EXPECT_EQ(state.values(), (std::vector<double>{1, 2, 30}));
}

// One handle passed for two outputs: resizing one would leave the other's writes outside the block.
// The call is refused after the export's own rules, nothing is resized to a count or written, and
// distinct handles (and null ones) are not affected.
TEST(FrameOutput, OneHandleForTwoOutputsIsRefused) {
  Array1D shared{1, 2, 3}, other{4, 5};
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              host::Output& a = call.Out(shared.handle);
              host::Output& b = call.Out(shared.handle);
              // The export's own rule is reported ahead of the shared handle, hence -42218 and not
              // -42201.
              if (const int32_t code = call.Check({{true, kEmptyFilter}})) return code;
              EXPECT_EQ(a.Resize(10), int32_t{kEmptyInput});
              return b.Resize(2);
            }),
            -42218);
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              host::Output& a = call.Out(shared.handle);
              host::Output& b = call.Out(shared.handle);
              EXPECT_EQ(a.Resize(10), int32_t{kEmptyInput});
              // The temporary vector lives until the end of the full expression, so its pointer
              // stays valid throughout Assign.
              EXPECT_EQ(b.Assign(std::vector<double>(2, 7.0).data(), 2), int32_t{kEmptyInput});
              return call.Check({});
            }),
            -42201);
  EXPECT_TRUE(shared.values().empty());
  Array1D state{1, 2, 3};
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              host::UpdateArray& s = call.Update(state.handle);
              // An update array and an output on one handle clash just as two outputs do.
              host::Output& o = call.Out(state.handle);
              s.data()[0] = 9;
              if (const int32_t code = call.Check({})) return code;
              return o.ResizeAtLeast(1);
            }),
            -42201);
  // Neither the 9 nor the old values remain: the handle is also a default output, and that gets
  // emptied on failure.
  EXPECT_EQ(state.size(), 0);
  Float64ArrayHandle none = nullptr;
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              // Two null handles are equal but name no block, so they do not count as a shared
              // output.
              call.Out(none);
              call.Out(none);
              host::Output& o = call.Out(other.handle);
              if (const int32_t code = call.Check({})) return code;
              if (const int32_t code = o.Resize(1)) return code;
              o.data()[0] = 6;
              return 0;
            }),
            0);
  EXPECT_EQ(other.values(), (std::vector<double>{6}));
}

// More outputs than the frame holds: the extra ones share one spare slot, of whatever kind each is, which
// refuses every resize; the call is refused and the outputs it holds are emptied.
TEST(FrameOutput, OutputsBeyondTheFramesRoomRefuseTheCall) {
  std::vector<Array1D> eight;
  for (int i = 0; i < 8; ++i) eight.emplace_back(std::vector<double>{1, 2});
  Array1D ninth{3, 4};
  Array2D tenth(1, 2, {5, 6});
  Text eleventh(std::string("ab"));
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              // These eight fill the frame, so the three outputs registered next all land in the
              // spare slot.
              for (Array1D& a : eight) call.Out(a.handle);
              host::Output& spare = call.Out(ninth.handle);
              host::Output2D& spare2D = call.Out(tenth.handle);
              host::TextOutput& spareText = call.Out(eleventh.handle);
              EXPECT_EQ(spare.Resize(1), int32_t{kEmptyInput});
              EXPECT_EQ(spare2D.Resize(1, 1), int32_t{kEmptyInput});
              EXPECT_EQ(spareText.Resize(1), int32_t{kEmptyInput});
              return call.Check({});
            }),
            -42201);
  for (const Array1D& a : eight) EXPECT_EQ(a.size(), 0);
  // The frame does not hold the extra outputs, so it does not empty them either: they keep their
  // old contents.
  EXPECT_EQ(ninth.values(), (std::vector<double>{3, 4}));
  EXPECT_EQ(tenth.values(), (std::vector<double>{5, 6}));
  EXPECT_EQ(eleventh.str(), "ab");
}

// Outputs written in place: what the export writes through the sink or the 2-D data is the result, a
// failure still empties the output, and outputs kept on failure cannot be written in place.
TEST(FrameOutput, InPlaceOutputs) {
  Array1D one{9, 9};
  Array2D two(1, 1, {9});
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              host::Output& o = call.Out(one.handle);
              host::Output2D& t = call.Out(two.handle);
              if (const int32_t code = o.ResizeInPlace(3)) return code;
              if (const int32_t code = t.ResizeInPlace(2, 2)) return code;
              // Taken after ResizeInPlace, so that it covers the new block: its count is 3, not
              // the former 2.
              const UnalignedSink sink = o.sink();
              EXPECT_EQ(sink.count, 3);
              for (int i = 0; i < 3; ++i) sink.Store(i, 0.5 * i);
              for (int i = 0; i < 4; ++i) t.data()[i] = -i;
              return 0;
            }),
            0);
  EXPECT_EQ(one.values(), (std::vector<double>{0, 0.5, 1}));
  // The body stores the integer -0, which is plain 0.0; it matches -0.0 here because == ignores
  // the sign of zero.
  EXPECT_EQ(two.values(), (std::vector<double>{-0.0, -1, -2, -3}));
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              host::Output& o = call.Out(one.handle);
              if (const int32_t code = o.ResizeInPlace(2)) return code;
              // This store hits the host's block directly, so the old value is gone and emptying
              // is the only consistent outcome after the failure.
              o.sink().Store(0, 4.0);
              return int32_t{kNoMemory};
            }),
            -20001);
  EXPECT_EQ(one.size(), 0);
  Array1D kept{1, 2};
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              // Keeping the old values on failure is impossible once they are overwritten in
              // place, so the combination is refused before the size changes.
              return call.Out(kept.handle, host::OnFailure::kKeep).ResizeInPlace(1);
            }),
            -42201);
  EXPECT_EQ(kept.values(), (std::vector<double>{1, 2}));
}

// Each kind of output offers only its own operations, so that a wrong use does not compile: a 1-D
// output has no 2-D resize, a 2-D one no sink, a text no numbers, a stream state no resize.
template <class T>
concept Resizes2D = requires(T& o) { o.ResizeInPlace(int64_t{2}, int64_t{2}); };
template <class T>
concept HasSink = requires(T& o) { o.sink(); };
template <class T>
concept HasNumbers = requires(T& o) { o.data(); };
// False for a 2-D output as well, since its Resize needs two counts.
template <class T>
concept Resizes1D = requires(T& o) { o.Resize(int64_t{1}); };
template <class T>
concept AssignsText = requires(T& o, const uint8_t* b) { o.Assign(b, int64_t{1}); };
// Checked while compiling: an operation added to the wrong kind of output stops the build before a
// test runs.
static_assert(!Resizes2D<host::Output> && Resizes2D<host::Output2D>);
static_assert(HasSink<host::Output> && !HasSink<host::Output2D> && !HasSink<host::TextOutput>);
static_assert(!HasNumbers<host::TextOutput> && HasNumbers<host::UpdateArray>);
static_assert(!Resizes1D<host::UpdateArray> && !Resizes1D<host::Output2D> && Resizes1D<host::Output>);
// The numeric Assign takes doubles, and a byte pointer does not convert to a double pointer.
static_assert(AssignsText<host::TextOutput> && !AssignsText<host::Output>);

TEST(FrameOutput, AssignWritesAtOnceAndText) {
  Array1D out;
  const double v[] = {4, 5};
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              // Assign resizes and writes in one step without waiting for the body's result, so
              // with kKeep the values outlast the failure returned next.
              if (int32_t c = call.Out(out.handle, host::OnFailure::kKeep).Assign(v, 2)) return c;
              // The braces make this an int32_t like c above; a lambda whose returns differ in
              // type does not compile.
              return int32_t{kFileFormat};
            }),
            -42229);
  EXPECT_EQ(out.values(), (std::vector<double>{4, 5}));

  Text t;
  EXPECT_EQ(host::RunExport([&](host::Call& call) {
              host::TextOutput& o = call.Out(t.handle);
              if (int32_t c = o.Resize(3)) return c;
              // Copies the three characters without the literal's terminating zero, matching the
              // size of 3 requested.
              std::memcpy(o.bytes(), "a,b", 3);
              return 0;
            }),
            0);
  EXPECT_EQ(t.str(), "a,b");
}

TEST(FrameExport, ExceptionsBecomeAllocationFailures) {
  // The return type is spelled out because a lambda that only throws would be deduced as returning
  // void.
  EXPECT_EQ(host::RunExport([](host::Call&) -> int32_t { throw std::bad_alloc(); }), -20001);
}

}  // namespace
}  // namespace wvk
