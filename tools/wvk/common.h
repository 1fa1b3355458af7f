// What the subcommands share: choosing a filter bank or a filter, extension modes, lists of numbers and
// the progress line.
#ifndef WVK_TOOLS_WVK_COMMON_H
#define WVK_TOOLS_WVK_COMMON_H

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "tools/wvk/host.h"
#include "tools/wvk/io.h"
#include "tools/wvk/progress.h"

namespace wvktool {

// --wavelet NAME or --coeffs FILE, one of them required.
struct BankOptions {
  std::string wavelet, coeffs;
  void Add(CLI::App& app);
  FilterBank Load() const;
};

// A single filter: --taps LIST, --taps-file FILE, or one filter of --wavelet/--coeffs chosen by --band.
struct TapsOptions {
  std::string taps, tapsFile, wavelet, coeffs, band = "analysis-low";
  void Add(CLI::App& app);
  std::vector<double> Load() const;
};

// The signal files of a subcommand: one, or (where `many`) several, each processed alike. With one input
// the result goes to -o (standard output by default); with several, -o names a folder that receives a
// file of each input's name.
struct SignalFiles {
  std::vector<std::string> inputs;
  std::string output = "-";
  std::string column = "0";
  void Add(CLI::App& cmd, bool many);
  // Reads each input, runs fn on it and writes the result at the returned sample rate; a progress line
  // counts the files when there are several.
  void Run(const std::string& name, const std::function<std::vector<double>(const Signal&, int& rate)>& fn) const;
};

// How text numbers are read (--decimal-comma, --decimal-point, --allow-nonfinite) and, where `sound`, how
// sound samples are (--raw-pcm).
void AddReadOptions(CLI::App& cmd, bool sound);
// --rate and --format of a sound output.
void AddSoundOptions(CLI::App& cmd);
// --force: outputs beyond 1 GiB and levels beyond what the signal supports.
void AddForce(CLI::App& cmd);
// Refuses, unless --force, an output of `values` numbers that would take more than 1 GiB as text.
void CheckOutputSize(double values, const std::string& what);
// The signal positional of a subcommand that reads one signal.
inline constexpr const char* kSignalHelp =
    "signal file (text, CSV or sound: .wav, .flac, .aiff, .au, .ogg; sound samples are scaled to [-1, 1] unless "
    "--raw-pcm)";
// The column option: a number from 0 or a header name.
inline constexpr const char* kColumnHelp =
    "column of a CSV signal (a number from 0 or a name on the header line), channel of a sound file";

// "zero", "symmetric", "periodic", "tapered", "linear", "quadratic" or one of their numbers 0, 1, 2, 3, 5,
// 6; mode 4 (a user extension) has no way in from the command line and is refused.
int32_t ParseMode(const std::string& text);
inline constexpr const char* kModeHelp =
    "boundary extension: zero, symmetric, periodic, tapered, linear, quadratic (or 0, 1, 2, 3, 5, 6)";

// The levels a signal of n samples supports with a filter of `taps` taps: floor(log2(n / (taps - 1))), at
// least 0 (the deepest level whose coefficients still outnumber the filter's overlap).
int32_t SupportedLevels(std::size_t n, std::size_t taps);

// "1,2,4.5" or "1:32" (1 to 32 in steps of 1) or "1:64:2" (start:stop:step).
std::vector<double> ParseList(const std::string& text, const std::string& what);

// A line on standard error after a second of work inside one library call, when standard error is a
// terminal; the line is ended when the call returns.
class Busy {
 public:
  explicit Busy(std::string what);
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  ~Busy();

 private:
  struct State;
  State* s_;
};

// Subcommands, each in the file of its theme.
void AddCoeffs(CLI::App& app);
void AddWavefun(CLI::App& app);
void AddCwt(CLI::App& app);
void AddNormalise(CLI::App& app);
void AddDwt2(CLI::App& app);
void AddIdwt2(CLI::App& app);
void AddDecimate(CLI::App& app);
void AddInterpolate(CLI::App& app);
void AddPolyphase(CLI::App& app);
void AddStream(CLI::App& app);
void AddDenoise(CLI::App& app);
void AddPacket(CLI::App& app);

}  // namespace wvktool

#endif
