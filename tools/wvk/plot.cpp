// Pictures drawn with cairo: every figure is one drawing replayed onto an image surface (PNG, PGM) or
// an SVG surface, so the raster and the vector file show the same thing.
#include "tools/wvk/plot.h"

#include <cairo-svg.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/wvk/host.h"
#include "tools/wvk/output.h"

namespace wvktool {
namespace {

constexpr Rgb kBlack{0, 0, 0}, kGrid{225, 225, 225}, kZeroLine{160, 160, 160};
constexpr double kTitleSize = 14, kLabelSize = 12, kTickSize = 11;

void SetColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0); }

// cairo and fontconfig keep their font caches until the process ends; they are released at exit, so that
// the leak checker of sanitizer builds sees only real leaks.
struct FontCaches {
  ~FontCaches() {
    cairo_debug_reset_static_data();
    FcFini();
  }
};

void Font(cairo_t* cr, double size) {
  static FontCaches release;
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  // Grey anti-aliasing, never coloured sub-pixel fringes: a grey figure stays grey.
  std::unique_ptr<cairo_font_options_t, void (*)(cairo_font_options_t*)> o(cairo_font_options_create(),
                                                                           cairo_font_options_destroy);
  cairo_font_options_set_antialias(o.get(), CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, o.get());
}

// A context on a 1 x 1 surface, for measuring text before a figure's size is known.
struct Measure {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(s);
  ~Measure() { cairo_destroy(cr), cairo_surface_destroy(s); }
};

double TextWidth(cairo_t* cr, const std::string& s) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

double TextWidth(const std::string& s, double size) {
  Measure m;
  Font(m.cr, size);
  return TextWidth(m.cr, s);
}

// s, or its start and "..." if it is wider than `room` pixels.
std::string Fit(cairo_t* cr, std::string s, double room) {
  if (TextWidth(cr, s) <= room) return s;
  while (!s.empty() && TextWidth(cr, s + "...") > room) s.pop_back();
  return s + "...";
}

enum class Align { kLeft, kCentre, kRight };

// Text whose box starts at top y, placed by x as `align` says.
void Text(cairo_t* cr, double x, double y, const std::string& s, Align align = Align::kLeft, Rgb c = kBlack) {
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  const double w = TextWidth(cr, s);
  const double left = align == Align::kLeft ? x : align == Align::kCentre ? x - w / 2 : x - w;
  SetColour(cr, c);
  cairo_move_to(cr, left, y + fe.ascent);
  cairo_show_text(cr, s.c_str());
}

// Text read from bottom to top, centred on (x, y), its top towards the left edge.
void TextUp(cairo_t* cr, double x, double y, const std::string& s) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, -M_PI / 2);
  Text(cr, 0, 0, s, Align::kCentre);
  cairo_restore(cr);
}

// A one-pixel line along pixel row or column centres, from pixel (x0, y0) to pixel (x1, y1).
void PixelLine(cairo_t* cr, int x0, int y0, int x1, int y1, Rgb c) {
  SetColour(cr, c);
  cairo_set_line_width(cr, 1);
  cairo_move_to(cr, x0 + 0.5 - (x0 == x1 ? 0 : 0.5), y0 + 0.5 - (y0 == y1 ? 0 : 0.5));
  cairo_line_to(cr, x1 + 0.5 + (x0 == x1 ? 0 : 0.5), y1 + 0.5 + (y0 == y1 ? 0 : 0.5));
  cairo_stroke(cr);
}

void FillRect(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  SetColour(cr, c);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// A w x h raster of colours, painted pixel for pixel with its top left at (x, y).
class Raster {
 public:
  Raster(int w, int h) : s_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)) {}
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;
  ~Raster() { cairo_surface_destroy(s_); }
  void Set(int x, int y, Rgb c) {
    auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s_) +
                                            static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s_));
    row[x] = (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
  }
  void Paint(cairo_t* cr, int x, int y) const {
    cairo_surface_mark_dirty(s_);
    cairo_save(cr);
    cairo_set_source_surface(cr, s_, x, y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, x, y, cairo_image_surface_get_width(s_), cairo_image_surface_get_height(s_));
    cairo_fill(cr);
    cairo_restore(cr);
  }

 private:
  cairo_surface_t* s_;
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

