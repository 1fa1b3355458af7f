// What the subcommands share (common.h): filter banks, modes, number lists, output checks and --force.
#include "tools/wvk/common.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/codes.h"
#include "tools/wvk/io.h"

namespace wvktool {

// The helpers here turn command-line options into checked values and carry the steps that several
// subcommands share. Option structs register their fields on a command and, after parsing, Load
// turns them into filters, while Run takes signals from reading through a caller's function to
// writing. Flags such as --force or --decimal-comma are not returned: they are stored in the
// shared ReadRules() and WriteRules(), so parsing must be finished before any read, write or size
// check. Bad input ends in a UsageError or ToolError. Long library calls can be wrapped in a Busy
// object, which reports elapsed time from a second thread.
void BankOptions::Add(CLI::App& app) {
  auto* w = app.add_option("-w,--wavelet", wavelet,
                           "a shipped wavelet (haar, db1..db38, sym2..sym20, coif1..coif17, "
                           "bior1.1..bior6.8, rbio1.1..rbio6.8, dmey)");
  auto* c = app.add_option("--coeffs", coeffs, "a coefficient file of four filters");
  w->excludes(c);
}

FilterBank BankOptions::Load() const {
  // A coefficient file is tried first. Only the branch for a shipped wavelet sets the name
  // afterwards, so callers must be ready for a bank whose name is empty.
  if (!coeffs.empty()) return ReadFilterBank(coeffs);
  if (wavelet.empty()) throw UsageError("name a filter bank with --wavelet NAME or --coeffs FILE");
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
  // CLI11 records an exclusion on both options, so each of the six pairs is named only once.
  t->excludes(f)->excludes(w)->excludes(c);
  f->excludes(w)->excludes(c);
  w->excludes(c);
}

std::vector<double> TapsOptions::Load() const {
  if (!taps.empty()) return ParseList(taps, "--taps");
  if (!tapsFile.empty()) return ReadSignal(tapsFile).values;
  if (wavelet.empty() && coeffs.empty())
    throw UsageError("name a filter with --taps, --taps-file, --wavelet or --coeffs");
  // The members are filled by position, so this depends on BankOptions declaring wavelet before
  // coeffs.
  BankOptions bank{wavelet, coeffs};
  const FilterBank b = bank.Load();
  if (band == "analysis-high") return b.analysisHigh;
  if (band == "synthesis-low") return b.synthesisLow;
  if (band == "synthesis-high") return b.synthesisHigh;
  // Only analysis-low is left here, since the IsMember check on --band refuses any unknown name
  // during parsing.
  return b.analysisLow;
}

void AddReadOptions(CLI::App& cmd, bool sound) {
  auto* comma = cmd.add_flag_function(
      "--decimal-comma", [](int64_t) { ReadRules().decimal = InputRules::kComma; },
      "numbers in text files have decimal commas (default: found from the file; an ambiguous file is refused)");
  auto* point = cmd.add_flag_function(
      "--decimal-point", [](int64_t) { ReadRules().decimal = InputRules::kPoint; },
      "numbers in text files have decimal points, commas separate fields");
  comma->excludes(point);
  cmd.add_flag_function(
      "--allow-nonfinite", [](int64_t) { ReadRules().allowNonfinite = true; },
      "pass NaN and infinity in an input to the library (refused by default) and say how many results are not finite");
  if (sound)
    cmd.add_flag_function(
        "--raw-pcm", [](int64_t) { ReadRules().rawPcm = true; },
        "read and write integer sound samples as their integer values (default: scaled to [-1, 1])");
}

void AddSoundOptions(CLI::App& cmd) {
  cmd.add_option_function<int>(
         "--rate", [](const int& r) { WriteRules().rate = r; },
         "sample rate of a sound output in Hz (default: the input's; needed for a text input)")
      ->check(CLI::Range(1, 10000000));
  cmd.add_option_function<std::string>(
         "--format", [](const std::string& f) { WriteRules().format = f; },
         "sample format of a sound output: pcm16, pcm24, pcm32, float, double (default: the input's)")
      ->check(CLI::IsMember({"pcm16", "pcm24", "pcm32", "float", "double"}));
}

void AddForce(CLI::App& cmd) {
  cmd.add_flag_function(
      "--force", [](int64_t) { WriteRules().force = true; },
      "write outputs larger than 1 GiB and use levels beyond what the signal supports");
}

void CheckOutputSize(double values, const std::string& what) {
  // About 20 bytes a number in the shortest round-trip form with its separator.
  const double bytes = values * 20;
  if (bytes <= double(int64_t{1} << 30) || WriteRules().force) return;
  char size[96];
  std::snprintf(size, sizeof size, "%.3g GB (%.0f numbers)", bytes / 1e9, values);
  throw ToolError(what + " would be about " + size + "; give --force to write it");
}

// The result is floor(log2(n / (taps - 1))): 1000 samples and 8 taps give 1000 / 7 = 142.9 and so
// 7 levels. Treating fewer than 2 taps as 2 keeps the divisor at 1 or more, and a ratio below 1,
// including an empty signal, returns 0 before log2 could go negative.
int32_t SupportedLevels(std::size_t n, std::size_t taps) {
  const double ratio = static_cast<double>(n) / static_cast<double>(std::max<std::size_t>(taps, 2) - 1);
  return ratio < 1 ? 0 : static_cast<int32_t>(std::floor(std::log2(ratio)));
}

// Shared by the Busy object and its thread. The mutex guards done and shown; what is set before
// the thread starts and not changed afterwards.
struct Busy::State {
  std::string what;
  std::mutex m;
  std::condition_variable cv;
  bool done = false, shown = false;
  std::thread t;
};

Busy::Busy(std::string what) : s_(nullptr) {
  // When no progress is wanted s_ stays null and no thread is started, which the destructor relies
  // on.
  if (!ProgressWanted()) return;
  s_ = new State;
  s_->what = std::move(what);
  s_->t = std::thread([s = s_] {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(s->m);
    // The first wait is the delay before anything is shown. If the job ends within it, the
    // predicate returns true and the thread leaves without printing.
    if (s->cv.wait_for(lock, std::chrono::milliseconds(ProgressDelayMs()), [s] { return s->done; })) return;
    while (!s->done) {
      const auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
      std::fprintf(stderr, "\rwvk %s: computing, %lld s", s->what.c_str(), static_cast<long long>(secs.count()));
      std::fflush(stderr);
      s->shown = true;
      // Waiting releases the mutex, which lets the destructor set done. The thread wakes after a
      // second to rewrite its line, or at once when the job ends.
      s->cv.wait_for(lock, std::chrono::seconds(1), [s] { return s->done; });
    }
  });
}

Busy::~Busy() {
  if (s_ == nullptr) return;
  {
    // done is set under the mutex so that the change cannot fall between the thread's test and its
    // wait, where the notification would be lost.
    std::lock_guard<std::mutex> lock(s_->m);
    s_->done = true;
  }
  s_->cv.notify_all();
  // After the join the thread no longer touches the state, so shown can be read without the lock
  // and the state can be deleted.
  s_->t.join();
  if (s_->shown) std::fputc('\n', stderr);
  delete s_;
}

void SignalFiles::Add(CLI::App& cmd, bool many) {
  auto* in =
      cmd.add_option("signal", inputs,
                     many ? std::string(kSignalHelp) + "; several are each processed alike" : std::string(kSignalHelp))
          ->required();
  if (!many) in->expected(1);
  cmd.add_option("-c,--column", column, kColumnHelp)->capture_default_str();
  cmd.add_option("-o,--output", output,
                 many ? "output signal: text, or sound by the extension (.wav, .flac, .aiff, .au) in the input's rate "
                        "and format (default: standard output); with several signals a folder"
                      : "output signal: text, or sound by the extension (.wav, .flac, .aiff, .au) in the input's rate "
                        "and format (default: standard output)");
  AddReadOptions(cmd, true);
  AddSoundOptions(cmd);
}

void SignalFiles::Run(const std::string& name,
                      const std::function<std::vector<double>(const Signal&, int& rate)>& fn) const {
  namespace fs = std::filesystem;
  if (inputs.size() == 1) {
    CheckSignalOutput(output);
    const Signal s = ReadSignal(inputs[0], column);
    CheckSoundRate(output, s.sampleRate);
    int rate = s.sampleRate;
    // fn gets rate by reference and may change it; the output is written with the value it leaves
    // there.
    const std::vector<double> y = fn(s, rate);
    WriteSignal(output, y, rate, s.format);
    return;
  }
  if (output == "-") throw UsageError("with several signals, -o names the folder for the results");
  std::error_code ec;
  // The error code is not examined. Whether a folder now exists is what counts, and the next line
  // tests that.
  fs::create_directories(output, ec);
  if (!fs::is_directory(output)) throw ToolError("cannot make the folder " + output);
  Progress progress(name, "files", static_cast<int64_t>(inputs.size()));
  // All targets are checked before the first signal is processed, so a conflict with the last file
  // does not leave a half-finished batch behind.
  for (const std::string& input : inputs) {
    const fs::path target = fs::path(output) / fs::path(input).filename();
    CheckSignalOutput(target.string());
    // equivalent compares the files themselves, so another spelling of the path or a link is
    // recognised too. With the error code overload, a target that does not exist yet gives false
    // instead of an exception.
    if (fs::exists(input) && fs::equivalent(input, target, ec))
      throw ToolError(target.string() + " would overwrite its input");
  }
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const fs::path target = fs::path(output) / fs::path(inputs[k]).filename();
    const Signal s = ReadSignal(inputs[k], column);
    CheckSoundRate(target.string(), s.sampleRate);
    int rate = s.sampleRate;
    const std::vector<double> y = fn(s, rate);
    WriteSignal(target.string(), y, rate, s.format);
    progress.Update(static_cast<int64_t>(k + 1));
  }
  progress.Finish();
}

