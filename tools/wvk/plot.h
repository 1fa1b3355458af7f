// Pictures drawn by the tool: line plots and a scalogram, with axes, tick labels and a colour scale,
// in plain RGB rasters written as PNG.
#ifndef WVK_TOOLS_WVK_PLOT_H
#define WVK_TOOLS_WVK_PLOT_H

#include <array>
#include <string>
#include <vector>

#include "tools/wvk/io.h"

namespace wvktool {

using Rgb = std::array<uint8_t, 3>;

// Margins of every plot: the data area starts kPlotLeft pixels from the left edge and kPlotTop from
// the top; a scalogram's colour scale sits kScaleGap pixels right of its data area, kScaleWidth wide.
inline constexpr int kPlotLeft = 80, kPlotTop = 36, kPlotRight = 24, kPlotBottom = 56;
inline constexpr int kScaleGap = 16, kScaleWidth = 20, kScaleLabels = 80;

// The colour of a value t in [0, 1] on the scalogram's scale (dark blue through green to yellow).
Rgb ColourScale(double t);

struct Series {
  std::string name;
  Rgb colour;
  std::vector<double> y;
};

// Plots series over x in a data area of width x height pixels, with a title, axis labels and a legend.
Picture LinePlot(const std::string& title, const std::string& xLabel, const std::string& yLabel,
                 const std::vector<double>& x, const std::vector<Series>& series, int width = 640, int height = 320);

// Draws |coefficients| of a rows x cols matrix (rows: times, cols: scales) with time along the x axis and
// the scales down the y axis (first scale at the top), in a data area of width x height pixels, scaled
// so that 0 is the bottom of the colour scale and the largest magnitude its top.
Picture Scalogram(const std::string& title, const Matrix& m, const std::vector<double>& times,
                  const std::vector<double>& scales, int width, int height);

}  // namespace wvktool

#endif
