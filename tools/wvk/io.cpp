/*
 * Converts between files and in-memory signals, matrices and pictures, choosing the format by the
 * file extension in lower case. Text input passes through ReadRows, from which ReadSignal picks
 * one column and ReadMatrix builds a rectangle; images go to the PGM or PNG reader, with text as
 * the fallback. Text and PGM output share OpenOutput and CloseOutput, which belong together
 * because failed writes are only noticed at the close. WAV and PNG data go through their
 * libraries, whose failures also end as ToolError.
 */
#include "tools/wvk/io.h"

#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "tools/wvk/host.h"
#include "tools/wvk/progress.h"

namespace wvktool {
namespace {

// The carriage return is included because files are read in binary mode, so a line ending in CR LF
// still carries its CR here.
bool IsSeparator(char c) { return c == ',' || c == ';' || c == '\t' || c == ' ' || c == '\r'; }

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  // One comma or semicolon anywhere switches the whole line to the strict rule, where blanks no
  // longer separate: "1 2,3" has the fields "1 2" and "3", and the first then fails as a number.
  const bool blanksOnly = line.find_first_of(",;") == std::string::npos;
  while (i < line.size()) {
    if (blanksOnly) {
      while (i < line.size() && IsSeparator(line[i])) ++i;
      if (i == line.size()) break;
      std::size_t j = i;
      while (j < line.size() && !IsSeparator(line[j])) ++j;
      fields.push_back(line.substr(i, j - i));
      i = j;
    } else {
      // Commas or semicolons separate; blanks around a field are trimmed; an empty field stays empty.
      std::size_t j = line.find_first_of(",;", i);
      if (j == std::string::npos) j = line.size();
      std::string f = line.substr(i, j - i);
      const std::size_t a = f.find_first_not_of(" \t\r"), b = f.find_last_not_of(" \t\r");
      fields.push_back(a == std::string::npos ? std::string() : f.substr(a, b - a + 1));
      i = j + 1;
      if (j == line.size()) break;
      // A separator at the very end of the line opens one more, empty field: "1,2," gives "1", "2"
      // and "". The loop would otherwise stop before adding it.
      if (i == line.size()) fields.emplace_back();
    }
  }
  return fields;
}

bool ParseNumber(const std::string& s, double& v) {
  if (s.empty()) return false;
  // from_chars ignores the locale but rejects a leading plus, so that sign is stepped over here.
  // The whole field must be used up: "1.5x" fails, and so does an empty or out-of-range number.
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), v);
  return ec == std::errc() && ptr == s.data() + s.size();
}

// Blank lines count as comments too, so every line that reaches SplitFields has at least one
// visible character.
bool IsComment(const std::string& line) {
  const std::size_t a = line.find_first_not_of(" \t\r");
  return a == std::string::npos || line[a] == '#';
}

// Reads the numeric rows of a text file; `where` names the file in messages.
std::vector<std::vector<double>> ReadRows(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot open " + path);
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  // If the size cannot be found the total is 0; reading goes on regardless, since the size serves
  // the progress line alone.
  Progress progress("reading " + path, "bytes", ec ? 0 : static_cast<int64_t>(size));
  std::vector<std::vector<double>> rows;
  std::string line;
  int64_t lineNo = 0;
  bool first = true;
  while (std::getline(in, line)) {
    ++lineNo;
    if ((lineNo & 0xFFFF) == 0) progress.Update(static_cast<int64_t>(in.tellg()));
    if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // a UTF-8 byte-order mark
    if (IsComment(line)) continue;
    const std::vector<std::string> fields = SplitFields(line);
    std::vector<double> row(fields.size());
    // bad holds the index of the first field that is not a number; fields.size() stands for none.
    std::size_t bad = fields.size(), numeric = 0;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      if (ParseNumber(fields[k], row[k]))
        ++numeric;
      else if (bad == fields.size())
        bad = k;
    }
    // Only the first line that is neither blank nor a comment can be a header, and only if no
    // field in it is a number. "time,value" is skipped, whereas "1,value" is reported as an error
    // in field 2.
    const bool header = first && numeric == 0;
    first = false;
    if (header) continue;
    if (bad != fields.size())
      throw ToolError(path + ":" + std::to_string(lineNo) + ": field " + std::to_string(bad + 1) + " '" + fields[bad] +
                      "' is not a number");
    rows.push_back(std::move(row));
  }
  progress.Finish();
  return rows;
}

