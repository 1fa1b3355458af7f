// The wvk tool on the inputs users bring: each case makes its files, runs one command and checks the exit
// status, the message and which files exist afterwards with what content; then Ctrl-C on a running job
// and the memory of a stream over long and short files.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/run_tool.h"
#include "tools/wvk/io.h"

namespace {

namespace fs = std::filesystem;

using Outcome = wvktest::ToolRun;

std::string Slurp(const fs::path& p) { return wvktest::ReadText(p.string()); }

// Gives a test a scratch folder of its own that the tool is run against, so commands and expected
// messages can use bare names such as c.txt. Write puts the inputs in, Tool runs a command line
// and captures its status and output, and Files and Slurp look at what it left behind.
class Cases : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep tests that run at the same time, in one
    // process or several, out of each other's folders.
    dir_ = fs::temp_directory_path() / ("wvk_cases_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed skips TearDown, and its process id can come round again. Its leftovers
    // would show up in Files and in the checks for absent outputs, so the folder is emptied before
    // it is made.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // disk before a command reads it. Binary mode keeps the bytes of PGM and other non-text inputs
  // as given.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  Outcome Tool(const std::string& args) const { return wvktest::RunTool(dir_.string(), args); }
  // The files of the folder other than the run's captured output.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().string();
      if (n != ".out" && n != ".err") names.push_back(n);
    }
    // A directory iterator gives entries in no specified order; sorting makes the list the same
    // from run to run.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// One number per line, written with the tool's own number formatting, which makes the text a
// one-column signal file.
std::string Lines(const std::vector<double>& v) {
  std::string s;
  for (double x : v) s += wvktool::FormatNumber(x) + "\n";
  return s;
}

// A repeatable test signal: a sine plus a five-step pattern, since (i * 7) % 5 runs 0, 2, 4, 1, 3
// and adds 0, 0.5, 1, 0.25, 0.75. Values stay within -1 to 2, a range the sound test relies on
// when it scales them to 16 bits.
std::vector<double> Wave(int n) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = std::sin(0.3 * i) + 0.25 * ((i * 7) % 5);
  return x;
}

// A P5 PGM of rows x cols, 8 or 16 bits.
std::string Pgm(int rows, int cols, int maxValue) {
  // The PGM header names the width before the height, so cols comes first although the parameters
  // are in row, column order.
  std::string s = "P5\n" + std::to_string(cols) + " " + std::to_string(rows) + "\n" + std::to_string(maxValue) + "\n";
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      // A fixed formula spreads the pixels over 0..maxValue without a random generator. At row 0,
      // column 1 it gives 104729 % 256 = 25 for 8 bits and 104729 % 65536 = 39193 for 16 bits.
      const int v = (r * 7919 + c * 104729 + r * c * 31) % (maxValue + 1);
      // PGM stores samples above 255 as two bytes, the high one first: 39193 becomes 0x99 then
      // 0x19. A 10-bit image with maxValue 1023 takes this path too.
      if (maxValue > 255) s += static_cast<char>(v >> 8);
      s += static_cast<char>(v & 0xFF);
    }
  return s;
}

// Both markers are recognised by comparing pointers, not text. An expectation must therefore name
// the constant itself; a literal with the same characters as kAny need not have the same address.
constexpr const char* kAbsent = nullptr;
constexpr const char* kAny = "\x01any";

// One row of the table: the files to make, the command, and what must hold afterwards. An empty
// message matches whatever was printed, because searching for an empty string succeeds at position
// 0.
struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // made before the command
  std::string args;
  int status;
  std::string message;                                     // a fragment of standard error, or of standard output
  // These are plain pointers, so text that is not a literal must outlive the row, as the string
  // behind old.c_str() does in the test below.
  std::vector<std::pair<std::string, const char*>> after;  // kAbsent, kAny, or the exact content
};

