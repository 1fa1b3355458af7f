// The wvk tool run as a user runs it: each subcommand on small data, its output checked against closed
// forms or the library called directly, its pictures read back, and its error paths.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_arrays.h"
#include "tools/wvk/host.h"
#include "tools/wvk/io.h"
#include "tools/wvk/plot.h"

namespace {

namespace fs = std::filesystem;
using wvk::test::Array1D;
using wvk::test::Array2D;

// Outcome of one run of the tool. `code` is its exit status, or -1 when the shell did not exit
// normally; `out` and `err` hold everything written to the two streams.
struct Result {
  int code;
  std::string out, err;
};

// Reads a whole file byte for byte; binary mode keeps line ends as written, so comparisons see
// them. A file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own empty folder, where its inputs, the tool's outputs and the captured
// streams all live. Tests share no files, so each one must write every input it names.
class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes running at the same time out
    // of each other's folders.
    dir_ = fs::temp_directory_path() / ("wvk_cli_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a folder left by an interrupted run is cleared before
    // use.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Write(const std::string& name, const std::string& text) const {
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before the tool is started on it.
    std::ofstream(Path(name), std::ios::binary) << text;
    return Path(name);
  }
  std::string WriteSignal(const std::string& name, const std::vector<double>& x) const {
    // The qualifier is needed: the member function has the same name and would otherwise hide the
    // library's writer.
    wvktool::WriteSignal(Path(name), x);
    return Path(name);
  }

  // Runs the tool with the arguments (no spaces inside one argument) from the test's folder.
  Result Run(const std::string& args, const std::string& env = "") const {
    // A shell line: enter the folder, so that arguments can use bare file names, then run the tool
    // with both streams redirected. `env` stands directly before the program, where the shell
    // takes NAME=value as a setting for that one command. Nothing is quoted, hence the rule about
    // spaces.
    const std::string cmd = "cd " + dir_.string() + " && " + env + " " + WVK_TOOL_PATH + " " + args + " >" +
                            Path("stdout.txt") + " 2>" + Path("stderr.txt");
    // The value is a wait status, not an exit code; WEXITSTATUS has a meaning only when WIFEXITED
    // holds. The redirections truncate both files at each run, so they are read back before the
    // next one.
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(Path("stdout.txt")), Slurp(Path("stderr.txt"))};
  }
  // Runs the tool and expects exit code 0, showing its error text if not. The expectation does not
  // stop the test, so callers still get the result and may go on to fail on a missing output.
  Result Ok(const std::string& args, const std::string& env = "") const {
    Result r = Run(args, env);
    EXPECT_EQ(r.code, 0) << args << ": " << r.err;
    return r;
  }
  // A failure: non-zero exit, one line on standard error holding `needle`.
  void Fails(const std::string& args, const std::string& needle) const {
    const Result r = Run(args);
    EXPECT_NE(r.code, 0) << args;
    EXPECT_NE(r.err.find(needle), std::string::npos) << args << ": " << r.err;
    // Exactly one line end: the message must finish its line, and no usage text or second message
    // may follow it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
  }

  fs::path dir_;
};

// A repeatable test signal: a sine plus a small saw-tooth. Since 7 leaves remainder 1 on division
// by 3, (i * 7) % 3 runs 0, 1, 2, 0, ..., which adds fast detail for the high-pass filters to
// find.
std::vector<double> Ramp(int n, double a, double b) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = std::sin(a * i) + b * ((i * 7) % 3);
  return x;
}

// Pixels are stored row by row, three bytes each: in a picture 10 wide, x = 8 and y = 1 start at
// byte 3 * 18 = 54. The position is not checked, so callers assert or derive the size first.
wvktool::Rgb Pixel(const wvktool::Picture& p, int x, int y) {
  const std::size_t k = 3 * (static_cast<std::size_t>(y) * p.width + x);
  return {p.rgb[k], p.rgb[k + 1], p.rgb[k + 2]};
}

TEST_F(Tool, CoeffsPrintsTheFourFiltersOfANamedWaveletOrAFile) {
  Ok("coeffs -w db2 -o db2.csv");
  // One row per tap and one column per filter, in the order analysis low, analysis high, synthesis
  // low, synthesis high. Row k, column c is therefore at k * 4 + c.
  const wvktool::Matrix m = wvktool::ReadMatrix(Path("db2.csv"));
  ASSERT_EQ(m.rows, 4);
  ASSERT_EQ(m.cols, 4);
  // The closed form of the four db2 taps, so the expected values do not come from the wavelet
  // files.
  const double s3 = std::sqrt(3.0), d = 4 * std::sqrt(2.0);
  const double g[4] = {(1 + s3) / d, (3 + s3) / d, (3 - s3) / d, (1 - s3) / d};  // synthesis low-pass
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(m.values[static_cast<std::size_t>(k) * 4 + 2], g[k], 1e-15);
    // The analysis low-pass is the synthesis one reversed in time: its tap 0 must equal g[3].
    EXPECT_NEAR(m.values[static_cast<std::size_t>(k) * 4 + 0], g[3 - k], 1e-15);
  }
  // A user's file with text lines around its groups, as the reader takes it.
  Write("bank.txt", "my filters\n0.5 0.5\n\n-0.5\t0,5\n\nsecond pair\n0.5 0.5\n\n0.5 -0.5\n");
  // Blank lines part the four groups, text lines are skipped and `0,5` reads as 0.5. Each group
  // becomes a column, so the second group, -0.5 and 0.5, shows up as the second field of the two
  // rows. Without -o the table goes to standard output.
  Ok("coeffs --coeffs bank.txt");
  EXPECT_EQ(Slurp(Path("stdout.txt")),
            "analysis_low,analysis_high,synthesis_low,synthesis_high\n0.5,-0.5,0.5,0.5\n0.5,0.5,0.5,-0.5\n");
  const Result list = Ok("coeffs --list");
  // The line ends on both sides make the name match a whole line and not a part of a longer name.
  EXPECT_NE(list.out.find("\nsym20\n"), std::string::npos);
  EXPECT_NE(list.out.find("\nrbio6.8\n"), std::string::npos);
}

