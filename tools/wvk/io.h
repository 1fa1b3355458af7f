// Signals, matrices and images in the files a user has: text or CSV columns, sound files, PGM and PNG.
#ifndef WVK_TOOLS_WVK_IO_H
#define WVK_TOOLS_WVK_IO_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/wvk/host.h"

namespace wvktool {

// A command line that asks for something the tool cannot do (exit status 2, as CLI11's own usage errors).
class UsageError : public ToolError {
 public:
  using ToolError::ToolError;
};

struct Signal {
  std::vector<double> values;
  int sampleRate = 0;  // of a sound file; 0 for text
  int format = 0;      // libsndfile format of a sound file; 0 for text
};

// Row-major matrix of doubles.
struct Matrix {
  int32_t rows = 0, cols = 0;
  std::vector<double> values;
  int32_t maxValue = 0;  // largest sample value of an image file (255, 65535, ...); 0 for text
};

// How numbers and samples are read; the subcommands' options set it once per run.
struct InputRules {
  enum Decimal { kDetect, kPoint, kComma };
  Decimal decimal = kDetect;
  bool allowNonfinite = false;  // NaN and infinity pass to the library instead of being refused
  bool rawPcm = false;          // integer samples keep their integer values instead of [-1, 1]
};
InputRules& ReadRules();

// How results are written.
struct OutputRules {
  int rate = 0;        // sample rate of a sound output (0: the input's)
  std::string format;  // sample format of a sound output: pcm16, pcm24, pcm32, float, double ("": the input's)
  bool clip = false;   // image values outside the format's range are clamped
  bool scale = false;  // image values are mapped linearly onto the format's range
  bool force = false;  // outputs beyond 1 GiB and levels beyond the signal are allowed
};
OutputRules& WriteRules();

// A signal from a sound file (WAV, FLAC, AIFF, AU, OGG by the extension; channel `column`, samples scaled to
// [-1, 1] unless --raw-pcm) or from a text/CSV file: one column of lines of fields separated by commas,
// semicolons, tabs or blanks. The decimal separator is found from the file (a decimal comma when the
// fields are separated by semicolons, tabs or blanks), and an ambiguous file is refused. `column` is a
// number from 0 or a name of the header line; other columns may hold text. Lines starting with '#' are
// skipped. NaN or infinity is refused with its line and column unless allowed. Throws ToolError naming the
// file and line.
Signal ReadSignal(const std::string& path, int column = 0);
Signal ReadSignal(const std::string& path, const std::string& column);
// A text/CSV matrix: every line one row, all rows of one length. `decimal` overrides the options (the tool's
// own files are always written with decimal points).
Matrix ReadMatrix(const std::string& path);
Matrix ReadMatrix(const std::string& path, InputRules::Decimal decimal);

// Reads a signal block by block, so that its length does not bound memory.
class SignalReader {
 public:
  SignalReader(const std::string& path, const std::string& column);
  ~SignalReader();
  SignalReader(const SignalReader&) = delete;
  SignalReader& operator=(const SignalReader&) = delete;
  // Appends up to `count` samples to `out`; returns how many (0 at the end).
  std::size_t Read(std::size_t count, std::vector<double>& out);
  int sampleRate() const;
  int format() const;
  // Samples in a sound file, or -1 for text.
  int64_t frames() const;
  // The samples to expect: a sound file's frames, a text file's lines that hold a digit.
  int64_t samples() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Writes a signal block by block: text, one value per line, or a sound file by the extension.
class SignalWriter {
 public:
  SignalWriter(const std::string& path, int sampleRate, int format);
  ~SignalWriter();
  SignalWriter(const SignalWriter&) = delete;
  SignalWriter& operator=(const SignalWriter&) = delete;
  void Write(const std::vector<double>& values);
  void Close();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// Writes a signal: "-" is standard output; a sound file by the extension (.wav, .flac, .aiff, .au) at
// sampleRate in the input's format (float when format is 0), else one value per line in the shortest
// form that reads back to the same double. The file appears only when the run succeeds.
void WriteSignal(const std::string& path, const std::vector<double>& values, int sampleRate = 0, int format = 0);
// Writes columns of equal or shorter length as CSV under a header line; short columns leave empty fields.
void WriteColumns(const std::string& path, const std::vector<std::string>& names,
                  const std::vector<std::vector<double>>& columns);
// Writes a matrix as CSV, one row per line, under a header line of `names` when there are any.
void WriteMatrix(const std::string& path, const Matrix& m, const std::vector<std::string>& names = {});
// The text of a file with only its numbers left for the library's normaliser: commas that separate fields
// and words that are not numbers (a header's "e") become blanks. The decimal separator is found as for
// signals; an ambiguous file is refused with the line and both readings.
std::string NumbersOnly(const std::string& path);

// A grey image as a matrix of sample values (0..255 for 8-bit files, 0..65535 for 16-bit ones): PGM
// (P2 or P5), PNG (colour is converted to grey by the luma weights) or a CSV matrix.
Matrix ReadImage(const std::string& path);
// ReadImage of a file whose format is given apart from its name ("png", "pgm", else a CSV matrix).
Matrix ReadImageAs(const std::string& path, const std::string& ext);
// Writes a grey image: PNG or PGM by the extension at the depth m.maxValue asks for (16 bits above 255,
// else 8), values rounded; values outside 0..max are refused unless --clip or --scale says what to do.
// Any other extension gives a CSV matrix of the exact values.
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
// Refuse an output name whose extension the tool cannot write, before any work starts.
void CheckSignalOutput(const std::string& path);
void CheckImageOutput(const std::string& path);
void CheckPictureOutput(const std::string& path);
void CheckSvgOutput(const std::string& path);
// Refuses a sound output of a signal without a sample rate (a text input) unless --rate gives one.
void CheckSoundRate(const std::string& output, int inputRate);
// True for the extensions read and written as sound files.
bool IsSoundFile(const std::string& path);
// The shortest text that reads back to the same double.
std::string FormatNumber(double v);
// A file or user text safe to print in a one-line message: control and non-ASCII bytes as \xNN, cut short.
std::string Printable(const std::string& text, std::size_t limit = 40);

}  // namespace wvktool

#endif
