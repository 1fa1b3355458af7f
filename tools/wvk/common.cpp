#include "tools/wvk/common.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tools/wvk/io.h"

namespace wvktool {

void BankOptions::Add(CLI::App& app) {
  auto* w = app.add_option("-w,--wavelet", wavelet,
                           "a shipped wavelet (haar, db1..db38, sym2..sym20, coif1..coif17, "
                           "bior1.1..bior6.8, rbio1.1..rbio6.8, dmey)");
  auto* c = app.add_option("--coeffs", coeffs, "a coefficient file of four filters");
  w->excludes(c);
}

FilterBank BankOptions::Load() const {
  if (!coeffs.empty()) return ReadFilterBank(coeffs);
  if (wavelet.empty()) throw ToolError("name a filter bank with --wavelet NAME or --coeffs FILE");
  FilterBank b = ReadFilterBank(WaveletPath(wavelet));
  b.name = wavelet;
  return b;
}

void TapsOptions::Add(CLI::App& app) {
  auto* t = app.add_option("--taps", taps, "filter taps in convolution order, e.g. 0.5,0.5");
  auto* f = app.add_option("--taps-file", tapsFile, "a text file of filter taps, one per line");
  auto* w = app.add_option("-w,--wavelet", wavelet, "take the filter from a shipped wavelet");
  auto* c = app.add_option("--coeffs", coeffs, "take the filter from a coefficient file");
  app.add_option("--band", band, "which filter of --wavelet/--coeffs")
      ->check(CLI::IsMember({"analysis-low", "analysis-high", "synthesis-low", "synthesis-high"}))
      ->capture_default_str();
  t->excludes(f)->excludes(w)->excludes(c);
  f->excludes(w)->excludes(c);
  w->excludes(c);
}

std::vector<double> TapsOptions::Load() const {
  if (!taps.empty()) return ParseList(taps, "--taps");
  if (!tapsFile.empty()) return ReadSignal(tapsFile).values;
  if (wavelet.empty() && coeffs.empty())
    throw ToolError("name a filter with --taps, --taps-file, --wavelet or --coeffs");
  BankOptions bank{wavelet, coeffs};
  const FilterBank b = bank.Load();
  if (band == "analysis-high") return b.analysisHigh;
  if (band == "synthesis-low") return b.synthesisLow;
  if (band == "synthesis-high") return b.synthesisHigh;
  return b.analysisLow;
}

void SignalFiles::Add(CLI::App& cmd, bool many) {
  auto* in =
      cmd.add_option("signal", inputs, many ? "signal files (text, CSV or WAV)" : "signal file (text, CSV or WAV)")
          ->required();
  if (!many) in->expected(1);
  cmd.add_option("-c,--column", column, "column of a CSV signal, channel of a WAV file")->capture_default_str();
  cmd.add_option("-o,--output", output,
                 many ? "output signal: text, or WAV by the .wav extension (default: standard output); with several "
                        "signals a folder"
                      : "output signal: text, or WAV by the .wav extension (default: standard output)");
}

void SignalFiles::Run(const std::string& name,
                      const std::function<std::vector<double>(const Signal&, int& rate)>& fn) const {
  namespace fs = std::filesystem;
  if (inputs.size() == 1) {
    const Signal s = ReadSignal(inputs[0], column);
    int rate = s.sampleRate;
    const std::vector<double> y = fn(s, rate);
    WriteSignal(output, y, rate);
    return;
  }
  if (output == "-") throw ToolError("with several signals, -o names the folder for the results");
  std::error_code ec;
  fs::create_directories(output, ec);
  if (!fs::is_directory(output)) throw ToolError("cannot make the folder " + output);
  Progress progress(name, "files", static_cast<int64_t>(inputs.size()));
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const fs::path target = fs::path(output) / fs::path(inputs[k]).filename();
    if (fs::exists(inputs[k]) && fs::equivalent(inputs[k], target, ec))
      throw ToolError(target.string() + " would overwrite its input");
    const Signal s = ReadSignal(inputs[k], column);
    int rate = s.sampleRate;
    const std::vector<double> y = fn(s, rate);
    WriteSignal(target.string(), y, rate);
    progress.Update(static_cast<int64_t>(k + 1));
  }
  progress.Finish();
}

int32_t ParseMode(const std::string& text) {
  static const char* const kNames[] = {"zero", "symmetric", "periodic", "tapered", "user", "linear", "quadratic"};
  for (int32_t k = 0; k < 7; ++k)
    if (text == kNames[k]) return k;
  int32_t v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size())
    throw ToolError("unknown extension mode '" + text + "' (zero, symmetric, periodic, tapered, linear, quadratic)");
  return v;
}

namespace {

double Number(const std::string& s, const std::string& what) {
  double v = 0;
  const char* first = s.data() + (!s.empty() && s[0] == '+' ? 1 : 0);
  const auto [p, ec] = std::from_chars(first, s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size())
    throw ToolError(what + ": '" + s + "' is not a number");
  return v;
}

}  // namespace

std::vector<double> ParseList(const std::string& text, const std::string& what) {
  std::vector<double> out;
  if (text.find(':') != std::string::npos) {
    std::vector<double> parts;
    std::size_t i = 0;
    for (;;) {
      const std::size_t j = text.find(':', i);
      parts.push_back(Number(text.substr(i, j == std::string::npos ? std::string::npos : j - i), what));
      if (j == std::string::npos) break;
      i = j + 1;
    }
    if (parts.size() > 3) throw ToolError(what + ": a range is start:stop or start:stop:step");
    const double a = parts[0], b = parts[1], step = parts.size() == 3 ? parts[2] : 1.0;
    if (!(step > 0) || !(b >= a) || (b - a) / step > 1e7)
      throw ToolError(what + ": the range " + text + " is empty or too long");
    const int64_t n = static_cast<int64_t>(std::floor((b - a) / step + 1e-9)) + 1;
    for (int64_t k = 0; k < n; ++k) out.push_back(a + static_cast<double>(k) * step);
    return out;
  }
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = text.find(',', i);
    if (j == std::string::npos) j = text.size();
    out.push_back(Number(text.substr(i, j - i), what));
    i = j + 1;
  }
  return out;
}

}  // namespace wvktool