TEST_F(Tool, Dwt2AndIdwt2RoundTripAnImage) {
  // An 8 x 10 PGM image.
  std::string pgm = "P2\n# test\n10 8\n255\n";
  std::vector<double> pixels;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 10; ++c) {
      // The remainder keeps values within the 0 to 255 of the PGM header and breaks the ramp: the
      // last pixel is 203 + 117 + 63 = 383, stored as 127.
      const int v = (r * 29 + c * 13 + r * c) % 256;
      pixels.push_back(v);
      pgm += std::to_string(v) + (c == 9 ? "\n" : " ");
    }
  Write("img.pgm", pgm);
  // The -o value is a prefix: the bands land in bands.band1.csv and so on, and idwt2 is later
  // given the same prefix.
  const Result r = Ok("dwt2 img.pgm -w haar -m periodic -o bands --picture mosaic.png --zoom 16");
  EXPECT_NE(r.out.find("8 x 10 image -> four 4 x 5 sub-bands"), std::string::npos) << r.out;
  // Haar with phase 1: band 1 is half the sum of each 2 x 2 block, band 4 half its checkerboard sum.
  const wvktool::Matrix b1 = wvktool::ReadMatrix(Path("bands.band1.csv")),
                        b4 = wvktool::ReadMatrix(Path("bands.band4.csv"));
  ASSERT_EQ(b1.rows, 4);
  ASSERT_EQ(b1.cols, 5);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 5; ++j) {
      // The top left pixel of block (i, j) in the row-major image of width 10. For i = 1, j = 2
      // the block is made of entries 24, 25, 34 and 35.
      const double p00 = pixels[static_cast<std::size_t>(2 * i * 10 + 2 * j)],
                   p01 = pixels[static_cast<std::size_t>(2 * i * 10 + 2 * j + 1)];
      const double p10 = pixels[static_cast<std::size_t>((2 * i + 1) * 10 + 2 * j)],
                   p11 = pixels[static_cast<std::size_t>((2 * i + 1) * 10 + 2 * j + 1)];
      // The Haar low-pass has taps 1/sqrt(2); applied along rows and then columns, each pixel gets
      // the weight 1/2.
      EXPECT_NEAR(b1.values[static_cast<std::size_t>(i * 5 + j)], (p00 + p01 + p10 + p11) / 2, 1e-12);
      // Only magnitudes are compared, so the check does not depend on the sign convention of the
      // high-pass filter.
      EXPECT_NEAR(std::fabs(b4.values[static_cast<std::size_t>(i * 5 + j)]), std::fabs(p00 - p01 - p10 + p11) / 2,
                  1e-12);
    }
  // The picture: band 1 top left from black (its smallest value) to white (its largest), band 4 bottom
  // right with mid grey for 0, each coefficient 16 x 16 pixels.
  const wvktool::Picture mosaic = wvktool::ReadPng(Path("mosaic.png"));
  // The band argument counts from 0, so band 1 is 0 and band 4 is 3. The result holds x first,
  // then y.
  const auto o1 = wvktool::SubbandOrigin(0, 4, 5, 16), o4 = wvktool::SubbandOrigin(3, 4, 5, 16);
  // Band 4 is the bottom right tile, so its origin, its 80 x 64 pixels and one margin reach the
  // edges of the picture.
  EXPECT_EQ(mosaic.width, o4[0] + 5 * 16 + wvktool::kBandMargin);
  EXPECT_EQ(mosaic.height, o4[1] + 4 * 16 + wvktool::kBandMargin);
  const auto [lo, hi] = std::minmax_element(b1.values.begin(), b1.values.end());
  // Turns the iterators into row-major indices; below, k % 5 is the column and k / 5 the row of
  // the coefficient.
  const int kLo = static_cast<int>(lo - b1.values.begin()), kHi = static_cast<int>(hi - b1.values.begin());
  // Adding 8 samples the middle of a 16 x 16 cell. Coefficient 7 is in column 2, row 1, so it is
  // read at 40, 24 from the band's origin.
  EXPECT_EQ(Pixel(mosaic, o1[0] + kLo % 5 * 16 + 8, o1[1] + kLo / 5 * 16 + 8)[0], 0);
  EXPECT_EQ(Pixel(mosaic, o1[0] + kHi % 5 * 16 + 8, o1[1] + kHi / 5 * 16 + 8)[0], 255);
  // The detail band is scaled by its largest magnitude, symmetrically about 0: -mag maps to 0, 0
  // to 128 after rounding 127.5, and +mag to 255.
  double mag = 0;
  for (double v : b4.values) mag = std::max(mag, std::fabs(v));
  for (int k : {0, 7, 19}) {
    const double v = b4.values[static_cast<std::size_t>(k)];
    EXPECT_EQ(Pixel(mosaic, o4[0] + k % 5 * 16 + 8, o4[1] + k / 5 * 16 + 8)[1],
              static_cast<int>(std::lround(127.5 + 127.5 * v / mag)))
        << k;
  }
  const Result back = Ok("idwt2 bands -w haar --compare img.pgm -o back.png");
  double err = -1;
  ASSERT_EQ(std::sscanf(back.out.c_str(), "max |reconstruction - img.pgm| = %lf", &err), 1) << back.out;
  // The comparison is made on the unrounded reconstruction, so this bound is far tighter than the
  // 8-bit picture could show.
  EXPECT_LT(err, 1e-12);
  // The PNG holds the image again, pixel for pixel.
  const wvktool::Picture png = wvktool::ReadPng(Path("back.png"));
  ASSERT_EQ(png.width, 10);
  ASSERT_EQ(png.height, 8);
  // Includes the first and last row and column, where a mistake in extending the border would
  // appear first.
  for (int y : {0, 3, 7})
    for (int x : {0, 4, 9})
      EXPECT_EQ(Pixel(png, x, y)[0], pixels[static_cast<std::size_t>(y * 10 + x)]) << x << " " << y;
  // A PNG input gives the same sub-bands as the PGM it came from.
  Ok("dwt2 back.png -w haar -m periodic -o again");
  // The files are compared as text, so the coefficients must agree in each printed digit.
  EXPECT_EQ(Slurp(Path("again.band1.csv")), Slurp(Path("bands.band1.csv")));
  // A longer filter: db4 round trip in every mode the image transform reconstructs.
  for (const char* mode : {"zero", "symmetric", "periodic"}) {
    // Each pass overwrites the d4 files. idwt2 is not told the mode, so the same command has to
    // undo all three.
    Ok(std::string("dwt2 img.pgm -w db4 -m ") + mode + " -o d4");
    const Result rt = Ok("idwt2 d4 -w db4 --compare img.pgm");
    ASSERT_EQ(std::sscanf(rt.out.c_str(), "max |reconstruction - img.pgm| = %lf", &err), 1) << rt.out;
    EXPECT_LT(err, 1e-10) << mode;
  }
}

