/*
 * Draws line plots and colour maps of matrix magnitudes into RGB rasters in memory. Both entry
 * points size a white Canvas as data area plus margins, map values to pixels, draw, and move the
 * raster out at the end. Later drawing overwrites earlier pixels, so the order of calls decides
 * what stays visible: grid lines go in before the curves that cross them. Tick positions and
 * number labels come from shared helpers, so both kinds of picture get the same style of axis.
 */
#include "tools/wvk/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace wvktool {
namespace {

// A 5 x 7 pixel font: seven rows of five bits per character, most significant bit at the left, and two
// more rows below the line for the letters that descend.
struct Glyph {
  char c;
  uint8_t rows[9];
};
// Entries that list seven rows leave the last two zero, so only characters with a descender draw
// below the line. Not every capital has an entry; FindGlyph covers the rest.
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1E}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'g', {0x00, 0x00, 0x0F, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'j', {0x02, 0x00, 0x06, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'p', {0x00, 0x00, 0x1E, 0x11, 0x11, 0x11, 0x1E, 0x10, 0x10}},
    {'q', {0x00, 0x00, 0x0F, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x01}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
    {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0D}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'w', {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0A}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'y', {0x00, 0x00, 0x11, 0x11, 0x11, 0x11, 0x0F, 0x01, 0x0E}},
    {'z', {0x00, 0x00, 0x1F, 0x02, 0x04, 0x08, 0x1F}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C, 0x04, 0x08}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'|', {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'/', {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
};

// A capital without its own glyph is drawn as the small letter, so 'T' looks up 't'. The recursion
// ends after one step because a small letter is outside 'A'..'Z'. Other characters missing from
// the table give nullptr, which the text methods show as a blank cell.
const Glyph* FindGlyph(char c) {
  for (const Glyph& g : kFont)
    if (g.c == c) return &g;
  if (c >= 'A' && c <= 'Z') return FindGlyph(static_cast<char>(c - 'A' + 'a'));
  return nullptr;
}

constexpr Rgb kBlack{0, 0, 0}, kGrid{225, 225, 225};

class Canvas {
 public:
  // The raster starts white, three bytes per pixel. The cast makes the whole product a size_t, so
  // a large picture does not overflow int.
  Canvas(int w, int h) { p_.width = w, p_.height = h, p_.rgb.assign(static_cast<std::size_t>(w) * h * 3, 255); }
  // Pixels outside the raster are dropped here, so lines, rectangles and text may run over the
  // edge without clipping of their own.
  void Set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= p_.width || y >= p_.height) return;
    // Pixels are stored row by row: in a raster 10 wide, x = 1, y = 2 is pixel 21 and starts at
    // byte 63.
    std::memcpy(&p_.rgb[3 * (static_cast<std::size_t>(y) * p_.width + x)], c.data(), 3);
  }
  void Line(double x0, double y0, double x1, double y1, Rgb c) {
    // One step more than the longer extent keeps successive points less than a pixel apart on both
    // axes, so the line has no gaps. It also keeps steps at 1 or more, so a line of zero length
    // does not divide by zero.
    const int steps = static_cast<int>(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
    for (int i = 0; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      Set(static_cast<int>(std::lround(x0 + t * (x1 - x0))), static_cast<int>(std::lround(y0 + t * (y1 - y0))), c);
    }
  }
  // Both corners are included: x from 8 to 22 fills 15 columns.
  void Rect(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Set(x, y, c);
  }
  // Each character takes 5 pixels and a 1-pixel gap, with no gap after the last: three characters
  // are 17 wide. An empty string gives -1.
  static int TextWidth(const std::string& s) { return static_cast<int>(s.size()) * 6 - 1; }
  void Text(int x, int y, const std::string& s, Rgb c) {
    for (char ch : s) {
      if (const Glyph* g = FindGlyph(ch))
        for (int r = 0; r < 9; ++r)
          for (int b = 0; b < 5; ++b)
            if (g->rows[r] & (0x10 >> b)) Set(x + b, y + r, c);
      // The pen advances even when no glyph was found, which keeps the drawn width equal to
      // TextWidth.
      x += 6;
    }
  }
  // Text read from bottom to top, its first character lowest, starting at (x, y).
  void TextUp(int x, int y, const std::string& s, Rgb c) {
    for (char ch : s) {
      // The glyph is turned a quarter counter-clockwise: its rows run to the right from x and its
      // columns run upwards from y.
      if (const Glyph* g = FindGlyph(ch))
        for (int r = 0; r < 9; ++r)
          for (int b = 0; b < 5; ++b)
            if (g->rows[r] & (0x10 >> b)) Set(x + r, y - b, c);
      y -= 6;
    }
  }
  // The raster is moved out, so this must be the last call on a canvas.
  Picture Take() { return std::move(p_); }

 private:
  Picture p_;
};

// Zero and magnitudes from 0.001 up to 100000 use four significant digits, the rest an exponent
// with two decimals: 0.25 stays "0.25" and 123456 becomes "1.23e+05". The short form also switches
// to an exponent from 10000 up, so 20000 reads "2e+04".
std::string Label(double v) {
  char buf[32];
  if (v == 0 || (std::fabs(v) >= 1e-3 && std::fabs(v) < 1e5))
    std::snprintf(buf, sizeof buf, "%.4g", v);
  else
    std::snprintf(buf, sizeof buf, "%.2e", v);
  return buf;
}

// About five round tick values covering [lo, hi].
std::vector<double> Ticks(double lo, double hi) {
  std::vector<double> ticks;
  // Written as a negation so that a NaN bound also ends here; past this point the range is
  // positive, as log10 needs.
  if (!(hi > lo)) return {lo};
  const double raw = (hi - lo) / 5;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  // The raw step is rounded to 1, 2, 5 or 10 times a power of ten. For -0.5 .. 10.5 it is 2.2, so
  // the step is 2 and the ticks are 0, 2, 4, 6, 8 and 10.
  const double unit = raw / mag < 1.5 ? 1 : raw / mag < 3 ? 2 : raw / mag < 7 ? 5 : 10;
  const double step = unit * mag;
  // The small tolerance keeps a tick at hi that accumulated rounding has pushed just past it.
  // Values next to zero become exactly 0.0, which avoids a "-0" label and lets LinePlot find the
  // zero line with ==.
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
    ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  return ticks;
}

// The frame lies one pixel outside the data area, so it covers no data.
void Axes(Canvas& cv, int w, int h, const std::string& title, const std::string& xLabel, const std::string& yLabel) {
  const int x0 = kPlotLeft, y0 = kPlotTop;
  cv.Line(x0 - 1, y0 - 1, x0 + w, y0 - 1, kBlack);
  cv.Line(x0 - 1, y0 + h, x0 + w, y0 + h, kBlack);
  cv.Line(x0 - 1, y0 - 1, x0 - 1, y0 + h, kBlack);
  cv.Line(x0 + w, y0 - 1, x0 + w, y0 + h, kBlack);
  cv.Text(x0 + (w - Canvas::TextWidth(title)) / 2, 14, title, kBlack);
  cv.Text(x0 + (w - Canvas::TextWidth(xLabel)) / 2, y0 + h + 34, xLabel, kBlack);
  // TextUp starts at the bottom of the text, so half the label's width is added to the middle:
  // with h = 320, a label 29 wide starts at y = 210 and ends at 182.
  cv.TextUp(8, y0 + (h + Canvas::TextWidth(yLabel)) / 2, yLabel, kBlack);
}

// Ticks along the x axis for values lo .. hi at the first and last pixel columns; with `span` the axis
// covers lo .. hi as w columns, a value at the left edge of its column (one column per sample block).
void XTicks(Canvas& cv, int w, int h, double lo, double hi, bool span = false) {
  // With span, hi itself would land on column w, just outside the data area, so ticks stop one
  // column's worth earlier. For 0 .. 100 over 500 columns the limit is 99.8 and the tick for 20
  // falls on column 100. hi must differ from lo, because the position divides by their difference.
  for (double t : Ticks(lo, span ? hi - (hi - lo) / w : hi)) {
    const int x = kPlotLeft + static_cast<int>(std::lround((t - lo) / (hi - lo) * (span ? w : w - 1)));
    cv.Line(x, kPlotTop + h, x, kPlotTop + h + 4, kBlack);
    const std::string s = Label(t);
    cv.Text(x - Canvas::TextWidth(s) / 2, kPlotTop + h + 8, s, kBlack);
  }
}

}  // namespace