FILE* OpenOutput(const std::string& path) {
  if (path == "-") return stdout;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw ToolError("cannot write " + path);
  return f;
}

void CloseOutput(FILE* f, const std::string& path) {
  // The error flag has to be read before fclose, which ends the life of the stream. Buffered data
  // may fail only when flushed, so the result of the close or flush counts as well. Standard
  // output is flushed but stays open for later use.
  const bool bad = std::ferror(f) != 0;
  if (f != stdout ? std::fclose(f) != 0 : std::fflush(f) != 0) throw ToolError("cannot write " + path);
  if (bad) throw ToolError("cannot write " + path);
}

// Seventeen significant digits bring every finite double back exactly when read again, at the
// price of output such as 0.10000000000000001 for 0.1.
void PrintNumber(FILE* f, double v) { std::fprintf(f, "%.17g", v); }

}  // namespace

std::string Extension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder: "run.wav/out" has no extension. Nor has "-",
  // which is why standard output gets the text form in the writers.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string e = path.substr(dot + 1);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

Signal ReadSignal(const std::string& path, int column) {
  // Tested first because the column is later cast to an unsigned type, where a negative number
  // would turn into a huge index.
  if (column < 0) throw ToolError("column numbers start at 0");
  Signal s;
  if (Extension(path) == "wav") {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) throw ToolError("cannot read WAV file " + path + ": " + sf_strerror(nullptr));
    std::unique_ptr<SNDFILE, int (*)(SNDFILE*)> guard(f, sf_close);
    if (column >= info.channels)
      throw ToolError(path + " has " + std::to_string(info.channels) + " channel(s), no channel " +
                      std::to_string(column));
    if (info.frames > (int64_t{1} << 30)) throw ToolError(path + " is too long");
    // libsndfile delivers the channels interleaved, so the buffer holds frames times channels.
    // Channel 1 of frame 2 in a stereo file is at 2 * 2 + 1 = 5.
    std::vector<double> frames(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_double(f, frames.data(), info.frames);
    // The signal takes the length actually read, which may be below the frame count in the header.
    s.values.resize(static_cast<std::size_t>(got));
    for (sf_count_t i = 0; i < got; ++i)
      s.values[static_cast<std::size_t>(i)] = frames[static_cast<std::size_t>(i * info.channels + column)];
    s.sampleRate = info.samplerate;
  } else {
    const auto rows = ReadRows(path);
    s.values.reserve(rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // Rows may differ in length here, as only the chosen column must be present. The number in
      // the message counts data rows, not lines of the file.
      if (static_cast<std::size_t>(column) >= rows[r].size())
        throw ToolError(path + ": data row " + std::to_string(r + 1) + " has no column " + std::to_string(column));
      s.values.push_back(rows[r][static_cast<std::size_t>(column)]);
    }
  }
  if (s.values.empty()) throw ToolError(path + " holds no samples");
  // Lengths are handed to the run-time as int32_t (see Array1D), so this cap keeps the cast in
  // range with a factor of two to spare.
  if (s.values.size() > static_cast<std::size_t>(INT32_MAX / 2)) throw ToolError(path + " is too long");
  return s;
}

