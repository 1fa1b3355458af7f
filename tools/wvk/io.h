// Signals, matrices and images in the files a user has: text or CSV columns, WAV, PGM and PNG.
#ifndef WVK_TOOLS_WVK_IO_H
#define WVK_TOOLS_WVK_IO_H

#include <cstdint>
#include <string>
#include <vector>

namespace wvktool {

struct Signal {
  std::vector<double> values;
  int sampleRate = 0;  // of a WAV file; 0 for text
};

// Row-major matrix of doubles.
struct Matrix {
  int32_t rows = 0, cols = 0;
  std::vector<double> values;
};

// A signal from a WAV file (by its extension; channel `column`, samples scaled to [-1, 1)) or from a
// text/CSV file (column `column` of lines of numbers separated by commas, semicolons, tabs or blanks;
// lines starting with '#' and a first line of names are skipped). Throws ToolError naming the file and line.
Signal ReadSignal(const std::string& path, int column = 0);
// A text/CSV matrix: every line one row, all rows of one length.
Matrix ReadMatrix(const std::string& path);
// Writes a signal: "-" is standard output; a .wav name gives a float WAV at sampleRate (or 8000), any
// other name one value per line with 17 significant digits.
void WriteSignal(const std::string& path, const std::vector<double>& values, int sampleRate = 0);
// Writes columns of equal or shorter length as CSV under a header line; short columns leave empty fields.
void WriteColumns(const std::string& path, const std::vector<std::string>& names,
                  const std::vector<std::vector<double>>& columns);
// Writes a matrix as CSV, one row per line.
void WriteMatrix(const std::string& path, const Matrix& m);

// A grey image as a matrix of sample values (0..255 for 8-bit files, 0..65535 for 16-bit ones): PGM
// (P2 or P5), PNG (colour is converted to grey by the luma weights) or a CSV matrix.
Matrix ReadImage(const std::string& path);
// Writes a grey image, values rounded and clamped to 0..255: PNG or PGM (P5) by the extension, or a
// CSV matrix of the exact values for any other extension.
void WriteImage(const std::string& path, const Matrix& m);

// An RGB picture, 8 bits per channel, row-major.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
void WritePng(const std::string& path, const Picture& p);
// Reads a PNG as 8-bit RGB (used by the tests and for images).
Picture ReadPng(const std::string& path);

// The extension of a file name in lower case, without the dot.
std::string Extension(const std::string& path);

}  // namespace wvktool

#endif