int32_t ParseMode(const std::string& text) {
  // The position in this table is the mode's number, so the order must not change: "periodic" and
  // "2" both give 2.
  static const char* const kNames[] = {"zero", "symmetric", "periodic", "tapered", "user", "linear", "quadratic"};
  int32_t v = -1;
  for (int32_t k = 0; k < 7; ++k)
    if (text == kNames[k]) v = k;
  if (v < 0) {
    // The whole text must be consumed, so "3x" is refused here, while "-2" or "9" parses and is
    // caught by the range check below.
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size())
      throw UsageError("unknown extension mode '" + Printable(text) +
                       "' (zero, symmetric, periodic, tapered, linear, quadratic)");
  }
  // Mode 4 extends by a caller's function, which no export of the tool's jobs takes.
  if (v == 4)
    throw UsageError(
        "extension mode 4 (user) needs a caller's extension function; the tool offers zero, symmetric, "
        "periodic, tapered, linear and quadratic");
  if (v < 0 || v > 6)
    throw UsageError("extension mode " + text + " is refused by the library (" +
                     DescribeCode(wvk::ToHostErrorCode(wvk::kBadExtensionMode)) + ")");
  return v;
}

namespace {

// from_chars does not take a leading plus, so it is skipped by hand. It skips no blanks either, so
// the second field of "1, 2" is refused, as is a value out of range like 1e999. "nan" and "inf" do
// parse, so callers have to test for them where they matter.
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
    // The negated comparisons also refuse a NaN in the start, stop or step. The last test limits
    // the length before the count is converted to an integer.
    if (!(step > 0) || !(b >= a) || (b - a) / step > 1e7)
      throw ToolError(what + ": the range " + text + " is empty or too long");
    // The small addition makes up for rounding: for 0:0.3:0.1 the quotient is 2.9999999999999996,
    // and without it the stop value would be lost and 3 values returned instead of 4. A stop that
    // is off the grid is not reached: 1:64:2 gives 32 values ending at 63.
    const int64_t n = static_cast<int64_t>(std::floor((b - a) / step + 1e-9)) + 1;
    for (int64_t k = 0; k < n; ++k) out.push_back(a + static_cast<double>(k) * step);
    return out;
  }
  std::size_t i = 0;
  // With <= the empty field after a trailing comma is still read, so "1,2," is refused rather than
  // shortened. An empty text fails in the same way, so a returned list has at least one value.
  while (i <= text.size()) {
    std::size_t j = text.find(',', i);
    if (j == std::string::npos) j = text.size();
    out.push_back(Number(text.substr(i, j - i), what));
    i = j + 1;
  }
  return out;
}

}  // namespace wvktool