// The frame around a w x h data area, the title centred over the figure's width and the axis labels.
void Axes(cairo_t* cr, int figureWidth, int w, int h, const std::string& title, const std::string& xLabel,
          const std::string& yLabel, double legendEnd = 0) {
  const int x0 = kPlotLeft, y0 = kPlotTop;
  SetColour(cr, kBlack);
  cairo_set_line_width(cr, 1);
  cairo_rectangle(cr, x0 - 0.5, y0 - 0.5, w + 1, h + 1);
  cairo_stroke(cr);
  Font(cr, kTitleSize);
  Text(cr, x0 + w / 2.0, 10, Fit(cr, title, figureWidth - 8), Align::kCentre);
  Font(cr, kLabelSize);
  // Centred below the axis, or right of a legend that ends at legendEnd on the same row.
  Text(cr, std::max(x0 + w / 2.0, legendEnd + TextWidth(cr, xLabel) / 2), y0 + h + 30, xLabel, Align::kCentre);
  TextUp(cr, 10, y0 + h / 2.0, yLabel);
}

// Ticks along the x axis for values lo .. hi at the first and last pixel columns; with `span` the axis
// covers lo .. hi as w columns, a value at the left edge of its column (one column per sample block).
void XTicks(cairo_t* cr, int w, int h, double lo, double hi, bool span = false) {
  Font(cr, kTickSize);
  for (double t : Ticks(lo, span ? hi - (hi - lo) / w : hi)) {
    const int x = kPlotLeft + static_cast<int>(std::lround((t - lo) / (hi - lo) * (span ? w : w - 1)));
    PixelLine(cr, x, kPlotTop + h + 1, x, kPlotTop + h + 4, kBlack);
    Text(cr, x + 0.5, kPlotTop + h + 8, Label(t), Align::kCentre);
  }
}

// A y tick at pixel row y with its label left of the axis.
void YTick(cairo_t* cr, int y, const std::string& label) {
  PixelLine(cr, kPlotLeft - 5, y, kPlotLeft - 2, y, kBlack);
  Font(cr, kTickSize);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  Text(cr, kPlotLeft - 8, y + 0.5 - fe.ascent / 2 - 1, label, Align::kRight);
}

std::size_t NotFinite(const std::vector<double>& v) {
  return static_cast<std::size_t>(std::count_if(v.begin(), v.end(), [](double x) { return !std::isfinite(x); }));
}

void Paint(const Figure& f, cairo_t* cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  f.draw(cr);
}

using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;

// The figure drawn on a white RGB image surface.
Surface Render(const Figure& f) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, f.width, f.height), cairo_surface_destroy);
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
    throw ToolError("cannot draw a " + std::to_string(f.width) + " x " + std::to_string(f.height) + " picture");
  cairo_t* cr = cairo_create(s.get());
  Paint(f, cr);
  cairo_destroy(cr);
  cairo_surface_flush(s.get());
  return s;
}

cairo_status_t AppendBytes(void* out, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// Through the tool's staged output (written in binary mode), like every other file the tool writes.
void WriteBytes(const std::string& path, const std::string& bytes) {
  TextOutput out(path);
  std::fwrite(bytes.data(), 1, bytes.size(), out.file());
  out.Close();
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

Picture Rasterise(const Figure& f) {
  const Surface s = Render(f);
  Picture p;
  p.width = f.width, p.height = f.height;
  p.rgb.resize(static_cast<std::size_t>(f.width) * f.height * 3);
  const unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < f.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < f.width; ++x) {
      uint8_t* o = &p.rgb[3 * (static_cast<std::size_t>(y) * f.width + x)];
      o[0] = static_cast<uint8_t>(row[x] >> 16), o[1] = static_cast<uint8_t>(row[x] >> 8),
      o[2] = static_cast<uint8_t>(row[x]);
    }
  }
  return p;
}