// Rows run in table order through one loop and share the folder, which is emptied of their files
// after each row. A new fault needs a new row and no new code.
TEST_F(Cases, EveryReportedFaultEndsAsTheUserExpects) {
  // The 64 samples set the numbers in several expected messages: the level limits for packet and
  // denoise, the "signal's 64 samples" of cwt, and 64 * 1000000000 = 64000000000 numbers for the
  // oversized interpolation. Changing the length means changing those rows.
  const std::string x = Lines(Wave(64));
  // Placed under the output's name before a command that fails; finding exactly this text
  // afterwards shows that the failure did not touch the file.
  const std::string old = "what was here before\n";
  // The NaN stands on the third line, which is why the expected message says ecg_nan.txt:3. With
  // the 28 values after the first four lines the signal has 32 samples, enough for the two-level
  // denoise that is let through with --allow-nonfinite.
  const std::string ecgNan = "0.5\n0.25\nnan\n1\n" + Lines(Wave(28));
  // A single tap of 1 leaves the samples unchanged, so most expected outputs can be read off the
  // input. Decimation without -f keeps every second sample: 1.5, 2.25, 3.5 gives 1.5 and 3.5.
  // Columns count from 0, so -c 1 on the semicolon rows picks 2.25, 4, 6.125 and leaves 2.25 and
  // 6.125. Polyphase with -d 0 copies the column whole.
  const Case cases[] = {
      // Decimal commas.
      {"one decimal comma per line, no header: two readings",
       {{"c.txt", "1,5\n2,25\n3,5\n"}},
       "decimate c.txt --taps 1 -o d.txt",
       1,
       "c.txt:1: '1,5' reads as 1.5 with a decimal comma or as 1",
       {{"d.txt", kAbsent}}},
      {"the same file with --decimal-comma",
       {{"c.txt", "1,5\n2,25\n3,5\n"}},
       "decimate c.txt --taps 1 -o d.txt --decimal-comma",
       0,
       "",
       {{"d.txt", "1.5\n3.5\n"}}},
      {"decimal commas in rows split by semicolons",
       {{"c.txt", "1,5;2,25\n3,5;4\n5;6,125\n"}},
       "decimate c.txt --taps 1 -c 1 -o d.txt",
       0,
       "",
       {{"d.txt", "2.25\n6.125\n"}}},
      {"a tab-separated file with decimal commas and a named column",
       {{"c.txt", "t\tv\n0\t1,5\n1\t-2,5\n"}},
       "polyphase c.txt --taps 1 -d 0 -c v -o d.txt",
       0,
       "",
       {{"d.txt", "1.5\n-2.5\n"}}},
      {"commas between fields with decimal points, a text column",
       {{"p.csv", "id,year,anom\na,1950,-0.654\nb,1951,0.25\n"}},
       "polyphase p.csv --taps 1 -d 0 -c anom -o d.txt",
       0,
       "",
       {{"d.txt", "-0.654\n0.25\n"}}},
      {"a file mixing both",
       {{"m.txt", "1,5;2\n1950,-0.654\n"}},
       "decimate m.txt --taps 1 -o d.txt",
       1,
       "decimal commas (line 1) and commas between fields (line 2)",
       {{"d.txt", kAbsent}}},
      {"normalise of a CSV with a header",
       {{"p.csv", "year,anomaly\n1950,-0.654\n"}},
       "normalise p.csv -o n.txt",
       0,
       "",
       {{"n.txt", "1950 -0.654\n"}}},
      {"normalise of decimal commas to commas",
       {{"c.txt", "Wert;Zeit\n1,5;2\n"}},
       "normalise c.txt --comma -o n.txt",
       0,
       "",
       {{"n.txt", "1,5 2\n"}}},
      {"normalise of a file that reads two ways",
       {{"c.txt", "1,5\n"}},
       "normalise c.txt -o n.txt",
       1,
       "c.txt:1: '1,5' reads as numbers with decimal commas or as '1 5' with decimal points",
       {{"n.txt", kAbsent}}},
      {"a named column that is not there",
       {{"p.csv", "a,b\n1,2\n"}},
       "decimate p.csv -c z --taps 1",
       1,
       "p.csv has no column named 'z'",
       {}},
      // Numbers that are not finite.
      {"a NaN in the signal",
       {{"ecg_nan.txt", ecgNan}},
       "denoise ecg_nan.txt -w sym4 -l 2 -o den.txt",
       1,
       "ecg_nan.txt:3: column 0 holds 'nan', which is not finite",
       {{"den.txt", kAbsent}}},
      {"a NaN passed on",
       {{"ecg_nan.txt", ecgNan}},
       "denoise ecg_nan.txt -w sym4 -l 2 -o den.txt --allow-nonfinite",
       0,
       "results are not finite in den.txt",
       {{"den.txt", kAny}}},
      {"packet of a NaN passed on reports a NaN error",
       {{"ecg_nan.txt", ecgNan}},
       "packet ecg_nan.txt -w db2 -l 2 --allow-nonfinite",
       0,
       "max |error| nan",
       {}},
      {"an infinity in a CSV column",
       {{"i.csv", "1,2\n-inf,3\n"}},
       "decimate i.csv --taps 1",
       1,
       "i.csv:2: column 0 holds '-inf'",
       {}},
      // Failures leave no output and an existing file as it was.
      {"a failing interpolate over an existing output",
       {{"x.txt", x}, {"out.txt", old}},
       "interpolate x.txt --taps 1,1 -f 1 -o out.txt",
       1,
       "code -42214",
       {{"out.txt", old.c_str()}}},
      {"a failing WAV output",
       {{"x.txt", x}},
       "decimate x.txt --taps 1,1 -f 1 -o out.wav --rate 8000",
       1,
       "code -42213",
       {{"out.wav", kAbsent}}},
      {"an unwritable folder",
       {{"x.txt", x}},
       "decimate x.txt --taps 1 -o nowhere/out.txt",
       1,
       "cannot write nowhere/out.txt: No such file or directory",
       {}},
      {"a device is written directly", {{"x.txt", x}}, "decimate x.txt --taps 1 -o /dev/null", 0, "", {}},
      // Formats by the extension.
      {"an image to .jpg",
       {{"img.pgm", Pgm(6, 8, 255)}},
       "dwt2 img.pgm -w haar -o b --picture mosaic.jpg",
       2,
       "cannot write an image as .jpg",
       {{"b.band1.csv", kAbsent}, {"mosaic.jpg", kAbsent}}},
      {"a signal to .jpg",
       {{"x.txt", x}},
       "decimate x.txt --taps 1 -o back.jpg",
       2,
       "cannot write a signal as .jpg",
       {{"back.jpg", kAbsent}}},
      {"a text signal to WAV without a rate",
       {{"x.txt", x}},
       "decimate x.txt --taps 1 -o out.wav",
       2,
       "needs a sample rate",
       {{"out.wav", kAbsent}}},
      {"a text signal to dwt2",
       {{"x.txt", x}},
       "dwt2 x.txt -w haar -o b",
       1,
       "not an image",
       {{"b.band1.csv", kAbsent}}},
      {"binary bytes read as text",
       {{"bin.txt", std::string("\x89PNG\r\n\x1a\n\x00\x01", 10)}},
       "decimate bin.txt --taps 1",
       1,
       "bin.txt is not a text file (byte \\x1A on line 2)",
       {}},
      // Limits.
      {"an interpolation beyond 1 GiB",
       {{"x.txt", x}},
       "interpolate x.txt --taps 1 -f 1000000000 -o big.txt",
       1,
       "would be about 1.28e+03 GB (64000000000 numbers); give --force",
       {{"big.txt", kAbsent}}},
      {"packet levels beyond the signal",
       {{"x.txt", x}},
       "packet x.txt -w db2 -l 8",
       1,
       "--level 8 is beyond what 64 samples support with 4 taps (at most 4); give --force",
       {}},
      {"packet levels beyond the tool's tables",
       {{"x.txt", x}},
       "packet x.txt -w db2 -l 1000",
       1,
       "--level must be 0 to 20",
       {}},
      {"denoise levels beyond the signal",
       {{"x.txt", x}},
       "denoise x.txt -w db2 -l 7",
       1,
       "--levels 7 is beyond what 64 samples support (at most 6",
       {}},
      // Errors in the user's terms.
      {"a scale far beyond the signal",
       {{"x.txt", x}},
       "cwt x.txt -s 1000000000",
       1,
       "scale 1e+09 is far beyond the signal's 64 samples",
       {}},
      {"denoise of one sample", {{"one.txt", "1\n"}}, "denoise one.txt -w haar", 1, "a signal of one sample", {}},
      {"the user extension mode", {{"x.txt", x}}, "denoise x.txt -w haar -m 4", 2, "extension mode 4 (user)", {}},
      {"the user extension mode by name",
       {{"x.txt", x}},
       "denoise x.txt -w haar -m user",
       2,
       "extension mode 4 (user)",
       {}},
      {"a misspelt option",
       {{"x.txt", x}},
       "denoise x.txt --levle 3",
       2,
       "unknown option '--levle' (did you mean --levels?)",
       {}},
      {"an option spelt as a word", {{"x.txt", x}}, "packet x.txt -w db2 -e norm --power 0.5", 1, "code -42224", {}},
      {"no subcommand", {}, "", 2, "name a subcommand", {}},
      {"an unknown subcommand", {}, "denoyse", 2, "unknown subcommand 'denoyse' - did you mean denoise?", {}},
      {"help", {}, "help", 0, "denoise", {}},
      {"help of a subcommand", {}, "help decimate", 0, "ceil((N + L - phase) / factor)", {}},
      {"help of interpolate explains its length", {}, "help interpolate", 0, "2048 - 8 + 1 = 2041", {}},
      {"a bad option value", {{"x.txt", x}}, "denoise x.txt -w haar -r nope", 2, "--rule", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, text] : c.files) Write(name, text);
    const Outcome r = Tool(c.args);
    EXPECT_EQ(r.code, c.status) << c.args << "\n" << r.err;
    // Standard error and standard output are searched as one text, since help goes to the second
    // and fault messages to the first, and a row does not say which it means.
    EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << c.args << "\n" << r.err;
    // A failing command must explain itself in exactly one line of standard error. Successful
    // commands are exempt because they may print warnings, such as the one about results that are
    // not finite.
    if (c.status != 0) { EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err; }
    for (const auto& [name, want] : c.after) {
      // The null marker has to be tested first: the last branch compares a std::string with the
      // pointer, which is undefined for null.
      if (want == kAbsent)
        EXPECT_FALSE(fs::exists(Path(name))) << name;
      else if (want == kAny)
        EXPECT_TRUE(fs::exists(Path(name))) << name;
      else
        EXPECT_EQ(Slurp(Path(name)), want) << name;
    }
    // No temporary file is ever left behind.
    for (const std::string& n : Files()) EXPECT_EQ(n.find(".wvk-"), std::string::npos) << n;
    // Without this a later row could see an earlier row's output. The row that mixes both comma
    // styles expects no d.txt, for example, and the row before it has just written one.
    for (const std::string& n : Files()) fs::remove_all(Path(n));
  }
}

