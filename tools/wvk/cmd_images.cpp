// dwt2 and idwt2: one level of the separable image transform and its inverse.
#include <algorithm>
#include <cmath>
#include <memory>

#include "tools/wvk/common.h"
#include "tools/wvk/io.h"
#include "tools/wvk/plot.h"

namespace wvktool {
namespace {

std::string BandPath(const std::string& prefix, int k) { return prefix + ".band" + std::to_string(k) + ".csv"; }

}  // namespace

void AddDwt2(CLI::App& app) {
  auto* cmd = app.add_subcommand("dwt2", "one-level analysis of an image into four sub-bands");
  struct Opts {
    BankOptions bank;
    std::string input, prefix, mode = "symmetric", picture, svg;
    int32_t phase = 1, zoom = 0;
  };
  auto o = std::make_shared<Opts>();
  cmd->add_option("image", o->input, "image: PGM, PNG or a CSV matrix")->required();
  o->bank.Add(*cmd);
  cmd->add_option("-m,--mode", o->mode, kModeHelp)->capture_default_str();
  cmd->add_option("-p,--phase", o->phase, "decimation phase, 0 or 1")->capture_default_str();
  cmd->add_option("-o,--output", o->prefix, "writes PREFIX.band1.csv .. PREFIX.band4.csv")->required();
  cmd->add_option("--picture", o->picture, "also draw the four sub-bands side by side, labelled (PNG or PGM)");
  cmd->add_option("--svg", o->svg, "also draw the four sub-bands as SVG");
  cmd->add_option("--zoom", o->zoom,
                  "draw each sub-band pixel as zoom x zoom pixels (default: bands about 128 pixels wide)")
      ->check(CLI::Range(1, 64));
  cmd->callback([o] {
    const Matrix img = ReadImage(o->input);
    const FilterBank b = o->bank.Load();
    Array2D image(img.rows, img.cols, img.values), band[4];
    Array1D low(b.analysisLow), high(b.analysisHigh);
    CheckExport("WvkAnalysisFilterBank2DH",
                WvkAnalysisFilterBank2DH(image.handle, low.handle, high.handle, ParseMode(o->mode), o->phase,
                                         band[0].handle, band[1].handle, band[2].handle, band[3].handle));
    Matrix m[4];
    for (int k = 0; k < 4; ++k) {
      m[k] = Matrix{band[k].rows(), band[k].cols(), band[k].values()};
      WriteMatrix(BandPath(o->prefix, k + 1), m[k]);
    }
    std::printf("%d x %d image -> four %d x %d sub-bands in %s.band1.csv .. %s.band4.csv\n", img.rows, img.cols,
                m[0].rows, m[0].cols, o->prefix.c_str(), o->prefix.c_str());
    if (!o->picture.empty() || !o->svg.empty())
      WriteFigure(SubbandPicture((b.name.empty() ? "" : b.name + " ") + "sub-bands of " +
                                     o->input.substr(o->input.find_last_of('/') + 1) + ", " + std::to_string(img.rows) +
                                     " x " + std::to_string(img.cols),
                                 m, o->zoom),
                  o->picture, o->svg);
  });
}

void AddIdwt2(CLI::App& app) {
  auto* cmd = app.add_subcommand("idwt2", "one-level synthesis of an image from four sub-bands");
  struct Opts {
    BankOptions bank;
    std::string prefix, output, compare;
    int32_t phase = 1, rows = 0, cols = 0;
  };
  auto o = std::make_shared<Opts>();
  cmd->add_option("prefix", o->prefix, "reads PREFIX.band1.csv .. PREFIX.band4.csv (as dwt2 writes them)")->required();
  o->bank.Add(*cmd);
  cmd->add_option("-p,--phase", o->phase, "phase, 0 or 1, as in the analysis")->capture_default_str();
  cmd->add_option("--rows", o->rows, "crop to this many rows (default: the size of --compare, else all)");
  cmd->add_option("--cols", o->cols, "crop to this many columns (default: as --rows)");
  cmd->add_option("-o,--output", o->output, "image: PNG or PGM (rounded to 0..255) or CSV (exact values)");
  cmd->add_option("--compare", o->compare, "print the largest difference from this image");
  cmd->callback([o] {
    if (o->output.empty() && o->compare.empty()) throw ToolError("give -o IMAGE, --compare IMAGE or both");
    const FilterBank b = o->bank.Load();
    Matrix ref;
    if (!o->compare.empty()) {
      ref = ReadImage(o->compare);
      if (o->rows <= 0) o->rows = ref.rows;
      if (o->cols <= 0) o->cols = ref.cols;
    }
    std::unique_ptr<Array2D> band[4];
    for (int k = 0; k < 4; ++k) {
      const Matrix m = ReadMatrix(BandPath(o->prefix, k + 1));
      band[k] = std::make_unique<Array2D>(m.rows, m.cols, m.values);
    }
    Array1D low(b.synthesisLow), high(b.synthesisHigh);
    Array2D image;
    CheckExport("WvkSynthesisFilterBank2DH",
                WvkSynthesisFilterBank2DH(band[0]->handle, band[1]->handle, band[2]->handle, band[3]->handle,
                                          low.handle, high.handle, o->phase, o->rows, o->cols, image.handle));
    const Matrix out{image.rows(), image.cols(), image.values()};
    if (!o->output.empty()) WriteImage(o->output, out);
    if (!o->compare.empty()) {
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