void WriteFigure(const Figure& f, const std::string& raster, const std::string& svg) {
  // Both names are checked before either file is written.
  const std::string ext = raster.empty() ? "" : Extension(raster);
  if (!raster.empty() && ext != "png" && ext != "pgm")
    throw ToolError(raster + ": a picture is written as .png or .pgm");
  if (ext == "pgm" && !f.grey)
    throw ToolError(raster +
                    ": this picture has colours (NaN or infinite values are drawn in magenta), which "
                    "PGM cannot hold: write it as .png or .svg");
  if (!svg.empty() && Extension(svg) != "svg") throw ToolError(svg + ": an SVG picture is written to a .svg name");
  if (!raster.empty()) {
    Surface s = Render(f);
    std::string bytes;
    if (f.grey) {
      // One grey byte per pixel: a PGM, or a grey PNG from an A8 surface (cairo writes its alpha as grey).
      Surface grey(cairo_image_surface_create(CAIRO_FORMAT_A8, f.width, f.height), cairo_surface_destroy);
      const int from = cairo_image_surface_get_stride(s.get()), to = cairo_image_surface_get_stride(grey.get());
      if (ext == "pgm") bytes = "P5\n" + std::to_string(f.width) + " " + std::to_string(f.height) + "\n255\n";
      for (int y = 0; y < f.height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s.get()) + std::ptrdiff_t{y} * from);
        unsigned char* out = cairo_image_surface_get_data(grey.get()) + std::ptrdiff_t{y} * to;
        for (int x = 0; x < f.width; ++x) out[x] = static_cast<unsigned char>(row[x] & 0xFF);
        if (ext == "pgm") bytes.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(f.width));
      }
      cairo_surface_mark_dirty(grey.get());
      s = std::move(grey);
    }
    if (ext == "png") {
      const cairo_status_t status = cairo_surface_write_to_png_stream(s.get(), AppendBytes, &bytes);
      if (status != CAIRO_STATUS_SUCCESS)
        throw ToolError("cannot draw " + raster + ": " + cairo_status_to_string(status));
    }
    WriteBytes(raster, bytes);
  }
  if (!svg.empty()) {
    std::string bytes;
    cairo_surface_t* s = cairo_svg_surface_create_for_stream(AppendBytes, &bytes, f.width, f.height);
    cairo_t* cr = cairo_create(s);
    Paint(f, cr);
    cairo_destroy(cr);
    cairo_surface_finish(s);
    const cairo_status_t status = cairo_surface_status(s);
    cairo_surface_destroy(s);
    if (status != CAIRO_STATUS_SUCCESS) throw ToolError("cannot draw " + svg + ": " + cairo_status_to_string(status));
    WriteBytes(svg, bytes);
  }
}

Figure LinePlot(const std::string& title, const std::string& xLabel, const std::string& yLabel,
                const std::vector<double>& x, const std::vector<Series>& series, int width, int height) {
  Figure f;
  f.width = kPlotLeft + width + kPlotRight, f.height = kPlotTop + height + kPlotBottom;
  f.draw = [=, fw = f.width](cairo_t* cr) {
    double xlo = x.empty() ? 0 : x.front(), xhi = x.empty() ? 1 : x.back();
    if (!(xhi > xlo)) xhi = xlo + 1;
    double ylo = 0, yhi = 0;
    for (const Series& s : series)
      for (double v : s.y)
        if (std::isfinite(v)) ylo = std::min(ylo, v), yhi = std::max(yhi, v);
    const double pad = (yhi - ylo) * 0.05 + (yhi == ylo ? 1 : 0);
    ylo -= pad, yhi += pad;
    // Pixel centres: value xlo at the first column's centre, xhi at the last one's.
    auto px = [&](double v) { return kPlotLeft + (v - xlo) / (xhi - xlo) * (width - 1) + 0.5; };
    auto py = [&](double v) { return kPlotTop + (yhi - v) / (yhi - ylo) * (height - 1) + 0.5; };
    for (double t : Ticks(ylo, yhi)) {
      const int y = static_cast<int>(std::lround(py(t) - 0.5));
      PixelLine(cr, kPlotLeft, y, kPlotLeft + width - 1, y, t == 0 ? kZeroLine : kGrid);
      YTick(cr, y, Label(t));
    }
    XTicks(cr, width, height, xlo, xhi);
    // The legend below the data area, at the start of the x label's row.
    Font(cr, kLabelSize);
    double legendX = kPlotLeft;
    const int legendY = kPlotTop + height + 30;
    for (const Series& s : series) {
      const std::size_t bad = NotFinite(s.y);
      const std::string name = bad == 0 ? s.name : s.name + " (" + std::to_string(bad) + " not finite)";
      FillRect(cr, legendX, legendY + 6, 15, 3, s.colour);
      Text(cr, legendX + 18, legendY, name);
      legendX += 18 + TextWidth(cr, name) + 16;
    }
    Axes(cr, fw, width, height, title, xLabel, yLabel, legendX);
    cairo_save(cr);
    cairo_rectangle(cr, kPlotLeft, kPlotTop, width, height);
    cairo_clip(cr);
    cairo_set_line_width(cr, 2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (const Series& s : series) {
      const std::size_t n = std::min(x.size(), s.y.size());
      bool open = false;
      for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(s.y[i]) || !std::isfinite(x[i])) {
          open = false;
          continue;
        }
        if (open)
          cairo_line_to(cr, px(x[i]), py(s.y[i]));
        else
          cairo_move_to(cr, px(x[i]), py(s.y[i])), cairo_line_to(cr, px(x[i]), py(s.y[i]));
        open = true;
      }
      SetColour(cr, s.colour);
      cairo_stroke(cr);
    }
    cairo_restore(cr);
  };
  return f;
}