TEST_F(Cases, SixteenBitImagesComeBackAtTheirDepthAndTheirSize) {
  // 16-bit, 7 x 5: odd sizes that the sub-bands round up.
  Write("img16.pgm", Pgm(7, 5, 65535));
  // Read through the tool's own reader, so the later comparisons are between matrices from the
  // same code and do not depend on the file's layout.
  const wvktool::Matrix original = wvktool::ReadImage(Path("img16.pgm"));
  ASSERT_EQ(original.maxValue, 65535);
  // The same pixels as a PNG, so that the loop below can hold both formats against one original.
  wvktool::WriteImage(Path("img16.png"), original);
  for (const char* input : {"img16.pgm", "img16.png"}) {
    SCOPED_TRACE(input);
    ASSERT_EQ(Tool(std::string("dwt2 ") + input + " -w db2 -o b").code, 0);
    // The size is not given on the command line, yet the result must be 7 x 5 again and not the
    // even size that the rounded-up bands would suggest.
    const Outcome r = Tool(std::string("idwt2 b -w db2 -o back.png --compare ") + input);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("| = 0\n"), std::string::npos) << r.out;
    const wvktool::Matrix back = wvktool::ReadImage(Path("back.png"));
    EXPECT_EQ(back.maxValue, 65535);
    EXPECT_EQ(back.rows, 7);
    EXPECT_EQ(back.cols, 5);
    // Exact equality is fair here although the filters work in floating point: the image file
    // holds integers, so tiny errors of the reconstruction are rounded away when it is written.
    EXPECT_EQ(back.values, original.values);
  }
  // A 10-bit PGM keeps its largest value.
  Write("img10.pgm", Pgm(4, 6, 1023));
  ASSERT_EQ(Tool("dwt2 img10.pgm -w haar -o t").code, 0);
  ASSERT_EQ(Tool("idwt2 t -w haar -o back10.pgm").code, 0);
  // Comparing whole files covers the header as well as the pixels: a largest value of 65535 in
  // place of 1023 would fail even if the samples agreed.
  EXPECT_EQ(Slurp(Path("back10.pgm")), Slurp(Path("img10.pgm")));
  // An explicit --rows crops the rows only; the columns still come from the size beside the bands.
  ASSERT_EQ(Tool("idwt2 b -w db2 --rows 4 -o crop.csv").code, 0);
  // The bands under the prefix b are still those of the last pass of the loop above, made from the
  // 7 x 5 PNG.
  const wvktool::Matrix crop = wvktool::ReadMatrix(Path("crop.csv"));
  EXPECT_EQ(crop.rows, 4);
  EXPECT_EQ(crop.cols, 5);
  // Bands of integers two wide ("0,0") are the tool's own files, read with decimal points.
  Write("flat.pgm", "P2\n4 4\n255\n10 10 10 10\n10 10 10 10\n10 10 10 10\n10 10 10 10\n");
  ASSERT_EQ(Tool("dwt2 flat.pgm -w haar -m periodic -o f").code, 0);
  // A constant image has no detail, so this band is zero throughout, and 4 x 4 pixels halve to 2 x
  // 2. A line "0,0" could also be read as one number with a decimal comma, which is the ambiguity
  // the next command has to get past.
  EXPECT_EQ(Slurp(Path("f.band2.csv")), "0,0\n0,0\n");
  const Outcome flat = Tool("idwt2 f -w haar --compare flat.pgm");
  EXPECT_EQ(flat.code, 0) << flat.err;
  // A failed comparison (another size) leaves no image.
  Write("other.pgm", Pgm(6, 6, 255));
  const Outcome bad = Tool("idwt2 b -w db2 -o fail.png --compare other.pgm");
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("the reconstruction is 7 x 5, other.pgm is 6 x 6"), std::string::npos) << bad.err;
  // The comparison has to come before the output takes its final name; otherwise a picture would
  // remain although the command reported failure.
  EXPECT_FALSE(fs::exists(Path("fail.png")));
}