Rgb ColourScale(double t) {
  static constexpr Rgb kStops[] = {{48, 18, 90}, {50, 90, 160}, {30, 160, 140}, {120, 200, 70}, {250, 230, 40}};
  // NaN takes the lowest colour; other values outside the range take the nearest end.
  t = std::isnan(t) ? 0 : std::clamp(t, 0.0, 1.0);
  const double s = t * 4;
  // The cap at 3 keeps i + 1 inside the five stops: t = 1 gives i = 3 and f = 1, the last stop
  // itself. For t = 0.6, s is 2.4, and 0.6 of stop 2 plus 0.4 of stop 3 gives {66, 176, 112}.
  const int i = std::min(static_cast<int>(s), 3);
  const double f = s - i;
  Rgb c;
  for (int k = 0; k < 3; ++k)
    c[static_cast<std::size_t>(k)] = static_cast<uint8_t>(
        std::lround(kStops[i][static_cast<std::size_t>(k)] * (1 - f) + kStops[i + 1][static_cast<std::size_t>(k)] * f));
  return c;
}

Picture LinePlot(const std::string& title, const std::string& xLabel, const std::string& yLabel,
                 const std::vector<double>& x, const std::vector<Series>& series, int width, int height) {
  Canvas cv(kPlotLeft + width + kPlotRight, kPlotTop + height + kPlotBottom);
  // The range comes from the first and last entries only, so x must be in ascending order. An
  // empty or single-valued x gets a range one unit wide, which keeps px from dividing by zero.
  double xlo = x.empty() ? 0 : x.front(), xhi = x.empty() ? 1 : x.back();
  if (!(xhi > xlo)) xhi = xlo + 1;
  // Starting both bounds at 0 keeps the zero line in every plot. Data from 2 to 10 gives 0 .. 10,
  // padded by 5% to -0.5 .. 10.5; all-zero data gives -1 .. 1.
  double ylo = 0, yhi = 0;
  for (const Series& s : series)
    for (double v : s.y)
      if (std::isfinite(v)) ylo = std::min(ylo, v), yhi = std::max(yhi, v);
  const double pad = (yhi - ylo) * 0.05 + (yhi == ylo ? 1 : 0);
  ylo -= pad, yhi += pad;
  auto px = [&](double v) { return kPlotLeft + (v - xlo) / (xhi - xlo) * (width - 1); };
  // Rows count downwards, so the value is subtracted from yhi: yhi falls on the first row and ylo
  // on the last.
  auto py = [&](double v) { return kPlotTop + (yhi - v) / (yhi - ylo) * (height - 1); };
  for (double t : Ticks(ylo, yhi)) {
    const int y = static_cast<int>(std::lround(py(t)));
    cv.Line(kPlotLeft, y, kPlotLeft + width - 1, y, t == 0 ? Rgb{160, 160, 160} : kGrid);
    cv.Line(kPlotLeft - 5, y, kPlotLeft - 1, y, kBlack);
    const std::string s = Label(t);
    cv.Text(kPlotLeft - 8 - Canvas::TextWidth(s), y - 3, s, kBlack);
  }
  XTicks(cv, width, height, xlo, xhi);
  Axes(cv, width, height, title, xLabel, yLabel);
  int legendX = kPlotLeft + 8;
  for (const Series& s : series) {
    const std::size_t n = std::min(x.size(), s.y.size());
    for (std::size_t i = 1; i < n; ++i) cv.Line(px(x[i - 1]), py(s.y[i - 1]), px(x[i]), py(s.y[i]), s.colour);
    // A single point makes no segment, so it is set as one pixel.
    if (n == 1) cv.Set(static_cast<int>(px(x[0])), static_cast<int>(py(s.y[0])), s.colour);
    cv.Rect(legendX, kPlotTop + 8, legendX + 14, kPlotTop + 10, s.colour);
    cv.Text(legendX + 18, kPlotTop + 6, s.name, kBlack);
    legendX += 18 + Canvas::TextWidth(s.name) + 16;
  }
  return cv.Take();
}