Figure Scalogram(const std::string& title, const Matrix& m, const std::vector<double>& times,
                 const std::vector<double>& scales, int width, int height, const ScalogramStyle& style) {
  if (width < kMinScalogramWidth || height < kMinScalogramHeight)
    throw ToolError("a " + std::to_string(width) + " x " + std::to_string(height) +
                    " scalogram is too small for its labels: --width at least " + std::to_string(kMinScalogramWidth) +
                    ", --height at least " + std::to_string(kMinScalogramHeight));
  Figure f;
  f.width = kPlotLeft + width + kScaleGap + kScaleWidth + kScaleLabels, f.height = kPlotTop + height + kPlotBottom;
  double top = 0, smallest = HUGE_VAL;
  for (double v : m.values)
    if (std::isfinite(v)) {
      top = std::max(top, std::fabs(v));
      if (v != 0) smallest = std::min(smallest, std::fabs(v));
    }
  const std::size_t bad = NotFinite(m.values);
  // The colour of |W| = a is t(a) in [0, 1]: a / top, or on the log scale log(a / lo) / log(top / lo).
  const double lo = top > 0 ? std::min(std::max(smallest, top * 1e-4), top / 10) : 1;
  auto scaleT = [=](double a) {
    if (top <= 0) return 0.0;
    if (!style.log) return a / top;
    return a < lo ? 0.0 : std::log(a / lo) / std::log(top / lo);
  };
  auto valueAt = [=](double t) { return style.log ? lo * std::pow(top / lo, t) : top * t; };
  f.draw = [=, fw = f.width](cairo_t* cr) {
    Raster data(width, height);
    for (int py = 0; py < height; ++py) {
      const int c = std::min(m.cols - 1, static_cast<int>(static_cast<int64_t>(py) * m.cols / height));
      for (int px = 0; px < width; ++px) {
        const int r = std::min(m.rows - 1, static_cast<int>(static_cast<int64_t>(px) * m.rows / width));
        if (r < 0 || c < 0) {
          data.Set(px, py, {255, 255, 255});
          continue;
        }
        const double v = m.values[static_cast<std::size_t>(r) * m.cols + c];
        data.Set(px, py, std::isfinite(v) ? ColourScale(scaleT(std::fabs(v))) : kNotFinite);
      }
    }
    data.Paint(cr, kPlotLeft, kPlotTop);
    // Time i * step covers the columns from i * width / rows on.
    if (!times.empty()) {
      const double step = times.size() > 1 ? times[1] - times[0] : 1;
      XTicks(cr, width, height, times.front(), times.front() + step * static_cast<double>(times.size()), true);
    }
    // Scale ticks: at most about eight of the scales, at the centres of their rows, 14 pixels apart or more.
    const int every = std::max({1, m.cols / 8, static_cast<int>(std::ceil(14.0 * m.cols / height))});
    for (int c = 0; c < m.cols && c < static_cast<int>(scales.size()); c += every)
      YTick(cr, kPlotTop + static_cast<int>((c + 0.5) * height / m.cols), Label(scales[static_cast<std::size_t>(c)]));
    Axes(cr, fw, width, height, title, style.timeLabel, "scale");
    // Colour scale: 0 (or the log scale's floor) at the bottom, the largest magnitude at the top.
    const int sx = kPlotLeft + width + kScaleGap;
    Raster bar(kScaleWidth, height);
    for (int py = 0; py < height; ++py)
      for (int px = 0; px < kScaleWidth; ++px)
        bar.Set(px, py, ColourScale(1.0 - static_cast<double>(py) / (height - 1)));
    bar.Paint(cr, sx, kPlotTop);
    PixelLine(cr, sx - 1, kPlotTop - 1, sx + kScaleWidth, kPlotTop - 1, kBlack);
    PixelLine(cr, sx - 1, kPlotTop + height, sx + kScaleWidth, kPlotTop + height, kBlack);
    Font(cr, kTickSize);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    for (int k = 0; k <= 4; ++k) {
      const int y = kPlotTop + static_cast<int>(std::lround((height - 1) * (1 - k / 4.0)));
      PixelLine(cr, sx + kScaleWidth, y, sx + kScaleWidth + 3, y, kBlack);
      const double v = k == 0 && !style.log ? 0.0 : valueAt(k / 4.0);
      Text(cr, sx + kScaleWidth + 6, y + 0.5 - fe.ascent / 2 - 1, Label(top > 0 ? v : 0));
    }
    Font(cr, kLabelSize);
    Text(cr, sx + kScaleWidth / 2.0, kPlotTop - 18, style.log ? "|W| (log)" : "|W|", Align::kCentre);
    if (bad > 0) {
      FillRect(cr, sx, kPlotTop + height + 8, 10, 10, kNotFinite);
      Font(cr, kTickSize);
      Text(cr, sx + 14, kPlotTop + height + 7, std::to_string(bad) + " NaN/inf");
    }
  };
  return f;
}

