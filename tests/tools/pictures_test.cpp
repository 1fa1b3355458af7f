// The tool's pictures: colours of the scalogram (linear and log) and of the sub-bands read back pixel for
// pixel, NaN drawn in its own colour, sizes too small for the labels refused, SVG beside the raster, and a
// WAV input's time axis in seconds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tools/run_tool.h"
#include "tools/wvk/host.h"
#include "tools/wvk/io.h"
#include "tools/wvk/plot.h"

namespace {

namespace fs = std::filesystem;
using wvktool::Figure;
using wvktool::Matrix;
using wvktool::Picture;
using wvktool::Rgb;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Rgb Pixel(const Picture& p, int x, int y) {
  const std::size_t k = 3 * (static_cast<std::size_t>(y) * p.width + x);
  return {p.rgb[k], p.rgb[k + 1], p.rgb[k + 2]};
}

// Pixels darker than mid grey in the rectangle [x0, x1) x [y0, y1): text or lines drawn there.
int Dark(const Picture& p, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const Rgb c = Pixel(p, x, y);
      n += c[0] < 128 && c[1] < 128 && c[2] < 128;
    }
  return n;
}

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() / ("wvk_pictures_" + std::to_string(getpid()))).string();
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// Four times by two scales, each cell 30 x 40 pixels of a 120 x 80 data area.
TEST_F(Pictures, ScalogramColoursByMagnitudeOrItsLogWithNaNApart) {
  const Matrix m{4, 2, {1000, -1, 100, 0.5, -10, kNaN, 1, std::numeric_limits<double>::infinity()}};
  for (bool log : {false, true}) {
    wvktool::ScalogramStyle style;
    style.log = log;
    const Picture p = wvktool::Rasterise(wvktool::Scalogram("t", m, {0, 1, 2, 3}, {1, 2}, 120, 80, style));
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 2; ++c) {
        const double v = std::fabs(m.values[static_cast<std::size_t>(r * 2 + c)]);
        // Log scale: the floor is the smallest non-zero magnitude (0.5) or 1e-4 of the top, whichever is higher.
        const double t = log ? std::log(v / 0.5) / std::log(1000 / 0.5) : v / 1000;
        const Rgb want = std::isfinite(v) ? wvktool::ColourScale(t) : wvktool::kNotFinite;
        EXPECT_EQ(Pixel(p, wvktool::kPlotLeft + 30 * r + 15, wvktool::kPlotTop + 40 * c + 20), want)
            << r << " " << c << " log " << log;
      }
    // The colour scale beside it runs from the top colour down to the bottom one; its labels are drawn.
    const int sx = wvktool::kPlotLeft + 120 + wvktool::kScaleGap;
    EXPECT_EQ(Pixel(p, sx + 5, wvktool::kPlotTop), wvktool::ColourScale(1));
    EXPECT_EQ(Pixel(p, sx + 5, wvktool::kPlotTop + 79), wvktool::ColourScale(0));
    EXPECT_GT(Dark(p, sx + wvktool::kScaleWidth + 4, wvktool::kPlotTop - 8, p.width, wvktool::kPlotTop + 88), 20);
    EXPECT_GT(Dark(p, 0, 0, p.width, wvktool::kPlotTop - 20), 5) << "title";
  }
}

TEST_F(Pictures, SizesTooSmallForTheLabelsAreRefused) {
  const Matrix m{2, 2, {1, 2, 3, 4}};
  struct Case {
    int width, height;
    bool ok;
  };
  for (const Case& c : {Case{119, 80, false}, Case{120, 79, false}, Case{120, 80, true}}) {
    bool refused = false;
    try {
      wvktool::Scalogram("t", m, {0, 1}, {1, 2}, c.width, c.height);
    } catch (const wvktool::ToolError& e) {
      refused = true;
      EXPECT_NE(std::string(e.what()).find("too small for its labels"), std::string::npos) << e.what();
    }
    EXPECT_EQ(refused, !c.ok) << c.width << " x " << c.height;
  }
  // Sub-bands 3 coefficients wide need a zoom that makes their captions fit, and the message names it.
  Matrix bands[4];
  for (Matrix& b : bands) b = Matrix{2, 3, {1, 2, 3, 4, 5, 6}};
  try {
    wvktool::SubbandPicture("t", bands, 2);
    ADD_FAILURE() << "zoom 2 was drawn";
  } catch (const wvktool::ToolError& e) {
    const std::string what = e.what();
    const std::size_t at = what.find("use --zoom ");
    ASSERT_NE(at, std::string::npos) << what;
    const int least = std::atoi(what.c_str() + at + 11);
    EXPECT_GT(least, 2);
    EXPECT_NO_THROW(wvktool::SubbandPicture("t", bands, least));
    EXPECT_THROW(wvktool::SubbandPicture("t", bands, least - 1), wvktool::ToolError);
  }
}

