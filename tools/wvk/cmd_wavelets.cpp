// coeffs, wavefun, cwt and normalise.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "dxrt/dxrt.hpp"
#include "tools/wvk/common.h"
#include "tools/wvk/io.h"
#include "tools/wvk/output.h"
#include "tools/wvk/plot.h"

namespace wvktool {

// Each function here adds one subcommand to the CLI11 app and does its work in a callback that
// CLI11 runs once that subcommand is parsed. The options live in a shared_ptr captured by value,
// so they outlive the registering function and hold the parsed values when the callback runs. A
// callback checks its output paths first, so a bad path is reported before any input is read or
// computed on. It then loads its input, calls the library through an exported function wrapped in
// CheckExport, and writes the text result. Where pictures are offered they are drawn last, from
// the same values as the CSV.
void AddCoeffs(CLI::App& app) {
  auto* cmd = app.add_subcommand("coeffs", "print the four filters of a filter bank, or list the shipped wavelets");
  struct Opts {
    BankOptions bank;
    bool list = false;
    std::string output = "-";
  };
  auto o = std::make_shared<Opts>();
  o->bank.Add(*cmd);
  cmd->add_flag("--list", o->list, "list the shipped wavelets and where they are");
  cmd->add_option("-o,--output", o->output, "CSV file (default: standard output)");
  cmd->callback([o] {
    if (o->output != "-") CheckSignalOutput(o->output);
    // The list is printed and the callback returns before Load, which throws a UsageError when
    // neither --wavelet nor --coeffs is given. So --list works without naming a bank.
    if (o->list) {
      std::printf("# wavelets in %s\n", WaveletFolder().c_str());
      for (const std::string& n : WaveletNames()) std::printf("%s\n", n.c_str());
      return;
    }
    const FilterBank b = o->bank.Load();
    WriteColumns(o->output, {"analysis_low", "analysis_high", "synthesis_low", "synthesis_high"},
                 {b.analysisLow, b.analysisHigh, b.synthesisLow, b.synthesisHigh});
  });
}

namespace {

// The integral of the export's phi: the cascade starts from the low-pass taps h_0 .. h_(n-2) at the
// integers (the shorter filter of the pair centred in n, the last tap at t = n - 1 off the grid), scaled
// by 1 / sqrt 2, and every pass keeps the integral when the taps sum to sqrt 2.
double CascadeIntegral(const std::vector<double>& low, const std::vector<double>& high) {
  const std::size_t n = std::max(low.size(), high.size());
  std::vector<double> placed(n, 0.0);
  // The offset rounds down when the lengths differ by an odd number: 5 low taps in n = 8 start at
  // index 1.
  std::copy(low.begin(), low.end(), placed.begin() + static_cast<std::ptrdiff_t>((n - low.size()) / 2));
  double sum = 0;
  // The bound is written k + 1 < n because n - 1 would wrap round for an empty pair. Two taps of 1
  // / sqrt 2 give a sum of 0.7071 and a result of 0.5, as only the first is counted. A pair of
  // single taps sums to 0, which the caller has to refuse as a divisor.
  for (std::size_t k = 0; k + 1 < n; ++k) sum += placed[k];
  return sum / std::sqrt(2.0);
}

}  // namespace

void AddWavefun(CLI::App& app) {
  auto* cmd = app.add_subcommand("wavefun", "scaling function and wavelet of a filter bank by the cascade algorithm");
  cmd->footer(
      "The cascade starts from the low-pass taps h_0 .. h_(n-2) at the integers and refines them level times, "
      "so its phi integrates to (h_0 + ... + h_(n-2)) / sqrt 2 (1.0915 for db2), not 1. wavefun divides phi and "
      "psi by that factor: phi integrates to 1 and psi is the matching wavelet; --raw writes the export's values "
      "unchanged. The samples are at t = m 2^-level, m = 0 .. (n-1) 2^level - 1, n the filter length, and "
      "converge to the limit as the level grows. PyWavelets' wavefun labels its sample i with the same x = i "
      "2^-level, but its cascade from one coefficient spans only (n-1)(1 - 2^-level), so that sample lies near "
      "x = (i-1) / (2^level - 1): its curve is compressed towards 0 by up to (n-1) 2^-level, almost 2 for dmey "
      "(n = 62) at level 4, where its value at x = 29.875 (-0.110) belongs near x = 31.8.");
  struct Opts {
    BankOptions bank;
    int32_t level = 8;
    bool analysis = false, raw = false;
    std::string output = "-", png, svg;
  };
  auto o = std::make_shared<Opts>();
  o->bank.Add(*cmd);
  cmd->add_option("-l,--level", o->level, "refinement steps: the grid step is 2^-level")->capture_default_str();
  cmd->add_flag("--analysis", o->analysis, "use the analysis filters (default: the synthesis filters)");
  cmd->add_flag("--raw", o->raw, "the export's values, not divided by (h_0 + ... + h_(n-2)) / sqrt 2");
  cmd->add_option("-o,--output", o->output, "CSV of t, phi, psi (default: standard output)");
  cmd->add_option("--png", o->png, "also plot phi and psi into this PNG file");
  cmd->add_option("--svg", o->svg, "also plot phi and psi into this SVG file");
  AddForce(*cmd);
  cmd->callback([o] {
    if (o->output != "-") CheckSignalOutput(o->output);
    if (!o->png.empty()) CheckPictureOutput(o->png);
    if (!o->svg.empty()) CheckSvgOutput(o->svg);
    const FilterBank b = o->bank.Load();
    // These are references into b, so b must stay alive and unchanged until the factor has been
    // computed further down.
    const std::vector<double>& lowTaps = o->analysis ? b.analysisLow : b.synthesisLow;
    const std::vector<double>& highTaps = o->analysis ? b.analysisHigh : b.synthesisHigh;
    const double length = static_cast<double>(std::max(lowTaps.size(), highTaps.size()));
    // The estimate is three columns of (length - 1) 2^level numbers, checked before the library is
    // asked to compute them. Four taps at level 8 give 3 * 3 * 256 = 2304 numbers; at level 23
    // they give about 75 million, which is refused without --force. The clamp only keeps the
    // estimate finite and at least one sample long; the library still gets the level as typed.
    CheckOutputSize(3 * std::max(length - 1, 1.0) * std::ldexp(1.0, std::clamp(o->level, 0, 62)), "the t, phi, psi CSV");
    Array1D low(lowTaps), high(highTaps);
    Array1D phi, psi;
    FilterPair pair{low.handle, high.handle};
    double step = 0;
    // The call fills phi, psi and step, so all three may be read only after it has been checked.
    CheckExport("WvkMotherWavScalingH", WvkMotherWavScalingH(&pair, o->level, phi.handle, psi.handle, &step));
    std::vector<double> p = phi.values(), q = psi.values();
    if (!o->raw) {
      // The factor must come from the same two tap vectors that went into the cascade, with both
      // lengths, because the longer filter decides where the low-pass taps are placed and which
      // one is left out.
      const double factor = CascadeIntegral(lowTaps, highTaps);
      // The finite test catches NaN or infinite taps, which the comparison with 1e-12 would let
      // through in the case of infinity and NaN. A factor near 0 would blow rounding noise up into
      // the curve.
      if (!std::isfinite(factor) || std::fabs(factor) < 1e-12)
        throw ToolError("the low-pass taps h_0 .. h_(n-2) sum to 0, so phi cannot be scaled to integral 1: use --raw");
      for (double& v : p) v /= factor;
      // psi is divided by the factor of phi, not by one of its own, so the two keep their relation
      // to each other.
      for (double& v : q) v /= factor;
    }
    std::vector<double> t(p.size());
    // Each time is a product rather than a running sum, so rounding errors do not pile up along
    // the grid. With a step of 2^-8, sample 256 lies at t = 1.
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<double>(i) * step;
    WriteColumns(o->output, {"t", "phi", "psi"}, {t, p, q});
    if (!o->png.empty() || !o->svg.empty()) {
      const std::string which = o->analysis ? "analysis" : "synthesis";
      const std::string name = b.name.empty() ? "filter bank" : b.name;
      const Figure f = LinePlot(name + " " + which + " scaling function phi and wavelet psi, level " +
                                    std::to_string(o->level) + (o->raw ? " (export's scale)" : ""),
                                "t", "value", t, {{"phi", {30, 90, 200}, p}, {"psi", {220, 60, 40}, q}});
      WriteFigure(f, o->png, o->svg);
    }
  });
}

// The callback checks the scales against the signal, computes one coefficient matrix and then uses
// it twice: with a time column in front for the CSV, and with a time axis for the scalogram.
void AddCwt(CLI::App& app) {
  auto* cmd = app.add_subcommand("cwt", "continuous wavelet transform: coefficient matrix as CSV and a scalogram");
  struct Opts {
    // output starts empty, not as "-", so that the callback can tell whether -o was given. Without
    // -o the CSV goes to standard output only if no picture was asked for either.
    std::string input, type = "mexhat", userWavelet, scales = "1:32", output, png, svg, column = "0";
    bool log = false;
    double delta = 0;
    int32_t step = 1, width = 0, height = 256;
  };
  auto o = std::make_shared<Opts>();
  cmd->add_option("signal", o->input, kSignalHelp)->required();
  cmd->add_option("-t,--type", o->type, "wavelet: mexhat, meyer, morlet or user")
      ->check(CLI::IsMember({"mexhat", "meyer", "morlet", "user"}))
      ->capture_default_str();
  cmd->add_option("--user-wavelet", o->userWavelet, "samples of a user wavelet (with --type user)");
  cmd->add_option("--delta", o->delta, "sampling interval of the user wavelet");
  cmd->add_option("-s,--scales", o->scales, "scales: a list 1,2,4 or a range 1:32 or 1:64:2")->capture_default_str();
  cmd->add_option("--step", o->step, "keep every step-th time")->capture_default_str();
  cmd->add_option("-c,--column", o->column, kColumnHelp)->capture_default_str();
  AddReadOptions(*cmd, true);
  AddForce(*cmd);
  cmd->add_option("-o,--output", o->output,
                  "CSV of the coefficients: one row per time, one column per scale (default without --png: standard "
                  "output)");
  cmd->add_option("--png", o->png,
                  "scalogram PNG: |coefficient| by time (in seconds for a WAV input) and scale, with a colour scale");
  cmd->add_option("--svg", o->svg, "the scalogram as SVG");
  cmd->add_flag("--log", o->log, "colour the scalogram by log10 |coefficient| (four decades below the largest)");
  cmd->add_option("--width", o->width, "data width of the scalogram in pixels (default: times, 256..1024)");
  cmd->add_option("--height", o->height, "data height of the scalogram in pixels")->capture_default_str();
  cmd->callback([o] {
    if (o->output.empty() && o->png.empty() && o->svg.empty()) o->output = "-";
    if (o->output != "-" && !o->output.empty()) CheckSignalOutput(o->output);
    if (!o->png.empty()) CheckPictureOutput(o->png);
    if (!o->svg.empty()) CheckSvgOutput(o->svg);
    const std::vector<double> scales = ParseList(o->scales, "--scales");
    // The test is written as !(a > 0) so that NaN is refused along with 0 and negative scales; a
    // <= 0 would let NaN pass.
    for (double a : scales)
      if (!(a > 0)) throw ToolError("--scales: every scale must be greater than 0");
    const Signal s = ReadSignal(o->input, o->column);
    const double n = static_cast<double>(s.values.size());
    // A wavelet stretched far beyond the signal sees it as one blip; the library could only fail on the
    // length of its sampled wavelet, so say it here in the signal's terms.
    for (double a : scales)
      if (a > 100 * n && !WriteRules().force)
        throw ToolError("--scales: scale " + FormatNumber(a) + " is far beyond the signal's " + FormatNumber(n) +
                        " samples (scales above about " + FormatNumber(n) +
                        " see it as one point); give --force to try anyway");
    // Every step-th time is kept, starting with the first, hence the rounding up: 1000 samples
    // with --step 3 give 334 rows. With the default 32 scales and the time column that makes 334 *
    // 33 = 11022 numbers. The max avoids a division by zero for --step 0.
    const double rowsOut = std::ceil(n / std::max(o->step, 1));
    if (!o->output.empty()) CheckOutputSize(rowsOut * static_cast<double>(scales.size() + 1), "the coefficient CSV");
    // These are the type codes passed to the library. The final 3 can only mean "user", because
    // the IsMember check on --type has already refused other words.
    const int32_t type = o->type == "mexhat" ? 0 : o->type == "meyer" ? 1 : o->type == "morlet" ? 2 : 3;
    std::vector<double> samples;
    if (type == 3) {
      if (o->userWavelet.empty()) throw UsageError("--type user needs --user-wavelet FILE and --delta");
      samples = ReadSignal(o->userWavelet).values;
    }
    // user stays empty unless the type is 3, yet its handle is still passed on, so the call has
    // the same form for every wavelet.
    Array1D x(s.values), sc(scales), user(samples), abscissae, table;
    Array2D out;
    UserWavelet uw{};
    uw.delta = o->delta;
    uw.samples = user.handle;
    FilterPair pair{abscissae.handle, table.handle};
    {
      // The inner block ends the Busy object right after the call. Its destructor stops the
      // progress thread and finishes its line, so no progress text can mix with the results or an
      // error message.
      Busy busy("cwt");
      CheckExport("WvkConWaveletTransformH",
                  WvkConWaveletTransformH(x.handle, type, &uw, sc.handle, o->step, out.handle, &pair));
    }
    Matrix m{out.rows(), out.cols(), out.values()};
    // A step outside 1 .. sample count is taken as 1 for the time labels. The rows come from the
    // library, so this rule has to agree with the library's own handling of such a step, or the
    // labels would no longer fit the rows.
    const int32_t step = (o->step < 1 || o->step > static_cast<int32_t>(s.values.size())) ? 1 : o->step;
    std::vector<double> times(static_cast<std::size_t>(m.rows));
    for (std::size_t i = 0; i < times.size(); ++i) times[i] = static_cast<double>(i) * step;
    if (!o->output.empty()) {
      std::vector<std::string> names{"time"};
      // The header has one name per scale plus "time", which has to match the m.cols + 1 columns
      // of the table.
      for (double a : scales) names.push_back("scale " + FormatNumber(a));
      Matrix table{m.rows, m.cols + 1, {}};
      table.values.reserve(static_cast<std::size_t>(m.rows) * (m.cols + 1));
      for (int32_t r = 0; r < m.rows; ++r) {
        table.values.push_back(times[static_cast<std::size_t>(r)]);
        // The values are stored row by row, so row r covers r * cols up to (r + 1) * cols: with 32
        // columns, row 2 is values 64 to 95. The cast comes before the multiplication so that the
        // offset of a large matrix does not overflow 32 bits.
        table.values.insert(table.values.end(), m.values.begin() + static_cast<std::ptrdiff_t>(r) * m.cols,
                            m.values.begin() + static_cast<std::ptrdiff_t>(r + 1) * m.cols);
      }
      WriteMatrix(o->output, table, names);
    }
    if (!o->png.empty() || !o->svg.empty()) {
      if (m.rows < 1 || m.cols < 1) throw ToolError("no coefficients to draw");
      // A width of 0 or less means the default of one pixel per time, held within limits: 100 rows
      // give 256 pixels and 5000 rows give 1024.
      const int width = o->width > 0 ? o->width : std::clamp(m.rows, 256, 1024);
      if (width > 8192 || o->height > 8192) throw ToolError("--width and --height: at most 8192 pixels");
      ScalogramStyle style;
      style.log = o->log;
      // The axis is a copy because only the picture is in seconds; times stays in samples, as in
      // the CSV. At 44100 samples per second, time 22050 is drawn at 0.5.
      std::vector<double> axis = times;
      if (s.sampleRate > 0) {
        for (double& v : axis) v /= s.sampleRate;
        style.timeLabel = "time (s, " + std::to_string(s.sampleRate) + " samples per second)";
      }
      // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole name is
      // used.
      WriteFigure(Scalogram(o->type + " scalogram of " + o->input.substr(o->input.find_last_of('/') + 1), m, axis,
                            scales, width, o->height, style),
                  o->png, o->svg);
    }
  });
}

void AddNormalise(CLI::App& app) {
  auto* cmd = app.add_subcommand("normalise",
                                 "reduce a text to its numbers: one space between numbers, a line feed "
                                 "between lines, one decimal separator");
  cmd->footer(
      "The file's decimal separator is found as for signals: commas are decimal commas when the fields are "
      "separated by semicolons, tabs or blanks, and separate fields when the numbers have decimal points; a "
      "file that could be read both ways is refused. Words are dropped whole (the 'e' of a header is not a "
      "number).");
  struct Opts {
    std::string input, output = "-";
    bool comma = false;
  };
  auto o = std::make_shared<Opts>();
  cmd->add_option("file", o->input, "text file")->required();
  cmd->add_flag("--comma", o->comma, "write decimal commas (default: decimal points)");
  cmd->add_option("-o,--output", o->output, "output file (default: standard output)");
  AddReadOptions(*cmd, false);
  cmd->callback([o] {
    if (o->output != "-") CheckSignalOutput(o->output);
    const std::string text = NumbersOnly(o->input);
    // Half of INT32_MAX keeps the length within 32 bits, even for a text twice as long.
    if (text.size() > static_cast<std::size_t>(INT32_MAX / 2)) throw ToolError(o->input + " is too large");
    const dxrt::Text src(text), dst;
    CheckExport("StringConvertH", StringConvertH(src.handle, o->comma ? 1 : 0, dst.handle));
    const std::string converted = dst.str();
    // The output is opened only after the conversion has been checked, so an exception from an
    // earlier step comes before anything is written to it.
    TextOutput out(o->output);
    // The length is passed explicitly, so the text is written as it is, with no format characters
    // interpreted.
    std::fwrite(converted.data(), 1, converted.size(), out.file());
    out.Close();
  });
}

}  // namespace wvktool