Matrix ReadMatrix(const std::string& path) {
  const auto rows = ReadRows(path);
  Matrix m;
  if (rows.empty() || rows[0].empty()) throw ToolError(path + " holds no matrix");
  m.rows = static_cast<int32_t>(rows.size());
  m.cols = static_cast<int32_t>(rows[0].size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].size() != rows[0].size())
      throw ToolError(path + ": data row " + std::to_string(r + 1) + " has " + std::to_string(rows[r].size()) +
                      " values, the first has " + std::to_string(rows[0].size()));
    // Appending rows of equal length keeps values.size() equal to rows * cols, which row-major
    // indexing depends on.
    m.values.insert(m.values.end(), rows[r].begin(), rows[r].end());
  }
  return m;
}

void WriteSignal(const std::string& path, const std::vector<double>& values, int sampleRate) {
  if (Extension(path) == "wav") {
    SF_INFO info{};
    // A signal read from text carries rate 0, and a WAV header needs a real one.
    info.samplerate = sampleRate > 0 ? sampleRate : 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) throw ToolError("cannot write WAV file " + path + ": " + sf_strerror(nullptr));
    const sf_count_t n = static_cast<sf_count_t>(values.size());
    const sf_count_t put = sf_writef_double(f, values.data(), n);
    // sf_close comes first in the condition so that the file is closed even when too few frames
    // were written.
    if (sf_close(f) != 0 || put != n) throw ToolError("cannot write WAV file " + path);
    return;
  }
  FILE* f = OpenOutput(path);
  Progress progress("writing " + path, "samples", static_cast<int64_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) {
    PrintNumber(f, values[i]);
    std::fputc('\n', f);
    if ((i & 0xFFFF) == 0) progress.Update(static_cast<int64_t>(i));
  }
  progress.Finish();
  CloseOutput(f, path);
}

void WriteColumns(const std::string& path, const std::vector<std::string>& names,
                  const std::vector<std::vector<double>>& columns) {
  FILE* f = OpenOutput(path);
  for (std::size_t k = 0; k < names.size(); ++k) std::fprintf(f, "%s%s", k ? "," : "", names[k].c_str());
  std::fputc('\n', f);
  std::size_t rows = 0;
  // The longest column sets the number of lines. Columns {1, 2} and {3} give "1,3" and then "2,",
  // the comma being kept so that later fields stay in place.
  for (const auto& c : columns) rows = std::max(rows, c.size());
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k) std::fputc(',', f);
      if (r < columns[k].size()) PrintNumber(f, columns[k][r]);
    }
    std::fputc('\n', f);
  }
  CloseOutput(f, path);
}

void WriteMatrix(const std::string& path, const Matrix& m) {
  FILE* f = OpenOutput(path);
  for (int32_t r = 0; r < m.rows; ++r) {
    for (int32_t c = 0; c < m.cols; ++c) {
      if (c) std::fputc(',', f);
      // The row is widened before multiplying, so the index is not limited to 32 bits.
      PrintNumber(f, m.values[static_cast<std::size_t>(r) * m.cols + c]);
    }
    std::fputc('\n', f);
  }
  CloseOutput(f, path);
}