TEST_F(Tool, CwtWritesTheLibrarysMatrixAndAScalogram) {
  const std::vector<double> x = Ramp(200, 0.3, 0.1);
  WriteSignal("x.txt", x);
  Ok("cwt x.txt -t morlet -s 1:16 -o cwt.csv --png scal.png --width 200 --height 128");
  // The scales spell out what `1:16` must expand to. The remaining arrays start empty: the call
  // takes a user wavelet and a table pair even for a built-in wavelet.
  Array1D xs(x), scales({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}), user, ab, tab;
  Array2D direct;
  UserWavelet uw{};
  uw.samples = user.handle;
  FilterPair table{ab.handle, tab.handle};
  // Wavelet type 2 is the number behind the tool's `morlet`; the exact comparison below would show
  // a wrong mapping.
  ASSERT_EQ(WvkConWaveletTransformH(xs.handle, 2, &uw, scales.handle, 1, direct.handle, &table), 0);
  const wvktool::Matrix m = wvktool::ReadMatrix(Path("cwt.csv"));
  ASSERT_EQ(m.rows, 200);
  // Column 0 is the time index and the 16 scales follow, so a CSV row is 17 values long while a
  // row of the library's matrix is 16.
  ASSERT_EQ(m.cols, 17);
  const std::vector<double> want = direct.values();
  double top = 0;
  for (int32_t r = 0; r < 200; ++r) {
    EXPECT_EQ(m.values[static_cast<std::size_t>(r) * 17], r);
    for (int32_t c = 0; c < 16; ++c) {
      // Exact equality: the CSV must carry enough digits for each double to read back unchanged.
      EXPECT_EQ(m.values[static_cast<std::size_t>(r) * 17 + c + 1], want[static_cast<std::size_t>(r) * 16 + c]);
      top = std::max(top, std::fabs(want[static_cast<std::size_t>(r) * 16 + c]));
    }
  }
  // The picture: data area 200 x 128 at the plot margins, 8 pixel rows per scale, one column per time.
  const wvktool::Picture p = wvktool::ReadPng(Path("scal.png"));
  EXPECT_EQ(p.width, wvktool::kPlotLeft + 200 + wvktool::kScaleGap + wvktool::kScaleWidth + wvktool::kScaleLabels);
  EXPECT_EQ(p.height, wvktool::kPlotTop + 128 + wvktool::kPlotBottom);
  // The bottom left corner lies outside the data area and its labels, so it shows the background.
  EXPECT_EQ(Pixel(p, 0, p.height - 1), (wvktool::Rgb{255, 255, 255}));
  for (int r : {0, 57, 120, 199})
    for (int c : {0, 7, 15}) {
      // Dividing by the largest magnitude brings the value into 0 to 1, the range the colour scale
      // is used with here.
      const double v = std::fabs(want[static_cast<std::size_t>(r) * 16 + c]) / top;
      // The first scale is at the top. Scale index 7 fills rows 56 to 63, and the offset 3 reads
      // row 59, clear of the edges between scales.
      EXPECT_EQ(Pixel(p, wvktool::kPlotLeft + r, wvktool::kPlotTop + 8 * c + 3), wvktool::ColourScale(v))
          << r << " " << c;
    }
  // The colour scale: its top is the largest magnitude, its bottom 0.
  const int sx = wvktool::kPlotLeft + 200 + wvktool::kScaleGap + wvktool::kScaleWidth / 2;
  EXPECT_EQ(Pixel(p, sx, wvktool::kPlotTop), wvktool::ColourScale(1));
  EXPECT_EQ(Pixel(p, sx, wvktool::kPlotTop + 127), wvktool::ColourScale(0));
  // Axis labels are drawn in black (anti-aliased: dark pixels) beside and below the data area.
  int black = 0;
  // Counts pixels that are dark in all three channels, which leaves out coloured ones. A bare
  // minimum shows that text was drawn without fixing the shape of the letters.
  for (int y = wvktool::kPlotTop + 128 + 1; y < p.height; ++y)
    for (int xx = wvktool::kPlotLeft; xx < wvktool::kPlotLeft + 200; ++xx)
      black += Pixel(p, xx, y)[0] < 96 && Pixel(p, xx, y)[1] < 96 && Pixel(p, xx, y)[2] < 96;
  EXPECT_GT(black, 100);
  // A user wavelet and an output step.
  WriteSignal("w.txt", {1, -2, 1});
  Ok("cwt x.txt -t user --user-wavelet w.txt --delta 0.5 -s 1,2 --step 3 -o u.csv");
  // 200 samples at step 3 give 66 rows, 200 / 3 rounded down; the incomplete last step yields no
  // row.
  EXPECT_EQ(wvktool::ReadMatrix(Path("u.csv")).rows, 66);
}

