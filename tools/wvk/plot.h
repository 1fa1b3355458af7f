// Pictures drawn by the tool with cairo: line plots, a scalogram and the image sub-bands, with
// anti-aliased text, axes, tick labels and colour scales, written as PNG (or PGM) and SVG.
#ifndef WVK_TOOLS_WVK_PLOT_H
#define WVK_TOOLS_WVK_PLOT_H

#include <cairo.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "tools/wvk/io.h"

namespace wvktool {

using Rgb = std::array<uint8_t, 3>;

// Margins of every plot: the data area starts kPlotLeft pixels from the left edge and kPlotTop from
// the top; a scalogram's colour scale sits kScaleGap pixels right of its data area, kScaleWidth wide.
inline constexpr int kPlotLeft = 80, kPlotTop = 36, kPlotRight = 24, kPlotBottom = 56;
inline constexpr int kScaleGap = 16, kScaleWidth = 20, kScaleLabels = 80;
// The smallest scalogram data area that holds its tick labels and the colour scale's five labels.
inline constexpr int kMinScalogramWidth = 120, kMinScalogramHeight = 80;
// The sub-band picture: kBandMargin pixels around and between the bands, a caption strip kBandCaption
// pixels high above each band, the title above all.
inline constexpr int kBandMargin = 8, kBandCaption = 18;

// The colour of a value t in [0, 1] on the scalogram's scale (dark blue through green to yellow).
Rgb ColourScale(double t);
// NaN and infinite values are drawn in this colour, which is on no scale, and counted in the labels.
inline constexpr Rgb kNotFinite{255, 0, 255};

// A picture: its size in pixels and the drawing, replayed by cairo onto each output surface.
struct Figure {
  int width = 0, height = 0;
  bool grey = false;  // drawn in shades of grey only: written as a grey image where the format has one
  std::function<void(cairo_t*)> draw;
};

// The figure as an RGB raster.
Picture Rasterise(const Figure& f);
// Writes the figure as a raster to `raster` (PNG, or PGM for a .pgm name; a grey figure as a grey image)
// and as SVG to `svg`; an empty name is skipped.
void WriteFigure(const Figure& f, const std::string& raster, const std::string& svg);

struct Series {
  std::string name;
  Rgb colour;
  std::vector<double> y;
};

// Plots series over x in a data area of width x height pixels, with a title, axis labels and a legend.
// A NaN or infinite value breaks its line; the legend counts them.
Figure LinePlot(const std::string& title, const std::string& xLabel, const std::string& yLabel,
                const std::vector<double>& x, const std::vector<Series>& series, int width = 640, int height = 320);

// How a scalogram is labelled and coloured.
struct ScalogramStyle {
  std::string timeLabel = "time (samples)";
  // Colours by log10 |W| over the largest magnitude's top four decades (or down to the smallest non-zero
  // magnitude, if higher) instead of by |W|.
  bool log = false;
};

// Draws |coefficients| of a rows x cols matrix (rows: times, cols: scales) with time along the x axis and
// the scales down the y axis (first scale at the top), in a data area of width x height pixels (time
// times[i] at the left edge of the columns from i * width / rows on), coloured so that 0 is the bottom of
// the colour scale and the largest finite magnitude its top. A data area below kMinScalogramWidth x
// kMinScalogramHeight is refused (ToolError).
Figure Scalogram(const std::string& title, const Matrix& m, const std::vector<double>& times,
                 const std::vector<double>& scales, int width, int height, const ScalogramStyle& style = {});

// The four sub-bands of a one-level image analysis (band1 .. band4), each drawn zoom x zoom pixels per
// coefficient in grey and captioned with its name (LL, LH, HL, HH: the filters along the lines, then
// along the columns) and size: LL top left from black (its smallest value) to white (its largest), HL
// top right, LH bottom left and HH bottom right with mid grey for 0 and black or white for the largest
// magnitude. zoom 0 chooses bands 128 pixels wide (up to 16 pixels per coefficient) or the least zoom that
// fits the captions, if more; a zoom whose bands are narrower than
// their captions is refused (ToolError) with the least that fits.
Figure SubbandPicture(const std::string& title, const Matrix bands[4], int zoom);
// The top-left pixel of band k (0 .. 3 for band1 .. band4) in SubbandPicture's layout.
std::array<int, 2> SubbandOrigin(int k, int bandRows, int bandCols, int zoom);

}  // namespace wvktool

#endif