namespace {

// PGM header token, passing over blanks and comments.
bool PgmToken(std::istream& in, long& v) {
  int c;
  for (;;) {
    c = in.get();
    if (c == '#') {
      while (c != '\n' && c != EOF) c = in.get();
    } else if (!std::isspace(c)) {
      break;
    }
  }
  // End of file also lands here, since EOF is not a blank and breaks the loop above.
  if (c == EOF || !std::isdigit(c)) return false;
  v = 0;
  while (c != EOF && std::isdigit(c)) {
    v = v * 10 + (c - '0');
    // The bound stops a long run of digits from overflowing v, and keeps the product of width and
    // height in ReadPgm within a 64-bit long.
    if (v > 1000000) return false;
    c = in.get();
  }
  return true;  // the one blank after the token is consumed
}

Matrix ReadPgm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot open " + path);
  char magic[2] = {0, 0};
  in.read(magic, 2);
  const bool ascii = magic[0] == 'P' && magic[1] == '2', binary = magic[0] == 'P' && magic[1] == '5';
  long w, h, maxval;
  // The tokens come in file order, and || stops at the first failure, so w, h and maxval are
  // compared only once all three have been read. In the binary form the stream then stands on the
  // first pixel byte.
  if ((!ascii && !binary) || !PgmToken(in, w) || !PgmToken(in, h) || !PgmToken(in, maxval) || w < 1 || h < 1 ||
      maxval < 1 || maxval > 65535 || w * h > (1L << 26))
    throw ToolError(path + " is not a PGM image (P2 or P5)");
  Matrix m;
  m.rows = static_cast<int32_t>(h);
  m.cols = static_cast<int32_t>(w);
  m.values.resize(static_cast<std::size_t>(w * h));
  for (double& v : m.values) {
    long s = 0;
    if (ascii) {
      if (!PgmToken(in, s)) throw ToolError(path + ": the pixels end early or hold a non-number");
    } else {
      // Above a maximum of 255 a binary pixel takes two bytes, high byte first: 1 and 44 give 300.
      // Values are not rescaled to the maximum.
      const int a = in.get();
      const int b = maxval > 255 ? in.get() : 0;
      if (a == EOF || b == EOF) throw ToolError(path + ": the pixels end early");
      s = maxval > 255 ? a * 256 + b : a;
    }
    if (s > maxval) throw ToolError(path + ": a pixel exceeds the maximum value");
    v = static_cast<double>(s);
  }
  return m;
}

// Owns libpng's read structures, so each throw in ReadPngRows releases them; info may still be
// null if its creation failed.
struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// libpng requires that an error handler does not return. The jump lands at the setjmp of the
// calling function, which throws the ToolError; libpng's own text is dropped.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Reads a PNG into 8-bit (or 16-bit) grey or RGB rows.
void ReadPngRows(const std::string& path, bool grey, int& width, int& height, int& channels, int& depth,
                 std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw ToolError("cannot open " + path);
  std::unique_ptr<FILE, int (*)(FILE*)> guard(f, std::fclose);
  unsigned char sig[8];
  if (std::fread(sig, 1, 8, f) != 8 || png_sig_cmp(sig, 0, 8) != 0) throw ToolError(path + " is not a PNG image");
  PngRead r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (r.png == nullptr) throw ToolError("cannot read " + path);
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) throw ToolError("cannot read " + path);
  std::vector<png_bytep> rows;
  // libpng reports errors by a long jump back here; only plain data lives between here and the jump.
  if (setjmp(png_jmpbuf(r.png))) throw ToolError(path + " is a damaged PNG image");
  png_init_io(r.png, f);
  // The eight signature bytes were already taken from the file above, so libpng must be told not
  // to expect them again.
  png_set_sig_bytes(r.png, 8);
  png_set_user_limits(r.png, 16384, 16384);
  png_read_info(r.png, r.info);
  const int colour = png_get_color_type(r.png, r.info);
  const int bits = png_get_bit_depth(r.png, r.info);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if (colour == PNG_COLOR_TYPE_GRAY && bits < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  // Transparency given by a tRNS chunk becomes an alpha channel and is then stripped like any
  // other, so the plain colour values remain without blending.
  if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
  png_set_strip_alpha(r.png);
  if (grey) {
    if (colour & PNG_COLOR_MASK_COLOR || colour == PNG_COLOR_TYPE_PALETTE) png_set_rgb_to_gray_fixed(r.png, 1, -1, -1);
    // PNG stores 16-bit samples high byte first; after the swap the low byte leads, which is the
    // order ReadImage puts together.
    if (bits == 16) png_set_swap(r.png);
  } else {
    if (bits == 16) png_set_strip_16(r.png);
    if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r.png);
  }
  // Applies the conversions to info. Channels, depth and row size are right for the buffer only
  // when queried after this call.
  png_read_update_info(r.png, r.info);
  width = static_cast<int>(png_get_image_width(r.png, r.info));
  height = static_cast<int>(png_get_image_height(r.png, r.info));
  channels = png_get_channels(r.png, r.info);
  depth = png_get_bit_depth(r.png, r.info);
  const std::size_t stride = png_get_rowbytes(r.png, r.info);
  data.assign(stride * static_cast<std::size_t>(height), 0);
  rows.resize(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[static_cast<std::size_t>(y)] = data.data() + stride * static_cast<std::size_t>(y);
  png_read_image(r.png, rows.data());
  png_read_end(r.png, nullptr);
}

}  // namespace