TEST_F(Tool, WavefunOfHaarAndItsPlot) {
  Ok("wavefun -w haar -l 3 --raw -o haar.csv --png haar.png");
  const wvktool::Matrix m = wvktool::ReadMatrix(Path("haar.csv"));
  // Level 3 samples the unit interval at 2^3 = 8 points. The columns are position, phi and psi.
  ASSERT_EQ(m.rows, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_DOUBLE_EQ(m.values[static_cast<std::size_t>(i) * 3], i / 8.0);
    EXPECT_NEAR(m.values[static_cast<std::size_t>(i) * 3 + 1], 0.5, 1e-15);
    EXPECT_NEAR(m.values[static_cast<std::size_t>(i) * 3 + 2], i < 4 ? 0.5 : -0.5, 1e-15);
  }
  const wvktool::Picture p = wvktool::ReadPng(Path("haar.png"));
  EXPECT_EQ(p.width, wvktool::kPlotLeft + 640 + wvktool::kPlotRight);
  EXPECT_EQ(p.height, wvktool::kPlotTop + 320 + wvktool::kPlotBottom);
  // On the right half phi is at +0.5 and psi at -0.5: values -0.55 .. 0.55 span the 320 rows.
  const int x = wvktool::kPlotLeft + 500;
  // Returns the first row from the top in this column that has exactly the colour `c`, or -1,
  // which then fails the position check.
  auto row = [&](wvktool::Rgb c) {
    for (int y = wvktool::kPlotTop; y < wvktool::kPlotTop + 320; ++y)
      if (Pixel(p, x, y) == c) return y;
    return -1;
  };
  // The value 0.5 lies 0.05 below the top of a span of 1.1, and 320 rows have 319 steps between
  // them: about 14.5 rows down. By the same rule -0.5 comes 304.5 rows down. One row of tolerance
  // covers the rounding.
  EXPECT_NEAR(row({30, 90, 200}), wvktool::kPlotTop + 0.05 / 1.1 * 319, 1.0);
  EXPECT_NEAR(row({220, 60, 40}), wvktool::kPlotTop + 1.05 / 1.1 * 319, 1.0);
}

