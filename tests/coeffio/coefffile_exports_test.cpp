// The coefficient file reader, through its export: the file format, the decimal separator in the C and a
// decimal-comma locale, the failure codes and what each failure leaves in the outputs.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "coeffio/coefffile.h"
#include "core/scratch.h"
#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace {

namespace fs = std::filesystem;
using Groups = std::vector<std::vector<double>>;

// Writes small coefficient files into a temporary folder, reads them through WvkReadCoeffWFBDH and
// compares the return code and the four output arrays with what is expected. The fixture supplies
// the folder and the Write and Read helpers, and its TearDown switches off the failure hooks and
// restores the C locale. HostPairs supplies outputs with known starting contents, so that a test
// can tell a written array from one left alone. One table of format cases serves both the C locale
// and the decimal-comma locale.
constexpr int32_t kOpenFailed = -42228;
constexpr int32_t kMalformed = -42229;
constexpr int32_t kNoMemory = -20001;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Four output handles that start with sentinel contents, so that an untouched output can be told apart.
class HostPairs {
 public:
  // The export may replace blocks, never the handles themselves, so the pairs keep the owners' handles.
  HostPairs() {
    // Assigned in the body because handles_ is declared after the two pairs: a member initializer
    // for analysis would run before the arrays exist.
    analysis = {handles_[0].get(), handles_[1].get()};
    synthesis = {handles_[2].get(), handles_[3].get()};
  }
  // A copied pair would still point at the handles owned by the source object.
  HostPairs(const HostPairs&) = delete;
  HostPairs& operator=(const HostPairs&) = delete;

  std::vector<double> Values(int i) const { return handles_[i].values(); }
  // The order is that of the groups in the file: analysis first and second, then synthesis first
  // and second.
  Groups All() const { return {Values(0), Values(1), Values(2), Values(3)}; }
  // Compares length and values, so an output that was merely emptied counts as touched too.
  bool Untouched(int i) const { return Values(i) == std::vector<double>{99.0, -98.0}; }

  FilterPair analysis{};
  FilterPair synthesis{};

 private:
  dxrt::Array1D handles_[4]{{99.0, -98.0}, {99.0, -98.0}, {99.0, -98.0}, {99.0, -98.0}};
};

class CoeffFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Every test runs in a process of its own, possibly in parallel: each process takes its own folder.
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("wvk_coeffio_" + std::to_string(random()) + "_" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  static void TearDownTestSuite() {
    // The error_code overload keeps a failed clean-up from throwing.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // A failed ASSERT leaves the test body before its own reset lines, so the process-wide locale
  // and the failure hooks are reset here as well. This runs after each test, passed or failed.
  void TearDown() override {
    DxrtFailResizeAt(0, 0);
    wvk::testing::FailAllocationAt(0);
    std::setlocale(LC_NUMERIC, "C");
  }

  // Binary mode keeps "\r\n" and lone control bytes exactly as given. The temporary stream is
  // destroyed at the end of its statement, so the file is complete before the path is returned.
  // Writing the same name again replaces the file.
  static std::string Write(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  static int32_t Read(const std::string& path, HostPairs& pairs) {
    return WvkReadCoeffWFBDH(path.c_str(), &pairs.analysis, &pairs.synthesis);
  }

  // Static because SetUpTestSuite fills it before a fixture object exists.
  static fs::path dir_;
};

fs::path CoeffFileTest::dir_;

// Groups 2 to 4 of most cases, after the group under test.
const std::string kTail = "\n\n2\n\n3\n\n4\n";

struct FileCase {
  const char* name;
  std::string content;
  Groups groups;  // the four arrays on success
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// Rules the cases pin down: a digit or a sign starts a number but a point does not, so "1 .5"
// gives 1 and 5 while "-.5" gives -0.5. A number takes one decimal separator, point or comma; a
// second one ends its value and the rest of the run is dropped, so "1.234,5" gives 1.234. An empty
// line ends a group, but in groups 2 to 4 a blank before the line end cancels that: "2 \n\n3"
// reads as one group {2, 3}, whereas group 1 still ends.
std::vector<FileCase> FormatCases() {
  // Lengths matter in several entries. In the boundary cases 4095 bytes precede the CR, which
  // makes it byte 4096. With 996 zeros, "7e1" ends at character 999 and gives 70; with 997 zeros
  // the "1" is character 1000 and is dropped, leaving 7. The NUL case passes its length, 13,
  // because a plain C string would stop at the NUL, and splits the literal so that "\0" and "2" do
  // not merge into one octal escape.
  return {
      {"example",
       "Filter coefficients\n0.5 0.5\n\n-0.5\t0,5\n\nsynthesis\n0.5 0.5\n\n0.5 -0.5\n",
       {{0.5, 0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}}},
      {"example_crlf",
       "Filter coefficients\r\n0.5 0.5\r\n\r\n-0.5\t0,5\r\n\r\nsynthesis\r\n0.5 0.5\r\n\r\n0.5 -0.5\r\n",
       {{0.5, 0.5}, {-0.5, 0.5}, {0.5, 0.5}, {0.5, -0.5}}},
      {"comma_and_point", "0,5 0.5" + kTail, {{0.5, 0.5}, {2}, {3}, {4}}},
      {"second_separator_ends", "1.234,5 1,234.5" + kTail, {{1.234, 1.234}, {2}, {3}, {4}}},
      {"exponent", "1e-3 1E+2 -2.5e1 1e" + kTail, {{0.001, 100, -25, 1}, {2}, {3}, {4}}},
      {"point_before_digit", "1 .5" + kTail, {{1, 5}, {2}, {3}, {4}}},
      {"line_starting_with_point_is_text", ".5 7\n1" + kTail, {{1}, {2}, {3}, {4}}},
      {"continuation_starting_with_point", "1\n.5" + kTail, {{1, 5}, {2}, {3}, {4}}},
      {"sign_then_point", "-.5 +.25" + kTail, {{-0.5, 0.25}, {2}, {3}, {4}}},
      {"semicolon_separates", "0.1;0.2" + kTail, {{0.1, 0.2}, {2}, {3}, {4}}},
      {"comma_inside_number", "0.1,0.2" + kTail, {{0.1}, {2}, {3}, {4}}},
      {"minus_inside_number", "3-4" + kTail, {{3}, {2}, {3}, {4}}},
      {"lone_signs", "+ - 5" + kTail, {{0, 0, 5}, {2}, {3}, {4}}},
      {"letters_separate", "1abc2x3;e4" + kTail, {{1, 2, 3, 4}, {2}, {3}, {4}}},
      {"overflow_is_infinite", "1e999 -1e999" + kTail, {{kInf, -kInf}, {2}, {3}, {4}}},
      {"group_continues", "0.1 0.2\n0.3 0.4\n\n2\n\n3\n\n4\n", {{0.1, 0.2, 0.3, 0.4}, {2}, {3}, {4}}},
      {"continuation_after_text", "1\ntext 5\n\n2\n\n3\n\n4\n", {{1, 5}, {2}, {3}, {4}}},
      {"text_and_empty_lines_skipped", "a\n\nb c\n\n\n1\n\nx\ny\n2\n\n\n\n3\n\nz\n4\n\n", {{1}, {2}, {3}, {4}}},
      {"indented_line_skipped_in_search", "text\n  9\n1\n\n2\n\n3\n\n4\n", {{1}, {2}, {3}, {4}}},
      {"leading_blanks_first_line", " \t 1\n\n2\n\n3\n\n4\n", {{1}, {2}, {3}, {4}}},
      {"leading_blanks_after_empty_line", "1\n\n  2\n\n\t3\n\n 4\n", {{1}, {2}, {3}, {4}}},
      {"blank_only_line_ends_group", "1\n \t \n2\n  \n3\n\t\n4\n \n", {{1}, {2}, {3}, {4}}},
      {"group1_trailing_blank_still_ends", "1 2 \t\n\n3\n\n4\n\n5\n", {{1, 2}, {3}, {4}, {5}}},
      {"group2_trailing_blank_joins", "1\n\n2 \n\n3\n\n4\n\n5\n", {{1}, {2, 3}, {4}, {5}}},
      {"group3_trailing_tab_joins", "1\n\n2\n\n3\t\n\n4\n\n5\n", {{1}, {2}, {3, 4}, {5}}},
      {"group4_trailing_blank_joins", "1\n\n2\n\n3\n\n4 \n\n5\n", {{1}, {2}, {3}, {4, 5}}},
      {"fifth_group_ignored", "1\n\n2\n\n3\n\n4\n\n5\n\ngarbage", {{1}, {2}, {3}, {4}}},
      {"lone_cr_is_a_separator", "1\r2\n\n2\n\n3\n\n4\n", {{1, 2}, {2}, {3}, {4}}},
      {"nul_bytes_separate",
       std::string("1\0"
                   "2\n\n2\n\n3\n\n4\n",
                   13),
       {{1, 2}, {2}, {3}, {4}}},
      {"crlf_at_block_boundary", Repeat('x', 4095) + "\r\n1\r\n\r\n2\r\n\r\n3\r\n\r\n4\r\n", {{1}, {2}, {3}, {4}}},
      {"lone_cr_at_block_boundary",
       std::string(1, '1').append(4094, ' ') + "\r7\n\n2\n\n3\n\n4\n",
       {{1, 7}, {2}, {3}, {4}}},
      // A run of number characters of 999 characters is converted whole; of a longer run, the first 999
      // characters are converted and the rest is passed over as part of the same number.
      {"number_of_999_characters", Repeat('0', 996) + "7e1 8" + kTail, {{70, 8}, {2}, {3}, {4}}},
      {"number_of_1000_characters", Repeat('0', 997) + "7e1 8" + kTail, {{7, 8}, {2}, {3}, {4}}},
      {"number_of_1500_characters",
       "0.5" + Repeat('0', 996) + "1e400" + Repeat('9', 496) + " 8" + kTail,
       {{0.5, 8}, {2}, {3}, {4}}},
  };
}

TEST_F(CoeffFileTest, ReadsEveryFormatCase) {
  for (FileCase c : FormatCases()) {
    SCOPED_TRACE(c.name);
    // New outputs for each case, so values from the previous file cannot satisfy the comparison.
    HostPairs pairs;
    ASSERT_EQ(Read(Write(c.name, c.content), pairs), 0);
    EXPECT_EQ(pairs.All(), c.groups);
  }
}

// The same cases give the same numbers when the locale's decimal separator is the comma.
TEST_F(CoeffFileTest, ReadsEveryFormatCaseUnderDecimalCommaLocale) {
  // The POSIX names, then the Windows name of the same locale.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr && std::setlocale(LC_NUMERIC, "de_DE.utf8") == nullptr &&
      std::setlocale(LC_NUMERIC, "German_Germany.1252") == nullptr)
    GTEST_SKIP() << "locale de_DE.UTF-8 is not available";
  // Confirms that the library itself sees the comma; otherwise the loop could pass without
  // exercising the conversion for such a locale.
  ASSERT_TRUE(wvk::LocaleUsesDecimalComma());
  for (FileCase c : FormatCases()) {
    SCOPED_TRACE(c.name);
    HostPairs pairs;
    ASSERT_EQ(Read(Write(c.name, c.content), pairs), 0);
    EXPECT_EQ(pairs.All(), c.groups);
  }
  std::setlocale(LC_NUMERIC, "C");
  // The answer must follow a locale change within the same process, not stay at the first one
  // seen.
  EXPECT_FALSE(wvk::LocaleUsesDecimalComma());
}

TEST_F(CoeffFileTest, GroupsGrowPastEveryHundred) {
  // Sizes just below, at and just above multiples of 100, where the value arrays have to grow.
  for (int n : {1, 99, 100, 101, 199, 200, 250}) {
    SCOPED_TRACE(n);
    std::string line;
    std::vector<double> expected;
    for (int i = 0; i < n; ++i) {
      // Breaks the line before every seventh value, as in "6.5\n7.5", so a group also continues
      // over line ends while it grows.
      if (i > 0) line += i % 7 == 0 ? "\n" : " ";
      line += std::to_string(i) + ".5";
      expected.push_back(i + 0.5);
    }
    // Groups 2 and 4 also grow (they have no trailing blanks before their empty lines).
    const std::string content = line + "\n\n" + line + "\n\n3\n\n" + line + "\n";
    HostPairs pairs;
    ASSERT_EQ(Read(Write("grow", content), pairs), 0);
    EXPECT_EQ(pairs.All(), (Groups{expected, expected, {3}, expected}));
  }
}

// Four groups of numbers are not enough: group 4 also needs its line end, so a file ending in "4"
// is malformed while one ending in "4\n" is accepted elsewhere in these tests. After "4 \n" or
// "4;x\n" the reader is still looking for more of the group when the file ends, which is malformed
// too.
TEST_F(CoeffFileTest, EarlyEndsAreMalformedAndTouchNothing) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty_file", ""},
      {"only_blanks", "  \t "},
      {"only_text", "a\nb\n"},
      {"text_without_line_end", "abc"},
      {"three_groups", "1\n\n2\n\n3\n\n"},
      {"three_groups_then_text", "1\n\n2\n\n3\n\ntext\n"},
      {"group3_ends_at_eof", "1\n\n2\n\n3\n"},
      {"group1_ends_at_eof", "1 2\n"},
      {"last_number_then_eof", "1\n\n2\n\n3\n\n4"},
      {"last_number_then_blank_eof", "1\n\n2\n\n3\n\n4 "},
      {"group1_blanks_then_eof", "1   "},
      {"group4_trailing_blank_scan_hits_eof", "1\n\n2\n\n3\n\n4 \n"},
      {"scan_hits_eof", "1\n\n2\n\n3\n\n4;x\n"},
      {"text_line_right_after_group4", "1\n\n2\n\n3\n\n4\nend\n"},
      {"number_in_group2_then_eof", "1\n\n2"},
      {"lone_cr_does_not_end_a_line", "1\r\r2\r\r3\r\r4\r"},
      {"every_byte_value",
       [] {
         std::string s;
         // Covers all 256 byte values once, NUL and both line-end characters included.
         for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
         return s;
       }()},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    HostPairs pairs;
    EXPECT_EQ(Read(Write(name, content), pairs), kMalformed);
    // Groups read before the early end must not reach the outputs: with "1\n\n2\n\n3\n\n" three
    // groups are complete, yet all four arrays keep their sentinels.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(pairs.Untouched(i));
  }
}