std::array<int, 2> SubbandOrigin(int k, int bandRows, int bandCols, int zoom) {
  // (row block, column block) of band1 .. band4: LL top left, LH bottom left, HL top right, HH bottom right.
  static constexpr int kPlace[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  const int w = bandCols * zoom, h = bandRows * zoom;
  return {kBandMargin + kPlace[k][1] * (w + kBandMargin),
          kPlotTop + kBandCaption + kPlace[k][0] * (h + kBandCaption + kBandMargin)};
}

Figure SubbandPicture(const std::string& title, const Matrix bands[4], int zoom) {
  static const char* const kNames[4] = {"LL", "LH", "HL", "HH"};
  const int rows = bands[0].rows, cols = bands[0].cols;
  if (rows < 1 || cols < 1) throw ToolError("no sub-bands to draw");
  std::vector<std::string> captions;
  double widest = 0;
  std::size_t bad = 0;
  for (int k = 0; k < 4; ++k) {
    const std::size_t n = NotFinite(bands[k].values);
    bad += n;
    captions.push_back(std::string(kNames[k]) + " " + std::to_string(bands[k].rows) + " x " +
                       std::to_string(bands[k].cols) + (n > 0 ? ", " + std::to_string(n) + " NaN/inf" : ""));
    widest = std::max(widest, TextWidth(captions.back(), kLabelSize));
  }
  const int least = static_cast<int>(std::ceil(widest / cols));
  // By default bands at least 128 pixels wide where 16 pixels per coefficient reach that.
  if (zoom == 0) zoom = std::max({1, least, std::min(16, (128 + cols - 1) / cols)});
  if (zoom < least || zoom > 64) {
    if (least > 64)
      throw ToolError("the " + std::to_string(rows) + " x " + std::to_string(cols) +
                      " sub-bands are too small to draw with their labels");
    throw ToolError("--zoom " + std::to_string(zoom) + " draws the " + std::to_string(rows) + " x " +
                    std::to_string(cols) + " sub-bands " + std::to_string(cols * zoom) +
                    " pixels wide, too narrow for their labels: use --zoom " + std::to_string(least) + " or more");
  }
  const auto corner = SubbandOrigin(3, rows, cols, zoom);
  Figure f;
  f.width = corner[0] + cols * zoom + kBandMargin;
  f.height = corner[1] + rows * zoom + kBandMargin;
  f.grey = bad == 0;
  f.draw = [=, fw = f.width](cairo_t* cr) {
    Font(cr, kTitleSize);
    Text(cr, fw / 2.0, 10, Fit(cr, title, fw - 8), Align::kCentre);
    Font(cr, kLabelSize);
    for (int k = 0; k < 4; ++k) {
      const Matrix& b = bands[k];
      double lo = HUGE_VAL, hi = -HUGE_VAL;
      for (double v : b.values)
        if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
      const double mag = std::max(std::fabs(lo), std::fabs(hi));
      Raster r(b.cols * zoom, b.rows * zoom);
      for (int32_t y = 0; y < b.rows * zoom; ++y)
        for (int32_t x = 0; x < b.cols * zoom; ++x) {
          const double v = b.values[static_cast<std::size_t>(y / zoom) * b.cols + x / zoom];
          if (!std::isfinite(v)) {
            r.Set(x, y, kNotFinite);
            continue;
          }
          const double g =
              k == 0 ? (hi > lo ? 255 * (v - lo) / (hi - lo) : 128) : (mag > 0 ? 127.5 + 127.5 * v / mag : 128);
          const auto grey = static_cast<uint8_t>(std::clamp(std::round(g), 0.0, 255.0));
          r.Set(x, y, {grey, grey, grey});
        }
      const auto at = SubbandOrigin(k, rows, cols, zoom);
      r.Paint(cr, at[0], at[1]);
      Text(cr, at[0], at[1] - kBandCaption + 2, captions[static_cast<std::size_t>(k)]);
    }
  };
  return f;
}

}  // namespace wvktool