TEST_F(Tool, MultirateFiltersMatchTheLibrary) {
  const std::vector<double> x = Ramp(37, 0.45, 0.3);
  WriteSignal("x.txt", x);
  Ok("decimate x.txt --taps 0.25,0.5,0.25 -f 3 -p 1 -o dec.txt");
  // `none` stays empty and stands for no framing samples before or after the signal.
  Array1D xs(x), h({0.25, 0.5, 0.25}), none, dec, up;
  ASSERT_EQ(WvkDecimationFilterH(xs.handle, h.handle, none.handle, none.handle, 3, 1, dec.handle), 0);
  // Equality is exact, so the text file must preserve each value in full.
  EXPECT_EQ(wvktool::ReadSignal(Path("dec.txt")).values, dec.values());
  Ok("interpolate x.txt --taps 0.25,0.5,0.25 -f 2 -p 1 -o up.txt");
  ASSERT_EQ(WvkInterpolationFilterH(xs.handle, h.handle, 2, 1, up.handle), 0);
  EXPECT_EQ(wvktool::ReadSignal(Path("up.txt")).values, up.values());
  // Polyphase: taps 1, 2 spaced 2 apart over 1..6 from position 2 give 5, 8, 11, 14 (the file as a CSV
  // column with a byte-order mark, a comment and Windows line ends).
  Write("six.txt",
        "\xEF\xBB\xBF"
        "1,0\r\n2,0\r\n# a comment\r\n3,0\r\n4,0\r\n5,0\r\n6,0\r\n");
  // No --start is given, so the first output is where both taps have a sample: 1 * 3 + 2 * 1 = 5
  // at position 2, and 1 * 6 + 2 * 4 = 14 at position 5. `1,0` must be read as one decimal number
  // and not as two fields.
  Ok("polyphase six.txt --taps 1,2 -d 2 -o pp.txt");
  EXPECT_EQ(wvktool::ReadSignal(Path("pp.txt")).values, (std::vector<double>{5, 8, 11, 14}));
  // Several signals at once go to a folder under their own names, with a count of files as progress.
  WriteSignal("y.txt", Ramp(20, 0.8, 0.1));
  // The setting lowers the delay before progress appears to 0, so that even this short run reports
  // it.
  const Result many = Ok("decimate x.txt y.txt --taps 0.25,0.5,0.25 -f 3 -p 1 -o out", "WVK_PROGRESS_AFTER_MS=0");
  EXPECT_NE(many.err.find("wvk decimate: 2 of 2 files (100%)\n"), std::string::npos) << many.err;
  EXPECT_EQ(Slurp(Path("out/x.txt")), Slurp(Path("dec.txt")));
  Ok("decimate y.txt --taps 0.25,0.5,0.25 -f 3 -p 1 -o ydec.txt");
  EXPECT_EQ(Slurp(Path("out/y.txt")), Slurp(Path("ydec.txt")));
  Fails("decimate x.txt y.txt --taps 1", "with several signals, -o names the folder");
  // `.` is the folder the inputs are in, so the output x.txt would land on the input x.txt. The
  // tool must refuse before it writes.
  Fails("decimate x.txt y.txt --taps 1 -o .", "would overwrite its input");
  // The filter taken from a named wavelet.
  Ok("decimate x.txt -w db3 --band analysis-high -o dh.txt");
  Array1D g(wvktool::ReadFilterBank(std::string(WVK_SOURCE_WAVELET_DIR) + "/db3.txt").analysisHigh), dh;
  // The command names no factor or phase, so this also pins the tool's defaults to 2 and 0.
  ASSERT_EQ(WvkDecimationFilterH(xs.handle, g.handle, none.handle, none.handle, 2, 0, dh.handle), 0);
  EXPECT_EQ(wvktool::ReadSignal(Path("dh.txt")).values, dh.values());
}

TEST_F(Tool, StreamingInBlocksEqualsFilteringTheWholeSignal) {
  const std::vector<double> x = Ramp(1000, 0.05, 0.2);
  WriteSignal("x.txt", x);
  const wvktool::FilterBank db4 = wvktool::ReadFilterBank(std::string(WVK_SOURCE_WAVELET_DIR) + "/db4.txt");
  // Decimation: the whole signal framed by 7 leading zeros, complete outputs only.
  const Result r = Ok("stream x.txt -w db4 -f 2 -b 64 -o s.txt", "WVK_PROGRESS_AFTER_MS=0");
  // 1000 is no multiple of 64: after 15 blocks 40 samples remain, and the count shows that the
  // short last block was taken too.
  EXPECT_NE(r.err.find("wvk stream: 1000 of 1000 samples (100%)\n"), std::string::npos) << r.err;
  // db4 has 8 taps, so 7 zeros in front match a stream that starts with an empty history.
  Array1D xs(x), h(db4.analysisLow), lead(std::vector<double>(7, 0.0)), none, whole;
  ASSERT_EQ(WvkDecimationFilterH(xs.handle, h.handle, lead.handle, none.handle, 2, 0, whole.handle), 0);
  std::vector<double> want = whole.values();
  // Every second of 1000 inputs gives 500 outputs; what the one-shot filter adds after them is cut
  // off, as the stream does not produce it.
  want.resize(500);
  const std::vector<double> got = wvktool::ReadSignal(Path("s.txt")).values;
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-14) << i;
  // Polyphase: taps spaced 3 apart, blocks of 100, against the one-shot filter of the zero-padded signal.
  Ok("stream x.txt --taps 1,-2,0.5 --filter polyphase -d 3 -b 100 -o p.txt");
  // Three taps spaced 3 apart reach back 2 * 3 = 6 samples. Starting the one-shot filter at
  // position 6 puts its first output on x[0], with zeros for the history.
  std::vector<double> padded(6, 0.0);
  padded.insert(padded.end(), x.begin(), x.end());
  Array1D ps(padded), taps({1, -2, 0.5}), pp;
  ASSERT_EQ(WvkPolyPhaseFilterH(ps.handle, taps.handle, 6, 3, 1000, pp.handle), 0);
  EXPECT_EQ(wvktool::ReadSignal(Path("p.txt")).values, pp.values());
  // Without the environment setting a short run prints no progress.
  EXPECT_EQ(Ok("stream x.txt -w db4 -f 2 -b 64 -o s.txt").err, "");
}