TEST_F(Cases, ImageValuesOutsideTheFormatAreRefusedUnlessClippedOrScaled) {
  // A CSV image from -40 to 300: its reconstruction leaves 0..255.
  std::string csv;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      if (c > 0) csv += ',';
      // Pixel 5 (row 1, column 1) is -40 and pixel 10 (row 2, column 2) is 300; the others are 0,
      // 17, 34 or 51 by column. This puts one value on each side of the 8-bit range and leaves
      // pixel 1 at 17 as an ordinary one to follow.
      csv += std::to_string(r * 4 + c == 5 ? -40 : r * 4 + c == 10 ? 300 : 17 * c);
    }
    csv += "\n";
  }
  Write("wide.csv", csv);
  ASSERT_EQ(Tool("dwt2 wide.csv -w haar -m periodic -o b").code, 0);
  const Outcome refused = Tool("idwt2 b -w haar -o out.png");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("run from -40 to 300, outside the 8-bit range 0..255; choose --clip or --scale"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(Path("out.png")));
  ASSERT_EQ(Tool("idwt2 b -w haar -o clip.pgm --clip").code, 0);
  ASSERT_EQ(Tool("idwt2 b -w haar -o scale.pgm --scale").code, 0);
  const wvktool::Matrix clip = wvktool::ReadImage(Path("clip.pgm")), scale = wvktool::ReadImage(Path("scale.pgm"));
  // Clipping moves just the two outliers to the ends of the range, and the ordinary pixel keeps
  // its 17.
  EXPECT_EQ(clip.values[5], 0);
  EXPECT_EQ(clip.values[10], 255);
  EXPECT_EQ(clip.values[1], 17);
  EXPECT_EQ(scale.values[5], 0);
  EXPECT_EQ(scale.values[10], 255);
  // Scaling maps -40..300, a span of 340, onto 0..255, so the ordinary pixels move too: (17 + 40)
  // * 255 / 340 = 42.75, stored as 43.
  EXPECT_EQ(scale.values[1], std::round((17 + 40) * 255.0 / 340));
  // The comparison is of the file as written: clipping shows as an error of 40.
  const Outcome cmp = Tool("idwt2 b -w haar -o clip2.pgm --clip --compare wide.csv");
  // The figure printed is the largest error over the image. It is 45, from 300 clipped to 255,
  // which exceeds the 40 from -40 clipped to 0.
  EXPECT_NE(cmp.out.find("| = 45\n"), std::string::npos) << cmp.out;
}