Picture Scalogram(const std::string& title, const Matrix& m, const std::vector<double>& times,
                  const std::vector<double>& scales, int width, int height) {
  Canvas cv(kPlotLeft + width + kScaleGap + kScaleWidth + kScaleLabels, kPlotTop + height + kPlotBottom);
  double top = 0;
  for (double v : m.values)
    if (std::isfinite(v)) top = std::max(top, std::fabs(v));
  // An all-zero matrix is divided by 1 instead of 0 and takes the lowest colour throughout.
  const double norm = top > 0 ? top : 1;
  for (int py = 0; py < height; ++py) {
    // Each pixel shows the one cell it falls in, without interpolation: with 32 scales over 400
    // rows, pixel row 399 shows scale 31. The product is taken in 64 bits so it cannot overflow
    // int.
    const int c = std::min(m.cols - 1, static_cast<int>(static_cast<int64_t>(py) * m.cols / height));
    for (int px = 0; px < width; ++px) {
      const int r = std::min(m.rows - 1, static_cast<int>(static_cast<int64_t>(px) * m.rows / width));
      // A matrix without rows or columns makes the index -1, and the area stays white.
      if (r < 0 || c < 0) continue;
      const double v = m.values[static_cast<std::size_t>(r) * m.cols + c];
      cv.Set(kPlotLeft + px, kPlotTop + py, ColourScale(std::fabs(v) / norm));
    }
  }
  // Time i * step covers the columns from i * width / rows on.
  if (!times.empty()) {
    // The first two times set the spacing, so times must be evenly spaced. The axis ends one step
    // after the last time, because each sample fills a block of columns.
    const double step = times.size() > 1 ? times[1] - times[0] : 1;
    XTicks(cv, width, height, times.front(), times.front() + step * static_cast<double>(times.size()), true);
  }
  // Scale ticks: at most about eight of the scales, at the centres of their rows.
  const int every = std::max(1, m.cols / 8);
  // With 32 scales every fourth is labelled; with fewer than 16, each one is. The loop does not
  // run for zero columns, so the division by m.cols is never by zero.
  for (int c = 0; c < m.cols && c < static_cast<int>(scales.size()); c += every) {
    const int y = kPlotTop + static_cast<int>((c + 0.5) * height / m.cols);
    cv.Line(kPlotLeft - 5, y, kPlotLeft - 1, y, kBlack);
    const std::string s = Label(scales[static_cast<std::size_t>(c)]);
    cv.Text(kPlotLeft - 8 - Canvas::TextWidth(s), y - 3, s, kBlack);
  }
  Axes(cv, width, height, title, "time (samples)", "scale");
  // Colour scale: 0 at the bottom, the largest magnitude at the top, five labels.
  const int sx = kPlotLeft + width + kScaleGap;
  for (int py = 0; py < height; ++py)
    cv.Line(sx, kPlotTop + py, sx + kScaleWidth - 1, kPlotTop + py,
            ColourScale(1.0 - static_cast<double>(py) / (height - 1)));
  cv.Line(sx - 1, kPlotTop - 1, sx + kScaleWidth, kPlotTop - 1, kBlack);
  cv.Line(sx - 1, kPlotTop + height, sx + kScaleWidth, kPlotTop + height, kBlack);
  // Labels use top, not norm, so an all-zero matrix shows 0 at all five marks.
  for (int k = 0; k <= 4; ++k) {
    const int y = kPlotTop + static_cast<int>(std::lround((height - 1) * (1 - k / 4.0)));
    cv.Line(sx + kScaleWidth, y, sx + kScaleWidth + 3, y, kBlack);
    cv.Text(sx + kScaleWidth + 6, y - 3, Label(top * k / 4.0), kBlack);
  }
  cv.Text(sx - 2, kPlotTop + height + 8, "|W|", kBlack);
  return cv.Take();
}

}  // namespace wvktool