TEST_F(Pictures, SubbandsAreGreyCaptionedAndShowNaN) {
  Matrix bands[4];
  for (int k = 0; k < 4; ++k) {
    bands[k] = Matrix{6, 8, std::vector<double>(48)};
    for (int i = 0; i < 48; ++i) bands[k].values[static_cast<std::size_t>(i)] = (k == 0 ? 50.0 : 0.0) + (i % 7) - 3;
  }
  bands[3].values[0] = 0;  // HH: mid grey for 0; -3 black, +3 white
  bands[3].values[3] = 3;
  const Figure f = wvktool::SubbandPicture("sub-bands", bands, 0);
  EXPECT_TRUE(f.grey);
  const Picture p = wvktool::Rasterise(f);
  for (std::size_t i = 0; i < p.rgb.size(); i += 3) {
    ASSERT_EQ(p.rgb[i], p.rgb[i + 1]) << i / 3;
    ASSERT_EQ(p.rgb[i], p.rgb[i + 2]) << i / 3;
  }
  // Written as a grey PNG (colour type 0 in its header) and as PGM, both holding the raster's greys.
  wvktool::WriteFigure(f, Path("g.png"), "");
  wvktool::WriteFigure(f, Path("g.pgm"), "");
  EXPECT_EQ(wvktest::ReadText(Path("g.png")).at(25), '\0');
  EXPECT_EQ(wvktool::ReadPng(Path("g.png")).rgb, p.rgb);
  const Matrix pgm = wvktool::ReadImage(Path("g.pgm"));
  ASSERT_EQ(pgm.values.size() * 3, p.rgb.size());
  for (std::size_t i = 0; i < pgm.values.size(); ++i) ASSERT_EQ(pgm.values[i], p.rgb[3 * i]) << i;
  const int z = 16;  // the default: bands 128 pixels wide
  EXPECT_EQ(p.width, wvktool::SubbandOrigin(3, 6, 8, z)[0] + 8 * z + wvktool::kBandMargin);
  auto grey = [&](int k, int index) {
    const auto o = wvktool::SubbandOrigin(k, 6, 8, z);
    return Pixel(p, o[0] + index % 8 * z + z / 2, o[1] + index / 8 * z + z / 2)[0];
  };
  EXPECT_EQ(grey(0, 0), 0);    // LL's smallest value, 47, is black
  EXPECT_EQ(grey(0, 6), 255);  // and its largest, 53, white
  EXPECT_EQ(grey(3, 0), 128);
  EXPECT_EQ(grey(3, 3), 255);
  EXPECT_EQ(grey(1, 0), 0);
  // Every band has its caption in the strip above it.
  for (int k = 0; k < 4; ++k) {
    const auto o = wvktool::SubbandOrigin(k, 6, 8, z);
    EXPECT_GT(Dark(p, o[0], o[1] - wvktool::kBandCaption, o[0] + 8 * z, o[1]), 20) << k;
  }
  // A NaN is drawn in its own colour, not as a value: the picture is no longer grey, and PGM is refused.
  bands[3].values[5] = kNaN;
  const Figure g = wvktool::SubbandPicture("sub-bands", bands, z);
  EXPECT_FALSE(g.grey);
  const Picture q = wvktool::Rasterise(g);
  const auto o = wvktool::SubbandOrigin(3, 6, 8, z);
  EXPECT_EQ(Pixel(q, o[0] + 5 * z + 1, o[1] + 1), wvktool::kNotFinite);
  EXPECT_THROW(wvktool::WriteFigure(g, Path("nan.pgm"), ""), wvktool::ToolError);
  EXPECT_FALSE(fs::exists(Path("nan.pgm")));
  wvktool::WriteFigure(g, Path("nan.png"), "");
  EXPECT_EQ(wvktest::ReadText(Path("nan.png")).at(25), '\2') << "an RGB PNG";
  EXPECT_EQ(wvktool::ReadPng(Path("nan.png")).rgb, q.rgb);
}

TEST_F(Pictures, LinePlotBreaksItsLineAtNaN) {
  std::vector<double> x(101), y(101, 1.0);
  for (int i = 0; i <= 100; ++i) x[static_cast<std::size_t>(i)] = i;
  for (int i = 40; i <= 60; ++i) y[static_cast<std::size_t>(i)] = kNaN;
  const Rgb colour{220, 60, 40};
  const Picture p = wvktool::Rasterise(wvktool::LinePlot("t", "x", "y", x, {{"y", colour, y}}, 640, 320));
  auto drawnAt = [&](double xv) {
    const int col = wvktool::kPlotLeft + static_cast<int>(std::lround(xv / 100 * 639));
    for (int row = wvktool::kPlotTop; row < wvktool::kPlotTop + 320; ++row)
      if (Pixel(p, col, row) == colour) return true;
    return false;
  };
  EXPECT_TRUE(drawnAt(20));
  EXPECT_TRUE(drawnAt(80));
  EXPECT_FALSE(drawnAt(50));
  EXPECT_GT(Dark(p, 0, 0, p.width, wvktool::kPlotTop - 8), 5) << "title";
  EXPECT_GT(Dark(p, wvktool::kPlotLeft, wvktool::kPlotTop + 320 + 2, wvktool::kPlotLeft + 640, p.height), 30)
      << "x ticks and label";
}

