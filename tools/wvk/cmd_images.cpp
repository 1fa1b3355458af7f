// dwt2 and idwt2: one level of the separable image transform and its inverse.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "tools/wvk/common.h"
#include "tools/wvk/io.h"
#include "tools/wvk/output.h"
#include "tools/wvk/plot.h"

namespace wvktool {
namespace {

// File names count the bands from 1 while the arrays count from 0, so callers pass k + 1. Both
// commands build the names here, which keeps what dwt2 writes and what idwt2 reads in step.
std::string BandPath(const std::string& prefix, int k) { return prefix + ".band" + std::to_string(k) + ".csv"; }
// The image's size and largest sample value beside the bands, so that the synthesis restores them.
std::string SizePath(const std::string& prefix) { return prefix + ".size.csv"; }

}  // namespace

// Reads the image, runs the library's analysis once, then writes four band files and the size
// file; the figure comes last and is drawn from the same matrices. The order of the bands in the
// call fixes their file numbers, and idwt2 relies on that order.
void AddDwt2(CLI::App& app) {
  auto* cmd = app.add_subcommand("dwt2", "one-level analysis of an image into four sub-bands");
  struct Opts {
    BankOptions bank;
    std::string input, prefix, mode = "symmetric", picture, svg;
    // A zoom of 0 stands for "not given". The range check of 1 to 64 applies to values from the
    // command line, so this default does not trip it.
    int32_t phase = 1, zoom = 0;
  };
  auto o = std::make_shared<Opts>();
  cmd->add_option("image", o->input, "image: PGM, PNG or a CSV matrix")->required();
  o->bank.Add(*cmd);
  cmd->add_option("-m,--mode", o->mode, kModeHelp)->capture_default_str();
  cmd->add_option("-p,--phase", o->phase, "decimation phase, 0 or 1")->capture_default_str();
  cmd->add_option("-o,--output", o->prefix,
                  "writes PREFIX.band1.csv .. PREFIX.band4.csv and PREFIX.size.csv (the image's rows, columns and "
                  "largest sample value, which idwt2 restores)")
      ->required();
  cmd->add_option("--picture", o->picture, "also draw the four sub-bands side by side, labelled (PNG or PGM)");
  cmd->add_option("--svg", o->svg, "also draw the four sub-bands as SVG");
  AddReadOptions(*cmd, false);
  cmd->add_option("--zoom", o->zoom,
                  "draw each sub-band pixel as zoom x zoom pixels (default: bands about 128 pixels wide)")
      ->check(CLI::Range(1, 64));
  cmd->callback([o] {
    // The mode and the picture names are checked before the image is read, so a bad option fails
    // before the transform is run or a band file written.
    const int32_t mode = ParseMode(o->mode);
    if (!o->picture.empty()) CheckPictureOutput(o->picture);
    if (!o->svg.empty()) CheckSvgOutput(o->svg);
    const FilterBank b = o->bank.Load();
    const Matrix img = ReadImage(o->input);
    Array2D image(img.rows, img.cols, img.values), band[4];
    Array1D low(b.analysisLow), high(b.analysisHigh);
    {
      // The inner braces end the life of this object before the files are written and the summary
      // is printed.
      Busy busy("dwt2");
      CheckExport("WvkAnalysisFilterBank2DH",
                  WvkAnalysisFilterBank2DH(image.handle, low.handle, high.handle, mode, o->phase, band[0].handle,
                                           band[1].handle, band[2].handle, band[3].handle));
    }
    // The bands are copied out of the library's arrays once, because both the CSV files and the
    // figure use them.
    Matrix m[4];
    for (int k = 0; k < 4; ++k) {
      m[k] = Matrix{band[k].rows(), band[k].cols(), band[k].values()};
      WriteMatrix(BandPath(o->prefix, k + 1), m[k]);
    }
    // Written as one row of three columns, for example 100, 80, 255 for a 100 x 80 image with
    // 8-bit samples. idwt2 rejects a size file of another shape.
    WriteColumns(SizePath(o->prefix), {"rows", "cols", "max_value"},
                 {{double(img.rows)}, {double(img.cols)}, {double(img.maxValue)}});
    std::printf("%d x %d image -> four %d x %d sub-bands in %s.band1.csv .. %s.band4.csv\n", img.rows, img.cols,
                m[0].rows, m[0].cols, o->prefix.c_str(), o->prefix.c_str());
    // The title uses the file name without its directory: pics/cat.png becomes cat.png. When there
    // is no slash, find_last_of returns npos, and npos + 1 wraps to 0, so the whole name is taken.
    if (!o->picture.empty() || !o->svg.empty())
      WriteFigure(SubbandPicture((b.name.empty() ? "" : b.name + " ") + "sub-bands of " +
                                     o->input.substr(o->input.find_last_of('/') + 1) + ", " + std::to_string(img.rows) +
                                     " x " + std::to_string(img.cols),
                                 m, o->zoom),
                  o->picture, o->svg);
  });
}

// The crop size and the sample maximum are settled first, from the options, the size file and the
// reference image in that order; then the bands are read and joined. The comparison comes last
// because it may have to read back the written image.
void AddIdwt2(CLI::App& app) {
  auto* cmd = app.add_subcommand("idwt2", "one-level synthesis of an image from four sub-bands");
  struct Opts {
    BankOptions bank;
    std::string prefix, output, compare;
    // Zero rows or cols mean "not decided yet". If no source below fills them in, the 0 goes to
    // the library, which then crops nothing.
    int32_t phase = 1, rows = 0, cols = 0;
  };
  auto o = std::make_shared<Opts>();
  cmd->add_option("prefix", o->prefix, "reads PREFIX.band1.csv .. PREFIX.band4.csv (as dwt2 writes them)")->required();
  o->bank.Add(*cmd);
  cmd->add_option("-p,--phase", o->phase, "phase, 0 or 1, as in the analysis")->capture_default_str();
  cmd->add_option("--rows", o->rows,
                  "crop to this many rows (default: the original's from PREFIX.size.csv, else the size of --compare, "
                  "else all)");
  cmd->add_option("--cols", o->cols,
                  "crop to this many columns (default: the original's from PREFIX.size.csv, else the size of "
                  "--compare, else all)");
  cmd->add_option("-o,--output", o->output,
                  "image: PNG or PGM (rounded, at the original's depth: 8 or 16 bits) or CSV (exact values)");
  cmd->add_option("--compare", o->compare,
                  "print the largest difference from this image, of the file as written when -o is an image");
  // This flag and --scale set fields of the object WriteRules() returns, not of Opts, because
  // WriteImage is handed just a path and a matrix.
  auto* clip = cmd->add_flag_function(
      "--clip", [](int64_t) { WriteRules().clip = true; }, "clamp image values outside the format's range");
  auto* scale = cmd->add_flag_function(
      "--scale", [](int64_t) { WriteRules().scale = true; }, "map the values' range linearly onto the format's range");
  // Clamping and rescaling are two different answers to out-of-range values, so CLI11 refuses the
  // pair.
  clip->excludes(scale);
  AddReadOptions(*cmd, false);
  cmd->callback([o] {
    // Without a file to write or an image to compare with, the synthesis would have no visible
    // result.
    if (o->output.empty() && o->compare.empty()) throw UsageError("give -o IMAGE, --compare IMAGE or both");
    if (!o->output.empty()) CheckImageOutput(o->output);
    const FilterBank b = o->bank.Load();
    int32_t maxValue = 0;
    std::error_code ec;
    // The overload with an error code returns false instead of throwing, so a path that cannot be
    // examined counts as having no size file.
    if (std::filesystem::exists(SizePath(o->prefix), ec)) {
      const Matrix size = ReadMatrix(SizePath(o->prefix), InputRules::kPoint);
      // The comparisons are written as the negation of "large enough", so a NaN fails them too and
      // is rejected before the casts below.
      if (size.cols != 3 || size.rows != 1 || !(size.values[0] >= 1 && size.values[1] >= 1 && size.values[2] >= 0))
        throw ToolError(SizePath(o->prefix) + " is not a size as dwt2 writes it (rows, cols, max_value)");
      // Fills in a value just where the user gave none: with --rows 50 and a stored 100, the
      // result has 50 rows.
      if (o->rows <= 0) o->rows = static_cast<int32_t>(size.values[0]);
      if (o->cols <= 0) o->cols = static_cast<int32_t>(size.values[1]);
      maxValue = static_cast<int32_t>(size.values[2]);
    }
    Matrix ref;
    if (!o->compare.empty()) {
      // Read before the synthesis because it may still supply the crop size. The size file was
      // handled earlier, so its values win over these.
      ref = ReadImage(o->compare);
      if (o->rows <= 0) o->rows = ref.rows;
      if (o->cols <= 0) o->cols = ref.cols;
      // A maximum of 0 counts as unknown, even when it came from the size file. If the reference
      // gives 0 as well, 255 is used when the image is assembled.
      if (maxValue == 0) maxValue = ref.maxValue;
    }
    // Held by pointer so that each array can be built inside the loop, once its file has told its
    // size.
    std::unique_ptr<Array2D> band[4];
    for (int k = 0; k < 4; ++k) {
      const Matrix m = ReadMatrix(BandPath(o->prefix, k + 1), InputRules::kPoint);
      band[k] = std::make_unique<Array2D>(m.rows, m.cols, m.values);
    }
    // The synthesis pair of the bank belongs here; dwt2 uses the analysis pair of the same bank,
    // so both commands need the same bank to match.
    Array1D low(b.synthesisLow), high(b.synthesisHigh);
    Array2D image;
    {
      Busy busy("idwt2");
      CheckExport("WvkSynthesisFilterBank2DH",
                  WvkSynthesisFilterBank2DH(band[0]->handle, band[1]->handle, band[2]->handle, band[3]->handle,
                                            low.handle, high.handle, o->phase, o->rows, o->cols, image.handle));
    }
    Matrix out{image.rows(), image.cols(), image.values(), maxValue > 0 ? maxValue : 255};
    if (!o->output.empty()) {
      WriteImage(o->output, out);
      // The comparison is of what the file holds: rounded, clipped or scaled as it was written.
      const std::string ext = Extension(o->output);
      // For CSV output, or with no output at all, the comparison uses the unrounded values in
      // memory.
      if (!o->compare.empty() && (ext == "png" || ext == "pgm")) {
        // A non-empty staged path means the image just written is to be read from there and not
        // from its final name. The format is passed along explicitly, so it does not depend on how
        // the staged file is called.
        const std::string staged = StagedPath(o->output);
        out = ReadImageAs(staged.empty() ? o->output : staged, ext);
      }
    }
    if (!o->compare.empty()) {
      // The loop below uses one index for both images, so equal sizes are a precondition. They can
      // differ when, for instance, --rows 50 meets a reference of 100 rows.
      if (out.rows != ref.rows || out.cols != ref.cols)
        throw ToolError("the reconstruction is " + std::to_string(out.rows) + " x " + std::to_string(out.cols) + ", " +
                        o->compare + " is " + std::to_string(ref.rows) + " x " + std::to_string(ref.cols));
      double worst = 0;
      for (std::size_t i = 0; i < out.values.size(); ++i)
        worst = std::max(worst, std::fabs(out.values[i] - ref.values[i]));
      std::printf("max |reconstruction - %s| = %.3g\n", o->compare.c_str(), worst);
    }
  });
}

}  // namespace wvktool
