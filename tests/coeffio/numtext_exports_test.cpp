// Numeric text normalisation through its export.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "coeffio/numtext.h"
#include "core/scratch.h"
#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace {

bool IsNumberChar(unsigned char c) {
  return (c >= '0' && c <= '9') || c == 'E' || c == 'e' || c == '.' || c == ',' || c == '+' || c == '-';
}

// The normalised form described by its result rather than by the byte-by-byte rules: the runs of number
// characters in order, each gap between two runs written as a line feed when it holds one and as a space
// otherwise, no leading gap, and a trailing gap kept only as a line feed.
std::string Reference(const std::string& in, int32_t mode) {
  std::string out;
  std::size_t i = 0;
  bool any = false;
  while (i < in.size()) {
    std::size_t j = i;
    bool lineEnd = false;
    while (j < in.size() && !IsNumberChar(static_cast<unsigned char>(in[j]))) lineEnd |= in[j++] == '\n';
    if (any && j > i) out += lineEnd ? '\n' : ' ';
    if (j == in.size()) break;
    while (j < in.size() && IsNumberChar(static_cast<unsigned char>(in[j]))) out += in[j++];
    any = true;
    i = j;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  for (char& c : out) {
    if (mode == 1 && c == '.') c = ',';
    if (mode != 1 && c == ',') c = '.';
  }
  return out;
}

class NumTextTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DxrtFailResizeAt(0, 0);
    wvk::testing::FailAllocationAt(0);
  }

  static std::string Text(TextHandle h) {
    return std::string(reinterpret_cast<const char*>((*h)->str), static_cast<std::size_t>((*h)->cnt));
  }

  // Runs the export on a fresh input and an output that holds "old".
  static std::string Convert(const std::string& in, int32_t mode, int32_t* code = nullptr) {
    const dxrt::Text input(in), output(std::string("old"));
    const int32_t result = StringConvertH(input.handle, mode, output.handle);
    if (code != nullptr)
      *code = result;
    else
      EXPECT_EQ(result, 0);
    return Text(output.handle);
  }
};

TEST_F(NumTextTest, ExampleInEveryMode) {
  const std::string in = "x = 1.5; y = -2,25\r\n\r\nz: 3e4\n";
  EXPECT_EQ(Convert(in, 0), "1.5 -2.25\n3e4\n");
  EXPECT_EQ(Convert(in, 1), "1,5 -2,25\n3e4\n");
  EXPECT_EQ(Convert(in, 2), "1.5 -2.25\n3e4\n");
  EXPECT_EQ(Convert(in, -1), "1.5 -2.25\n3e4\n");
}

TEST_F(NumTextTest, SeparatorsAndLineEnds) {
  struct Case {
    std::string in;
    std::string out;  // mode 0
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"no digits here!", "e e"},  // both e of "here" are number characters
      {"abc xyz\n\n", ""},
      {"Hello 1", "e 1"},
      {"\n\n \t;1", "1"},
      {"1\n\n\n\n2", "1\n2"},
      {"1 \t ;\n 2", "1\n2"},
      {"1 2;", "1 2"},
      {"1 2\t\r", "1 2"},
      {"1\n", "1\n"},
      {"1 \n", "1\n"},
      {"1\n \n", "1\n"},
      {"1\n\n", "1\n"},
      {"1\r\n2\r\n", "1\n2\n"},
      {"1\r2", "1 2"},
      {"a1b2c3", "1 2 3"},
      {"1,5;2.5", "1.5 2.5"},
      {"+-.,Ee", "+-..Ee"},
      {std::string("1\0\0"
                   "2\0",
                   5),
       "1 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Convert(c.in, 0), c.out);
    EXPECT_EQ(Reference(c.in, 0), c.out);
  }
}

// Each byte value alone and between two digits, in both separator modes.
TEST_F(NumTextTest, EveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    for (int32_t mode : {0, 1}) {
      std::string mapped(1, c);
      if (mode == 1 && c == '.') mapped = ",";
      if (mode == 0 && c == ',') mapped = ".";
      const bool number = IsNumberChar(static_cast<unsigned char>(b));
      EXPECT_EQ(Convert(std::string(1, c), mode), number ? mapped : "");
      EXPECT_EQ(Convert(std::string("1") + c + "2", mode), std::string("1")
                                                               .append(number      ? mapped
                                                                       : c == '\n' ? "\n"
                                                                                   : " ")
                                                               .append("2"));
    }
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Convert(all, 0), "+.-. 0123456789 E e");
}

TEST_F(NumTextTest, RandomTextsMatchTheReference) {
  std::mt19937 rng(12345);
  const std::string alphabet = "0123456789eE.,+- \t\r\n\nax;";
  for (int trial = 0; trial < 2000; ++trial) {
    std::string in(rng() % 40, '\0');
    for (char& c : in) c = rng() % 8 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    const int32_t mode = static_cast<int32_t>(rng() % 3);
    SCOPED_TRACE(::testing::PrintToString(in));
    ASSERT_EQ(Convert(in, mode), Reference(in, mode));
  }
}

TEST_F(NumTextTest, NullAndSharedHandles) {
  const dxrt::Text output(std::string("old"));
  EXPECT_EQ(StringConvertH(nullptr, 0, output.handle), 0);
  EXPECT_EQ((*output.handle)->cnt, 0);

  // The same handle as input and output: the block moves on the resize, the result is still right.
  const std::string in = " a 1,5 b\n\n2 ";
  const dxrt::Text both(in);
  EXPECT_EQ(StringConvertH(both.handle, 0, both.handle), 0);
  EXPECT_EQ(Text(both.handle), "1.5\n2");
}

// A failure leaves the output as it was.
TEST_F(NumTextTest, FailuresLeaveTheOutput) {
  int32_t code = 0;
  DxrtFailResizeAt(1, 7);
  EXPECT_EQ(Convert("1 2", 0, &code), "old");
  EXPECT_EQ(code, -42207);
  DxrtFailResizeAt(0, 0);

  // The work buffer is the only scratch allocation.
  wvk::testing::FailAllocationAt(1);
  EXPECT_EQ(Convert("1 2", 0, &code), "old");
  EXPECT_EQ(code, -20001);
  wvk::testing::FailAllocationAt(2);
  EXPECT_EQ(Convert("1 2", 0, &code), "1 2");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(wvk::testing::AllocationCount(), 1);
}

}  // namespace
