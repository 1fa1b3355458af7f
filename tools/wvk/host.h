// The tool is a host: it makes the run-time's handles, calls the library's exports and turns their codes
// into one-line messages. Every failure is thrown as ToolError and reported once, in main.
#ifndef WVK_TOOLS_WVK_HOST_H
#define WVK_TOOLS_WVK_HOST_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "dxrt/dxrt.h"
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

// One-dimensional host array owned by the tool.
class Array1D {
 public:
  Array1D() : handle(DxrtNewArray1D(0, nullptr)) {}
  explicit Array1D(const std::vector<double>& v);
  Array1D(const Array1D&) = delete;
  Array1D& operator=(const Array1D&) = delete;
  ~Array1D() { DxrtFreeArray1D(handle); }
  int32_t size() const { return DxrtSize1D(handle); }
  std::vector<double> values() const;
  Float64ArrayHandle handle;
};

// Two-dimensional host array (rows x cols, row-major) owned by the tool.
class Array2D {
 public:
  Array2D() : handle(DxrtNewArray2D(0, 0, nullptr)) {}
  Array2D(int32_t rows, int32_t cols, const std::vector<double>& v);
  Array2D(const Array2D&) = delete;
  Array2D& operator=(const Array2D&) = delete;
  ~Array2D() { DxrtFreeArray2D(handle); }
  int32_t rows() const { return Dim(0); }
  int32_t cols() const { return Dim(1); }
  std::vector<double> values() const;
  Float64Array2DHandle handle;

 private:
  int32_t Dim(int i) const;
};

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