TEST_F(Pictures, SvgBesideTheRasterAndNamesCheckedByExtension) {
  const Matrix m{3, 2, {1, 2, 3, 4, 5, 6}};
  const Figure f = wvktool::Scalogram("t", m, {0, 1, 2}, {1, 2}, 120, 80);
  wvktool::WriteFigure(f, Path("s.png"), Path("s.svg"));
  const Picture png = wvktool::ReadPng(Path("s.png"));
  EXPECT_EQ(png.width, f.width);
  EXPECT_EQ(png.height, f.height);
  const std::string svg = wvktest::ReadText(Path("s.svg"));
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("viewBox=\"0 0 " + std::to_string(f.width) + " " + std::to_string(f.height) + "\""),
            std::string::npos);
  EXPECT_NE(svg.find("<image"), std::string::npos) << "the data area is embedded as an image";
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  EXPECT_THROW(wvktool::WriteFigure(f, Path("s.jpg"), ""), wvktool::ToolError);
  EXPECT_THROW(wvktool::WriteFigure(f, Path("t.png"), Path("t.txt")), wvktool::ToolError);
  EXPECT_FALSE(fs::exists(Path("s.jpg")) || fs::exists(Path("t.txt")) || fs::exists(Path("t.png")))
      << "a wrong name writes neither file";
}

// Every subcommand that draws writes its picture as SVG alone, or as a raster and SVG of one size.
TEST_F(Pictures, EveryPictureOfTheToolAlsoAsSvg) {
  std::vector<double> x(300);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(0.2 * static_cast<double>(i));
  wvktool::WriteSignal(Path("x.txt"), x);
  std::string pgm = "P2\n20 16\n255\n";
  for (int i = 0; i < 320; ++i) pgm += std::to_string(i * 37 % 256) + " ";
  std::ofstream(Path("img.pgm")) << pgm << "\n";
  for (const std::string& args : {std::string("wavefun -w db3 -l 4 -o f.csv"), std::string("cwt x.txt -s 1:8 --log"),
                                  std::string("dwt2 img.pgm -w haar -o b")}) {
    fs::remove(Path("p.svg"));
    const std::string raster = args.rfind("dwt2", 0) == 0 ? " --picture p.png" : " --png p.png";
    for (const std::string& outputs : {std::string(" --svg p.svg"), raster + " --svg p.svg"}) {
      const wvktest::ToolRun r = wvktest::RunTool(dir_, args + outputs);
      ASSERT_EQ(r.code, 0) << args << outputs << ": " << r.err;
      const std::string svg = wvktest::ReadText(Path("p.svg"));
      EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << args << outputs;
    }
    const Picture png = wvktool::ReadPng(Path("p.png"));
    EXPECT_NE(wvktest::ReadText(Path("p.svg"))
                  .find("viewBox=\"0 0 " + std::to_string(png.width) + " " + std::to_string(png.height) + "\""),
              std::string::npos)
        << args;
  }
}

// 6000 samples at 3000 Hz are 2 s: ticks at 0, 0.5, 1 and 1.5 s fall at columns 0, 75, 150 and 225 of a
// 300-pixel axis; the same samples as text are ticked every 1000 samples, at columns 0, 50, .. 250.
TEST_F(Pictures, ScalogramOfAWavCountsSeconds) {
  std::vector<double> x(6000);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.5 * std::sin(0.01 * static_cast<double>(i));
  wvktool::WriteSignal(Path("s.wav"), x, 3000);
  wvktool::WriteSignal(Path("s.txt"), x);
  for (const char* input : {"s.wav", "s.txt"}) {
    const wvktest::ToolRun r =
        wvktest::RunTool(dir_, std::string("cwt ") + input + " -s 1:4 --png p.png --width 300 --height 80");
    ASSERT_EQ(r.code, 0) << r.err;
    const Picture p = wvktool::ReadPng(Path("p.png"));
    std::vector<int> ticks;
    for (int c = 0; c < 300; ++c)
      if (Dark(p, wvktool::kPlotLeft + c, wvktool::kPlotTop + 80 + 2, wvktool::kPlotLeft + c + 1,
               wvktool::kPlotTop + 80 + 4) == 2)
        ticks.push_back(c);
    const std::vector<int> seconds{0, 75, 150, 225}, samples{0, 50, 100, 150, 200, 250};
    EXPECT_EQ(ticks, std::string(input) == "s.wav" ? seconds : samples) << input;
  }
}

}  // namespace
