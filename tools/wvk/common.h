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
  int32_t column = 0;
  void Add(CLI::App& cmd, bool many);
  // Reads each input, runs fn on it and writes the result at the returned sample rate; a progress line
  // counts the files when there are several.
  void Run(const std::string& name, const std::function<std::vector<double>(const Signal&, int& rate)>& fn) const;
};

// "zero", "symmetric", "periodic", "tapered", "user", "linear", "quadratic" or a number (passed on as it
// is, so that the library judges it).
int32_t ParseMode(const std::string& text);
inline constexpr const char* kModeHelp =
    "boundary extension: zero, symmetric, periodic, tapered, linear, quadratic (or 0..6)";

// "1,2,4.5" or "1:32" (1 to 32 in steps of 1) or "1:64:2" (start:stop:step).
std::vector<double> ParseList(const std::string& text, const std::string& what);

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