TEST_F(Cases, SoundFilesKeepTheirRateAndFormat) {
  // A 16-bit FLAC and WAV in, the same rate and format out; a text signal out as WAV at --rate.
  std::vector<double> x = Wave(300);
  // Puts each sample on the 16-bit grid: a whole number from -8000 to 16000 divided by 32768. Such
  // values pass through a 16-bit file without rounding, which is what allows the exact comparisons
  // with x below.
  for (double& v : x) v = std::round(v * 8000) / 32768;
  // The write rules are a setting shared by the whole process, so the format is cleared again
  // after the two files are written. Left in place, it would also govern later WriteSignal calls,
  // such as those of the stream memory test.
  wvktool::WriteRules().format = "pcm16";
  wvktool::WriteSignal(Path("in.flac"), x, 22050);
  wvktool::WriteSignal(Path("in.wav"), x, 44100);
  wvktool::WriteRules().format.clear();
  ASSERT_EQ(Tool("polyphase in.flac --taps 1 -d 0 -o out.wav").code, 0);
  ASSERT_EQ(Tool("polyphase in.wav --taps 1 -d 0 -o out2.wav --raw-pcm").code, 0);
  const wvktool::Signal a = wvktool::ReadSignal(Path("out.wav")), b = wvktool::ReadSignal(Path("out2.wav"));
  EXPECT_EQ(a.sampleRate, 22050);
  EXPECT_EQ(b.sampleRate, 44100);
  EXPECT_EQ(a.format & 0xFFFF, 0x0002);  // 16-bit PCM
  // Exact equality shows that reading, the one-tap filter and writing add no scaling or rounding
  // of their own. For b it also shows that samples taken in as raw integers are brought back to
  // the usual scale on output.
  EXPECT_EQ(a.values, x);
  EXPECT_EQ(b.values, x);
  // --raw-pcm gives the integers themselves.
  Outcome raw = Tool("polyphase in.wav --taps 1 -d 0 --raw-pcm");
  EXPECT_EQ(raw.out.substr(0, raw.out.find('\n')), wvktool::FormatNumber(x[0] * 32768));
  // A result beyond what 16 bits hold is refused, and --format float writes it.
  const Outcome loud = Tool("polyphase in.wav --taps 4 -d 0 -o loud.wav");
  // Four times the signal does not fit: sample 2 is stored as 12517, and 4 * 12517 = 50068 is
  // above the 16-bit maximum of 32767.
  EXPECT_EQ(loud.code, 1);
  EXPECT_NE(loud.err.find("outside what the integer sample format holds"), std::string::npos) << loud.err;
  EXPECT_FALSE(fs::exists(Path("loud.wav")));
  ASSERT_EQ(Tool("polyphase in.wav --taps 4 -d 0 -o loud.wav --format float").code, 0);
  Write("x.txt", Lines(Wave(10)));
  ASSERT_EQ(Tool("polyphase x.txt --taps 1 -d 0 -o t.wav --rate 1000").code, 0);
  // Text carries no sample rate, so the 1000 can have come just from --rate.
  EXPECT_EQ(wvktool::ReadSignal(Path("t.wav")).sampleRate, 1000);
}