TEST_F(Tool, WavSignalsInAndOut) {
  const std::vector<double> x = Ramp(400, 0.2, 0.05);
  std::vector<double> scaled;
  // The signal reaches at most about 1.1, so a quarter of it stays well inside the range -1 to 1
  // usual for WAV samples.
  for (double v : x) scaled.push_back(v / 4);
  wvktool::WriteSignal(Path("in.wav"), scaled, 16000);
  Ok("decimate in.wav --taps 0.5,0.5 -o out.wav");
  const wvktool::Signal s = wvktool::ReadSignal(Path("out.wav"));
  // Decimation by the default factor 2 must halve the rate in the header along with the number of
  // samples, or the sound would play at the wrong speed.
  EXPECT_EQ(s.sampleRate, 8000);
  ASSERT_EQ(s.values.size(), 200u);
  // The library's decimation of the samples as the WAV file holds them (floats), rounded to float again.
  std::vector<double> stored;
  // The tool sees the samples after they were narrowed to float, so the library has to be given
  // the same narrowed values for an exact match.
  for (double v : scaled) stored.push_back(static_cast<float>(v));
  Array1D xs(stored), h({0.5, 0.5}), none, out;
  ASSERT_EQ(WvkDecimationFilterH(xs.handle, h.handle, none.handle, none.handle, 2, 0, out.handle), 0);
  const std::vector<double> want = out.values();
  for (std::size_t i = 0; i < 200; ++i) EXPECT_EQ(s.values[i], static_cast<float>(want[i])) << i;
}

TEST_F(Tool, NormaliseReducesATextToItsNumbers) {
  Write("t.txt", "x = 1.5; y = -2,25\r\n\r\nz: 3e4\n");
  Ok("normalise t.txt");
  // Labels, punctuation, carriage returns and the empty line go, while the numbers of one line
  // stay together. `-2,25` gets a decimal point, and `3e4` keeps its spelling instead of becoming
  // 30000.
  EXPECT_EQ(Slurp(Path("stdout.txt")), "1.5 -2.25\n3e4\n");
  Ok("normalise t.txt --comma -o n.txt");
  // The option changes the decimal mark only; numbers are still parted by spaces.
  EXPECT_EQ(Slurp(Path("n.txt")), "1,5 -2,25\n3e4\n");
}

TEST_F(Tool, ErrorsAreOneLineWithTheirMeaning) {
  WriteSignal("x.txt", {1, 2, 3, 4, 5, 6, 7, 8});
  // The bad field is in the second data row but on the third line of the file; the message is
  // expected to count file lines, header included.
  Write("bad.csv", "a,b\n1,2\n3,oops\n");
  // Three groups, one short of the four filters a bank needs.
  Write("three.txt", "1\n\n2\n\n3\n");
  Write("good.csv", "1,2\n3,4\n");
  struct Case {
    const char* args;
    const char* needle;
  };
  // Each case pairs a command with a part of its message. They cover unreadable or malformed
  // files, wrong options caught by the tool, and library failures reported with function, code and
  // meaning. A wavelet name holding path parts must be refused like any other unknown name.
  const Case cases[] = {
      {"decimate missing.txt --taps 1", "cannot open missing.txt"},
      {"decimate bad.csv --taps 1", "bad.csv:3: field 2 'oops' is not a number"},
      {"decimate good.csv -c 5 --taps 1", "good.csv: data row 1 has no column 5"},
      {"coeffs -w db99", "unknown wavelet 'db99'"},
      {"coeffs -w ../../etc/passwd", "unknown wavelet"},
      {"coeffs --coeffs three.txt", "code -42229: coefficient file malformed or ends early"},
      {"decimate x.txt --taps 1,1 -f 1", "WvkDecimationFilterH failed with code -42213: decimation factor below 2"},
      {"dwt2 x.txt -w haar -m 7 -o b", "code -42204: boundary-extension mode not one of 0, 1, 2, 3, 5, 6"},
      {"wavefun -w haar -l 0", "code -42217"},
      {"cwt x.txt -s 1,0", "every scale must be greater than 0"},
      {"cwt x.txt -t user", "--type user needs"},
      {"decimate x.txt", "name a filter"},
      {"decimate x.txt --taps 1,z", "'z' is not a number"},
      {"stream x.txt --taps 1 -f 2 -b 3", "multiple of --factor"},
      {"polyphase x.txt --taps 1,2 --start 0", "inside the signal"},
      {"idwt2 nothing -w haar -o x.png", "cannot open nothing.band1.csv"},
      {"idwt2 nothing -w haar", "give -o IMAGE, --compare IMAGE or both"},
      {"dwt2 x.txt -o b", "--wavelet NAME or --coeffs FILE"},
      {"normalise missing.txt", "cannot open missing.txt"},
      {"interpolate x.txt --taps 1,1 -f 1", "WvkInterpolationFilterH failed with code -42214: interpolation factor"},
      {"stream x.txt --taps 1,1 -f 2 -p 2 -b 4", "WvkOnlineDecimationFilterH failed with code -42215"},
      {"polyphase x.txt --taps 1 -d -1", "--spacing must be at least 0"},
      {"frobnicate", "unknown subcommand 'frobnicate'"},
      {"decimate", "signal is required"},
  };
  for (const Case& c : cases) Fails(c.args, c.needle);
}