TEST_F(CoeffFileTest, FilesThatCannotBeOpenedTouchNothing) {
  HostPairs pairs;
  EXPECT_EQ(Read((dir_ / "no_such_file.txt").string(), pairs), kOpenFailed);
  EXPECT_EQ(Read("", pairs), kOpenFailed);
  EXPECT_EQ(Read(dir_.string(), pairs), kOpenFailed);  // a directory
  // Called directly because Read takes a std::string, which cannot carry a null path.
  EXPECT_EQ(WvkReadCoeffWFBDH(nullptr, &pairs.analysis, &pairs.synthesis), kOpenFailed);
  // The four calls share one set of outputs, so a write by any of them would show here.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(pairs.Untouched(i));
}

// A missing pair, or a missing handle in a pair, is skipped; the other outputs are still written.
TEST_F(CoeffFileTest, NullPairsAndHandlesAreSkipped) {
  const std::string path = Write("pairs", "1\n\n2\n\n3\n\n4\n");
  HostPairs pairs;
  // Leaving out the analysis pair does not shift the groups: synthesis still receives groups 3 and
  // 4.
  EXPECT_EQ(WvkReadCoeffWFBDH(path.c_str(), nullptr, &pairs.synthesis), 0);
  EXPECT_TRUE(pairs.Untouched(0));
  EXPECT_TRUE(pairs.Untouched(1));
  EXPECT_EQ(pairs.Values(2), std::vector<double>{3});
  EXPECT_EQ(pairs.Values(3), std::vector<double>{4});

  HostPairs other;
  EXPECT_EQ(WvkReadCoeffWFBDH(path.c_str(), &other.analysis, nullptr), 0);
  EXPECT_EQ(other.Values(0), std::vector<double>{1});
  EXPECT_TRUE(other.Untouched(2));

  FilterPair holes{nullptr, other.analysis.second};
  EXPECT_EQ(WvkReadCoeffWFBDH(path.c_str(), &holes, nullptr), 0);
  EXPECT_EQ(other.Values(1), std::vector<double>{2});

  // With no outputs at all the file is still opened and parsed, so success, a failed open and a
  // malformed file remain distinct results.
  EXPECT_EQ(WvkReadCoeffWFBDH(path.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(WvkReadCoeffWFBDH((dir_ / "missing").string().c_str(), nullptr, nullptr), kOpenFailed);
  EXPECT_EQ(WvkReadCoeffWFBDH(Write("short", "1\n").c_str(), nullptr, nullptr), kMalformed);
}

// The outputs are written in order; a failed resize keeps the ones already written and touches no later one.
TEST_F(CoeffFileTest, ResizeFailureKeepsEarlierOutputs) {
  const std::string path = Write("resize", "1 1.5\n\n2\n\n3\n\n4 4.5 4.25\n");
  const Groups full = {{1, 1.5}, {2}, {3}, {4, 4.5, 4.25}};
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    HostPairs pairs;
    // Makes the n-th resize fail with host code 7, which the export returns as -42207. For n = 3,
    // outputs 0 and 1 hold their new values and outputs 2 and 3 keep the sentinels.
    DxrtFailResizeAt(n, 7);
    EXPECT_EQ(Read(path, pairs), -42207);
    DxrtFailResizeAt(0, 0);
    for (int i = 0; i < 4; ++i) {
      if (i < n - 1)
        EXPECT_EQ(pairs.Values(i), full[static_cast<std::size_t>(i)]);
      else
        EXPECT_TRUE(pairs.Untouched(i));
    }
  }
}

// Every scratch allocation the read makes (the four value arrays and their growth) fails in turn.
TEST_F(CoeffFileTest, EveryAllocationFailureTouchesNothing) {
  // 230 values, 0 to 229, pass both 100 and 200, so each long group needs two growths.
  std::string many;
  for (int i = 0; i < 230; ++i) many.append(i > 0 ? " " : "").append(std::to_string(i));
  const std::string path = Write("alloc", many + "\n\n" + many + "\n\n3\n\n4\n");
  int64_t n = 1;
  // Fails the first allocation, then the second and so on, until n lies beyond the last one and
  // the read succeeds.
  for (;; ++n) {
    HostPairs pairs;
    // Armed only after the host arrays are built, and disarmed before they are inspected, so that
    // the count covers the read alone.
    wvk::testing::FailAllocationAt(n);
    const int32_t code = Read(path, pairs);
    wvk::testing::FailAllocationAt(0);
    if (code == 0) {
      EXPECT_EQ(pairs.Values(0).size(), 230u);
      EXPECT_EQ(pairs.Values(3), std::vector<double>{4});
      break;
    }
    SCOPED_TRACE(n);
    ASSERT_EQ(code, kNoMemory);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(pairs.Untouched(i));
    // Keeps the loop finite if reads never succeed.
    ASSERT_LT(n, 100);
  }
  // Two arrays, each grown twice (at 100 and 200 values), and two single arrays.
  EXPECT_EQ(n, 9);
}

TEST_F(CoeffFileTest, ConcurrentReadsAgree) {
  std::string many;
  // Decimal commas: the last value is written "149,25" and must read as 149.25, which a double
  // holds exactly.
  for (int i = 0; i < 150; ++i) many.append(i > 0 ? " " : "").append(std::to_string(i)).append(",25");
  const std::string path = Write("threads", "x\n" + many + "\n\n" + many + "\n\n3\n\n4\n");
  std::vector<std::thread> threads;
  // One int for each thread: separate elements can be written concurrently without a lock, which
  // std::vector<bool> would not allow.
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 20; ++k) {
        HostPairs pairs;
        // An early return leaves this thread's flag at 0, and the comparison after the joins
        // reports it.
        if (Read(path, pairs) != 0) return;
        const auto v = pairs.Values(1);
        if (v.size() != 150 || v[149] != 149.25) return;
      }
      ok[static_cast<std::size_t>(t)] = 1;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(8, 1));
}

}  // namespace
