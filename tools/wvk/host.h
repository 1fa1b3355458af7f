// The tool is a host: it makes the run-time's handles, calls the library's exports and turns their codes
// into one-line messages. Every failure is thrown as ToolError and reported once, in main.
#ifndef WVK_TOOLS_WVK_HOST_H
#define WVK_TOOLS_WVK_HOST_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace wvktool {

// A failure the user can act on; its text is printed as one line.
class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& what) : std::runtime_error(what) {}
};

// Throws ToolError naming the export and the meaning of its code when code is not 0.
void CheckExport(const char* name, int32_t code);
// "code -42218: a filter is empty" (the meaning is looked up for library and numeric codes).
std::string DescribeCode(int32_t code);

// Host arrays owned by the tool: the run-time's owners (dxrt/dxrt.hpp).
using Array1D = dxrt::Array1D;
using Array2D = dxrt::Array2D;

// The four filters of a filter bank, analysis pair first, each in convolution order.
struct FilterBank {
  std::string name;
  std::vector<double> analysisLow, analysisHigh, synthesisLow, synthesisHigh;
};

// Reads a coefficient file through WvkReadCoeffWFBDH.
FilterBank ReadFilterBank(const std::string& path);
// The folder of the shipped wavelets: $WVK_WAVELET_DIR, else share/wvk/wavelets beside the installed
// tool, else the source tree's data/wavelets.
std::string WaveletFolder();
// The coefficient file of a shipped wavelet; an unknown or malformed name throws.
std::string WaveletPath(const std::string& name);
// The names of the shipped wavelets, sorted.
std::vector<std::string> WaveletNames();

}  // namespace wvktool

#endif