TEST_F(Tool, DenoiseMatchesTheLibraryAndReportsTheSnr) {
  std::vector<double> clean(512), noisy(512);
  uint64_t seed = 12345;
  for (int i = 0; i < 512; ++i) {
    // The half-sample shift keeps t strictly between 0 and 1, so the signal does not start or end
    // on an exact zero of the square root.
    const double t = (i + 0.5) / 512;
    clean[static_cast<std::size_t>(i)] = 7 * std::sqrt(t * (1 - t)) * std::sin(6.6 / (t + 0.05));
    double u = 0;  // a sum of uniforms: roughly Gaussian noise of standard deviation 1
    for (int k = 0; k < 12; ++k) {
      // A linear congruential generator; unsigned overflow is defined as the remainder modulo
      // 2^64, so the fixed seed gives the same noise on each platform.
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      // The shift leaves the upper 53 bits, as many as a double holds exactly; dividing by 2^53
      // gives a value from 0 up to but not including 1.
      u += static_cast<double>(seed >> 11) / 9007199254740992.0;
    }
    // Twelve uniforms have mean 12 / 2 = 6 and variance 12 / 12 = 1, so subtracting 6 centres the
    // noise on 0.
    noisy[static_cast<std::size_t>(i)] = clean[static_cast<std::size_t>(i)] + u - 6;
  }
  WriteSignal("clean.txt", clean);
  WriteSignal("noisy.txt", noisy);
  const wvktool::FilterBank b = wvktool::ReadFilterBank(std::string(WVK_SOURCE_WAVELET_DIR) + "/sym8.txt");
  Array1D xs(noisy), al(b.analysisLow), ah(b.analysisHigh), sl(b.synthesisLow), sh(b.synthesisHigh);
  FilterPair analysis{al.handle, ah.handle}, synthesis{sl.handle, sh.handle};
  const char* rules[] = {"sure", "heursure", "universal", "minimax"};
  // The loop index is the library's number for the rule, so the order of `rules` must follow that
  // numbering.
  for (int32_t rule = 0; rule < 4; ++rule) {
    const Result r =
        Ok(std::string("denoise noisy.txt -w sym8 -r ") + rules[rule] + " -m periodic --reference clean.txt -o d.txt");
    Array1D out;
    ASSERT_EQ(WvkDeNoise1DH(xs.handle, 0, rule, 1, 1, 2, &analysis, &synthesis, 1, 0, out.handle), 0);
    const std::vector<double> want = out.values();
    EXPECT_EQ(wvktool::ReadSignal(Path("d.txt")).values, want) << rules[rule];
    double before = 0, after = 0;
    ASSERT_EQ(std::sscanf(r.out.c_str(), "SNR before %lf dB, after %lf dB", &before, &after), 2) << r.out;
    // Recomputes the report: `s` is the energy of the clean signal, `e0` that of the noise put in,
    // and `e1` that of the error left after denoising.
    double s = 0, e0 = 0, e1 = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
      s += clean[i] * clean[i];
      e0 += (noisy[i] - clean[i]) * (noisy[i] - clean[i]);
      e1 += (want[i] - clean[i]) * (want[i] - clean[i]);
    }
    // The tolerance leaves room for a printed figure rounded to two decimals, which can be off by
    // 0.005.
    EXPECT_NEAR(before, 10 * std::log10(s / e0), 0.006);
    EXPECT_NEAR(after, 10 * std::log10(s / e1), 0.006);
    EXPECT_GT(after, before) << rules[rule];
  }
  Fails("denoise noisy.txt -w sym8 -l -1", "WvkDeNoise1DH failed with code -42212");
  // No six.txt exists in this test's folder; the file of that name belongs to another test and its
  // own folder.
  Fails("denoise noisy.txt -w sym8 --reference six.txt", "cannot open six.txt");
}