TEST_F(Cases, PacketWritesTheBestBasisCoefficients) {
  // Haar, periodic, one level, the norm entropy with p = 1 (the sum of magnitudes): a smooth ramp is
  // cheaper split, and coefficient k of each child is the pair 2k, 2k + 1.
  const std::vector<double> x{1, 2, 3, 4, 5, 6, 7, 8};
  Write("x.txt", Lines(x));
  const Outcome r = Tool("packet x.txt -w haar -l 1 -e norm --power 1 --basis-output basis.csv");
  ASSERT_EQ(r.code, 0) << r.err;
  // The costs decide the basis. The unsplit signal sums to 36; after the split the low half costs
  // (3 + 7 + 11 + 15) / sqrt(2), about 25.46, and the high half 4 / sqrt(2), about 2.83. Their
  // total of 28.28 is lower, so the children, nodes 1 and 2, are chosen.
  ASSERT_NE(r.out.find("best basis: 1 2\n"), std::string::npos) << r.out;
  const wvktool::Matrix m = wvktool::ReadMatrix(Path("basis.csv"));
  // Two children of four coefficients make eight rows. These size checks stop the test before the
  // pointer arithmetic below could run past the values.
  ASSERT_EQ(m.rows, 8);
  ASSERT_EQ(m.cols, 5);
  for (int k = 0; k < 4; ++k) {
    // Values lie row by row, five to a row, with node 1 in rows 0 to 3 and node 2 in rows 4 to 7.
    // Column 0 is the node, column 3 the coefficient's index within it and column 4 its value.
    const double* low = &m.values[static_cast<std::size_t>(k) * 5];
    const double* high = &m.values[static_cast<std::size_t>(k + 4) * 5];
    EXPECT_EQ(low[0], 1);
    EXPECT_EQ(high[0], 2);
    EXPECT_EQ(low[3], k);
    EXPECT_NEAR(low[4], (x[2 * k] + x[2 * k + 1]) / std::sqrt(2.0), 1e-14);
    // Neighbours in the ramp differ by 1, so each high coefficient has magnitude 1 / sqrt(2). Its
    // sign follows from the order of the high-pass taps and is left out of the check.
    EXPECT_NEAR(std::fabs(high[4]), 1 / std::sqrt(2.0), 1e-14);
  }
}