Matrix ReadImage(const std::string& path) {
  const std::string ext = Extension(path);
  if (ext == "pgm") return ReadPgm(path);
  if (ext == "png") {
    int w, h, ch, depth;
    std::vector<uint8_t> data;
    ReadPngRows(path, true, w, h, ch, depth, data);
    Matrix m;
    m.rows = h;
    m.cols = w;
    m.values.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    // One grey channel means one sample per pixel. At depth 16 the bytes 44 and 1 give 44 + 256 =
    // 300.
    for (std::size_t i = 0; i < m.values.size(); ++i)
      m.values[i] = depth == 16 ? data[2 * i] + 256.0 * data[2 * i + 1] : data[i];
    return m;
  }
  return ReadMatrix(path);
}

Picture ReadPng(const std::string& path) {
  Picture p;
  int ch, depth;
  // Channel count and depth are not needed here: without the grey flag the rows come out as RGB
  // with 8 bits per channel.
  ReadPngRows(path, false, p.width, p.height, ch, depth, p.rgb);
  return p;
}

void WritePng(const std::string& path, const Picture& p) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw ToolError("cannot write " + path);
  std::unique_ptr<FILE, int (*)(FILE*)> guard(f, std::fclose);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Holds references, so it releases whatever png and info point to on every way out, including
  // the throw when creating either of them failed.
  struct Release {
    png_structp& png;
    png_infop& info;
    ~Release() { png_destroy_write_struct(&png, &info); }
  } release{png, info};
  if (info == nullptr) throw ToolError("cannot write " + path);
  std::vector<png_const_bytep> rows(static_cast<std::size_t>(p.height));
  // Rows are packed at 3 * width bytes without padding, so p.rgb must hold 3 * width * height
  // bytes.
  for (int y = 0; y < p.height; ++y)
    rows[static_cast<std::size_t>(y)] = p.rgb.data() + 3 * static_cast<std::size_t>(y) * p.width;
  if (setjmp(png_jmpbuf(png))) throw ToolError("cannot write " + path);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
}

void WriteImage(const std::string& path, const Matrix& m) {
  const std::string ext = Extension(path);
  auto pixel = [&](std::size_t i) {
    // Values are not scaled: 254.6 becomes 255, 300 becomes 255 and -3 becomes 0. NaN is handled
    // apart because clamp would let it through, and converting it to an integer is undefined.
    const double v = std::round(m.values[i]);
    return static_cast<uint8_t>(std::isnan(v) ? 0 : std::clamp(v, 0.0, 255.0));
  };
  if (ext == "png") {
    Picture p;
    p.width = m.cols;
    p.height = m.rows;
    p.rgb.resize(m.values.size() * 3);
    for (std::size_t i = 0; i < m.values.size(); ++i) p.rgb[3 * i] = p.rgb[3 * i + 1] = p.rgb[3 * i + 2] = pixel(i);
    WritePng(path, p);
  } else if (ext == "pgm") {
    FILE* f = OpenOutput(path);
    // The header ends in exactly one newline, as the byte after it is already the first pixel.
    // With a maximum of 255 each pixel takes one byte.
    std::fprintf(f, "P5\n%d %d\n255\n", m.cols, m.rows);
    for (std::size_t i = 0; i < m.values.size(); ++i) std::fputc(pixel(i), f);
    CloseOutput(f, path);
  } else {
    WriteMatrix(path, m);
  }
}

}  // namespace wvktool