TEST_F(Tool, PacketBestBasisAsAHostChoosesIt) {
  const std::vector<double> x = Ramp(64, 0.9, 0.5);
  WriteSignal("x.txt", x);
  const Result r = Ok("packet x.txt -w db2 -l 3 -e shannon -m periodic -o back.txt");
  // The entropies straight from the library.
  const wvktool::FilterBank b = wvktool::ReadFilterBank(std::string(WVK_SOURCE_WAVELET_DIR) + "/db2.txt");
  Array1D xs(x), al(b.analysisLow), ah(b.analysisHigh), sl(b.synthesisLow), sh(b.synthesisHigh);
  FilterPair analysis{al.handle, ah.handle}, synthesis{sl.handle, sh.handle};
  uint32_t ref = 0;
  ASSERT_EQ(WvkWPacketRefMakeH(&ref), 0);
  // This call takes the synthesis pair before the analysis pair, the reverse of the denoising
  // call; both have the same type, so the compiler would not notice a swap.
  ASSERT_EQ(WvkWPacketDecomposition1DH(ref, xs.handle, 3, 2, 0, 2.0, &synthesis, &analysis), 0);
  // A full tree of depth 3 has 1 + 2 + 4 + 8 = 15 nodes, numbered level by level from the root.
  std::vector<double> e(15);
  for (int32_t n = 0; n < 15; ++n) {
    int32_t level = n == 0 ? 0 : n < 3 ? 1 : n < 7 ? 2 : 3;
    // The level starts at node 2^level - 1, so node 9 is on level 3 with index 9 - 7 = 2.
    NodeAddress a{level, n - ((1 << level) - 1), 0};
    ASSERT_EQ(WvkWPacketReadEntropyH(ref, &a, &e[static_cast<std::size_t>(n)]), 0);
  }
  ASSERT_EQ(WvkWPacketRefDeleteH(ref), 0);
  // The report is read strictly in order: heading, 15 node rows, the basis, its entropy, then the
  // reconstruction. A new line in the tool's output would shift all that follows.
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "level index node entropy");
  for (int32_t n = 0; n < 15; ++n) {
    int level, index, node;
    double value;
    std::getline(lines, line);
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %lf", &level, &index, &node, &value), 4) << line;
    EXPECT_EQ(node, n);
    EXPECT_EQ((1 << level) - 1 + index, n);
    // The tolerance grows with the value, since the entropy has passed through printed decimal
    // text.
    EXPECT_NEAR(value, e[static_cast<std::size_t>(n)], 1e-9 * (1 + std::fabs(value)));
  }
  // The best basis by the test's own bottom-up search over the same entropies.
  std::vector<double> best(e);
  std::vector<bool> keep(15, false);
  // Runs from the last node that has children back to the root, so that best[2n + 1] and best[2n +
  // 2] are final when node n needs them.
  for (int n = 6; n >= 0; --n) {
    const double children = best[static_cast<std::size_t>(2 * n + 1)] + best[static_cast<std::size_t>(2 * n + 2)];
    // The node's own entropy is set against the best its subtree can reach, and a tie keeps the
    // node whole. If e[6] were 5 and nodes 13 and 14 held 2 each, node 6 would be split and
    // best[6] would become 4.
    if (e[static_cast<std::size_t>(n)] <= children)
      keep[static_cast<std::size_t>(n)] = true;
    else
      best[static_cast<std::size_t>(n)] = children;
  }
  std::ostringstream basis;
  // Lists the chosen nodes from left to right, stopping at a kept node or at the deepest level, 7
  // to 14. With 0 and 2 split and 1, 5 and 6 kept it writes ` 1 5 6`. std::function lets the
  // lambda call itself by name.
  std::function<void(int)> walk = [&](int n) {
    if (n >= 7 || keep[static_cast<std::size_t>(n)])
      basis << ' ' << n;
    else
      walk(2 * n + 1), walk(2 * n + 2);
  };
  walk(0);
  std::getline(lines, line);
  EXPECT_EQ(line, "best basis:" + basis.str());
  std::getline(lines, line);
  double total = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "best basis entropy %lf", &total), 1) << line;
  EXPECT_NEAR(total, best[0], 1e-9 * (1 + std::fabs(total)));
  std::getline(lines, line);
  double err = 1;
  ASSERT_EQ(std::sscanf(line.c_str(), "reconstruction: 64 samples, max |error| %lf", &err), 1) << line;
  EXPECT_LT(err, 1e-10);
  const std::vector<double> back = wvktool::ReadSignal(Path("back.txt")).values;
  ASSERT_EQ(back.size(), 64u);
  for (std::size_t i = 0; i < 64; ++i) EXPECT_NEAR(back[i], x[i], 1e-10);
  // Growing the tree from the signal by splits and joins reaches a basis no better than the full search.
  const Result td = Ok("packet x.txt -w db2 -l 3 -e shannon -m periodic --search top-down");
  const std::size_t at = td.out.find("best basis entropy ");
  ASSERT_NE(at, std::string::npos) << td.out;
  // 19 is the length of the searched text, so parsing starts at the number. The full search finds
  // the minimum, so the greedy one can match it but not go below it, apart from rounding.
  EXPECT_GE(std::atof(td.out.c_str() + at + 19), best[0] - 1e-9);
  // At unit energy the root's Shannon entropy is that of the normalised signal, and the reconstruction is
  // scaled back.
  const Result unit = Ok("packet x.txt -w db2 -l 2 -m periodic --unit-energy -o u.txt");
  double energy = 0, h = 0;
  for (double v : x) energy += v * v;
  for (double v : x)
    if (v != 0) h -= v * v / energy * std::log(v * v / energy);
  double rootEntropy = 0;
  // The root's row has level, index and node all 0; the leading line end ties the search to the
  // start of a row.
  ASSERT_EQ(std::sscanf(unit.out.c_str() + unit.out.find("\n0 0 0 "), "\n0 0 0 %lf", &rootEntropy), 1) << unit.out;
  EXPECT_NEAR(rootEntropy, h, 1e-9);
  const std::vector<double> u = wvktool::ReadSignal(Path("u.txt")).values;
  ASSERT_EQ(u.size(), 64u);
  // The comparison is with the original samples, so output left at unit energy would fail.
  for (std::size_t i = 0; i < 64; ++i) EXPECT_NEAR(u[i], x[i], 1e-10);
  // Level 0: the signal is its own and only basis.
  const Result root = Ok("packet x.txt -w db2 -l 0");
  EXPECT_NE(root.out.find("best basis: 0\n"), std::string::npos) << root.out;
  // With no level to split, no filter touches the samples, so the error is exactly 0 and not just
  // small.
  EXPECT_NE(root.out.find("reconstruction: 64 samples, max |error| 0\n"), std::string::npos) << root.out;
  Fails("packet x.txt -w db2 -e norm --p 0.5", "WvkWPacketDecomposition1DH failed with code -42224");
}

TEST_F(Tool, EverySubcommandHasHelp) {
  for (const char* cmd :
       {"coeffs", "wavefun", "cwt", "normalise", "dwt2", "idwt2", "decimate", "interpolate", "polyphase", "stream"}) {
    // Help must win over the check for required arguments: none are given here, yet the exit code
    // has to be 0 and the text has to go to standard output.
    const Result r = Ok(std::string(cmd) + " --help");
    EXPECT_NE(r.out.find("Usage:"), std::string::npos) << cmd;
  }
}

}  // namespace