// Runs the tool without a shell, so that a signal reaches it; returns its pid.
pid_t Spawn(const fs::path& dir, const std::vector<std::string>& args) {
  // The caller owns the child and must wait for it, or it stays behind as a zombie.
  // CtrlCDuringAStreamLeavesNoOutput does so with waitpid, PeakKiB with wait4.
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    // execv takes pointers to non-const characters but does not change them, hence the casts. The
    // strings belong to args, which outlives the call, and the list must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(WVK_TOOL_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execv(WVK_TOOL_PATH, argv.data());
    // Reached when execv fails. _exit skips the exit handlers and the flushing of buffers copied
    // from the test process, which would otherwise run a second time in the child; 127 is the
    // shell's status for a command that could not be run.
    _exit(127);
  }
  return pid;
}

TEST_F(Cases, CtrlCDuringAStreamLeavesNoOutput) {
  {
    std::ofstream f(Path("long.txt"));
    // Two million lines keep the stream busy long enough to be caught in the middle of its work.
    for (int i = 0; i < 2000000; ++i) f << (i % 1000) * 0.001 << '\n';
  }
  Write("half.txt", "an earlier result\n");
  const pid_t pid =
      Spawn(dir_, {"stream", "long.txt", "--taps", "1,2", "--filter", "polyphase", "-b", "1", "-o", "half.txt"});
  // Wait for the temporary output to appear, then interrupt.
  bool started = false;
  // Polls at 5 ms intervals for up to 6000 rounds, about 30 seconds. Interrupting on sight of the
  // temporary file, not after a fixed delay, ensures that there is something to clean up when the
  // signal arrives.
  for (int k = 0; k < 6000 && !started; ++k) {
    for (const auto& e : fs::directory_iterator(dir_))
      started = started || e.path().filename().string().find(".half.txt.wvk-") == 0;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(started);
  ASSERT_EQ(kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The tool has to die of the signal itself; cleaning up and then exiting with a status would
  // fail here. A parent such as a shell can then tell that the job was interrupted.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the stream ended before it was interrupted";
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  // The earlier result survives because the stream writes to its temporary file and the final name
  // is not touched before the work is complete.
  EXPECT_EQ(Slurp(Path("half.txt")), "an earlier result\n");
  for (const std::string& n : Files()) EXPECT_EQ(n.find(".wvk-"), std::string::npos) << n;
}

// Peak resident memory of one run of the tool, in KiB.
long PeakKiB(const fs::path& dir, const std::vector<std::string>& args) {
  const pid_t pid = Spawn(dir, args);
  int status = 0;
  rusage use{};
  // wait4 reports the usage of this one child, whereas getrusage for children gives the largest
  // over those waited for so far, which would let one run hide another. A run that fails or is
  // killed gives -1, which the caller's checks for a positive value catch.
  if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return use.ru_maxrss;
}

TEST_F(Cases, StreamMemoryDoesNotGrowWithTheFile) {
  // 0.5 and 4 million float samples: held whole they would differ by 28 MB of doubles.
  for (const auto& [name, n] : {std::pair<const char*, int>{"short.wav", 500000}, {"long.wav", 4000000}}) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.001 * i);
    wvktool::WriteSignal(Path(name), x, 48000);
  }
  // Under AddressSanitizer freed blocks wait in a quarantine, which grows with the number of blocks; without
  // it the measure is of what the tool holds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Added after the options already set, so those stay in force. The tool inherits the environment
  // through execv, so this must come before the two runs.
  setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0").c_str(), 1);
  const long small = PeakKiB(dir_, {"stream", "short.wav", "-w", "db4", "-f", "2", "-b", "65536", "-o", "s.wav"});
  const long large = PeakKiB(dir_, {"stream", "long.wav", "-w", "db4", "-f", "2", "-b", "65536", "-o", "l.wav"});
  ASSERT_GT(small, 0);
  ASSERT_GT(large, 0);
  // The limit is 8 MiB, well under the 28 MB that holding the whole file would add, yet wide
  // enough for ordinary variation between runs.
  EXPECT_LT(large - small, 8 * 1024) << small << " KiB against " << large << " KiB";
  // Halving 4,000,000 samples must give exactly 2,000,000. This shows that the long run did its
  // full work, so its low memory is not the result of stopping early, and that no sample is lost
  // or doubled where blocks meet.
  EXPECT_EQ(wvktool::ReadSignal(Path("l.wav")).values.size(), 2000000u);
}

}  // namespace
