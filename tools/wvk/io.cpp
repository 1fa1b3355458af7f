// Reading and writing the tool's files: numbers by the library's text rules, sound through libsndfile,
// images through libpng, every output staged until the run succeeds.
#include "tools/wvk/io.h"

#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <utility>

#include "coeffio/numtext.h"
#include "tools/wvk/host.h"
#include "tools/wvk/output.h"
#include "tools/wvk/progress.h"

namespace wvktool {

// One set of reading rules for the whole process, handed out by reference so that a change is seen
// by later calls. The readers look the rules up while they work, so options have to be stored
// before a file is opened.
InputRules& ReadRules() {
  static InputRules rules;
  return rules;
}

// The counterpart for outputs: sample rate and sample format for sound, clip and scale for images.
OutputRules& WriteRules() {
  static OutputRules rules;
  return rules;
}

// Makes text from a file or the command line fit for a one-line message. A byte outside printable
// ASCII becomes an escape, so a tab shows as \x09. The limit is tested before a byte is added, so
// the last escape and the dots may run past it.
std::string Printable(const std::string& text, std::size_t limit) {
  std::string out;
  for (unsigned char c : text) {
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// Without a precision, to_chars gives the shortest text that reads back as the same double,
// independent of the locale: 0.1 stays "0.1". The longest such text fits the 32 bytes.
std::string FormatNumber(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trim(const std::string& f) {
  const std::size_t a = f.find_first_not_of(" \t\r"), b = f.find_last_not_of(" \t\r");
  // A field of nothing but blanks has no first character to start from and becomes empty.
  return a == std::string::npos ? std::string() : f.substr(a, b - a + 1);
}

// Fields split at any of `seps`, blanks around a field trimmed, an empty field kept.
std::vector<std::string> SplitAt(const std::string& line, const char* seps) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  for (;;) {
    const std::size_t j = line.find_first_of(seps, i);
    // The last field runs to the end of the line, so "1,,3" gives three fields with an empty one
    // in the middle and "1," gives two. ParseField takes an empty field for text.
    fields.push_back(Trim(line.substr(i, j == std::string::npos ? std::string::npos : j - i)));
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return fields;
}

// Unlike SplitAt, a run of blanks counts as one separator and leading or trailing blanks add
// nothing, so no field is ever empty.
std::vector<std::string> SplitBlanks(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::size_t j = i;
    while (j < line.size() && !IsBlank(line[j])) ++j;
    fields.push_back(line.substr(i, j - i));
    i = j;
  }
  return fields;
}

// The fields of a line under one reading: with decimal points, commas and semicolons separate (blanks
// when there are neither); with decimal commas, semicolons, else tabs, else blanks separate.
std::vector<std::string> SplitFields(const std::string& line, bool comma) {
  if (!comma) return line.find_first_of(",;") != std::string::npos ? SplitAt(line, ",;") : SplitBlanks(line);
  // The order matters: "1,5;2,5" has to split at the semicolon into 1,5 and 2,5. The point reading
  // of the same line splits at both signs and finds four fields.
  if (line.find(';') != std::string::npos) return SplitAt(line, ";");
  if (line.find('\t') != std::string::npos) return SplitAt(line, "\t");
  return SplitBlanks(line);
}

// kText also covers empty fields, overlong fields and numbers outside the range of a double, so it
// means "not usable as a value" rather than "letters".
enum class Kind { kNumber, kNonfinite, kText };

// A field read by the library's text rules: only number characters, with the decimal separator of the
// reading turned into a point as the normaliser does; NaN and infinity words are recognised as such.
Kind ParseField(const std::string& field, bool comma, double& v) {
  // The empty case has to leave here because the sign test below looks at the first character.
  if (field.empty() || field.size() > 64) return Kind::kText;
  std::string lower;
  for (char c : field) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t sign = lower[0] == '+' || lower[0] == '-' ? 1 : 0;
  const std::string word = lower.substr(sign);
  // The words are recognised before the character test further down, so that they count as values
  // and the caller can apply --allow-nonfinite. The prefix test accepts a NaN with a payload, such
  // as "nan(1)".
  if (word == "nan" || word == "inf" || word == "infinity" || word.rfind("nan(", 0) == 0) {
    v = word[0] == 'n' ? std::nan("") : HUGE_VAL;
    if (lower[0] == '-') v = -v;
    return Kind::kNonfinite;
  }
  if (!std::all_of(field.begin(), field.end(), [](char c) { return wvk::IsNumberChar(c); })) return Kind::kText;
  // The normaliser turns a decimal comma into a point, so under the point reading a comma must be
  // refused before it runs.
  if (!comma && field.find(',') != std::string::npos) return Kind::kText;
  std::string text(field.size(), '\0');
  const int32_t n =
      wvk::NormaliseNumericText(reinterpret_cast<const uint8_t*>(field.data()), static_cast<int32_t>(field.size()), 0,
                                reinterpret_cast<uint8_t*>(text.data()));
  // The normaliser returns the length it wrote, and the buffer is cut to that before parsing.
  text.resize(static_cast<std::size_t>(n));
  // from_chars accepts a leading minus but not a plus, so a plus is stepped over here.
  const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), v);
  // A number too large or too small for a double, such as 1e400, is refused instead of being
  // replaced by infinity or zero.
  if (ec == std::errc::result_out_of_range) return Kind::kText;
  // The whole text has to be used up; a number followed by anything else is text. The value in v
  // means something just for the two other kinds.
  return ec == std::errc() && ptr == text.data() + text.size() ? Kind::kNumber : Kind::kText;
}

// What a line tells about the decimal separator: -1 decimal points, +1 decimal commas, 0 nothing.
int Evidence(const std::string& line) {
  // Without a comma both readings of the numbers agree, so the line settles nothing.
  if (line.find(',') == std::string::npos) return 0;
  // A semicolon or tab already separates the fields, so a comma beside it is taken as a decimal
  // comma, as in "1,5;2,5".
  if (line.find_first_of(";\t") != std::string::npos) return +1;
  double v;
  // Otherwise the line is tried both ways. "1,2,3" fails as one number with decimal commas and
  // gives -1; "1,5" works as 1.5 and as the two fields 1 and 5 and gives 0. When both readings
  // fail, the answer is -1, which is what a header such as "x,y" produces.
  bool commaWorks = true, pointWorks = true;
  for (const std::string& f : SplitFields(line, true))
    if (f.find(',') != std::string::npos && ParseField(f, true, v) == Kind::kText) commaWorks = false;
  // Here a text field counts against the reading even if it has no comma, whereas the loop above
  // looks just at fields that contain one.
  for (const std::string& f : SplitFields(line, false))
    if (ParseField(f, false, v) == Kind::kText) pointWorks = false;
  if (!commaWorks) return -1;
  if (!pointWorks) return +1;
  return 0;
}

// One reading of a text file, line by line: the header, which columns are numbers (those of the first data
// row), and the parsed fields.
struct Reading {
  // Selects the reading and has to be set before the first Parse, because the header and the
  // column kinds are remembered from it.
  bool comma = false;
  // Set by the first line parsed, whatever it is, so a later line without numbers cannot be
  // mistaken for a header.
  bool started = false;
  std::vector<std::string> header;
  // One flag per field of the first data row; a column that is text there may hold text further
  // down.
  std::vector<char> numeric;
  // Data rows so far, without the header. The current row is already counted when its fields are
  // checked.
  int64_t rows = 0;
  // These three run in parallel and describe the latest line; the next Parse overwrites them.
  std::vector<std::string> fields;
  std::vector<double> values;
  std::vector<Kind> kinds;

  // False for the header line; throws for a text field in a numeric column.
  bool Parse(const std::string& line, int64_t lineNo, const std::string& path) {
    fields = SplitFields(line, comma);
    values.assign(fields.size(), 0.0);
    kinds.assign(fields.size(), Kind::kText);
    bool any = false;
    for (std::size_t k = 0; k < fields.size(); ++k) {
      kinds[k] = ParseField(fields[k], comma, values[k]);
      // NaN and infinity words count as values here, so a first line that reads "nan" is data and
      // not a header.
      any = any || kinds[k] != Kind::kText;
    }
    if (!started) {
      started = true;
      // Just the first line may be a header, and just when none of its fields is a value:
      // "time,level" is one, "0,level" is a data row whose second column is text.
      if (!any) {
        header = fields;
        return false;
      }
    }
    if (rows == 0)
      for (Kind k : kinds) numeric.push_back(k != Kind::kText);
    ++rows;
    // A field beyond the width of the first data row has no flag and must be a number. So after
    // "a,1" the row "b,2" passes, but "b,x" and "b,2,x" throw.
    for (std::size_t k = 0; k < fields.size(); ++k)
      if (kinds[k] == Kind::kText && (k >= numeric.size() || numeric[k]))
        throw ToolError(path + ":" + std::to_string(lineNo) + ": field " + std::to_string(k + 1) + " '" +
                        Printable(fields[k]) + "' is not a number");
    return true;
  }
};

std::string Describe(const Reading& r, std::size_t k) {
  return k < r.fields.size() ? "'" + Printable(r.fields[k]) + "'" : "nothing";
}

void RefuseNonfinite(const std::string& path, int64_t lineNo, std::size_t column, const std::string& field) {
  throw ToolError(path + ":" + std::to_string(lineNo) + ": column " + std::to_string(column) + " holds '" +
                  Printable(field) + "', which is not finite (--allow-nonfinite passes it to the library)");
}

// Lines of a text file with their numbers: a byte-order mark dropped, comment and blank lines skipped, a file
// that is not text refused.
class LineSource {
 public:
  // Opened in binary mode, so a carriage return before the line end stays in the line; the
  // trimming and splitting code treats it as a blank.
  explicit LineSource(const std::string& path) : path_(path), in_(path, std::ios::binary) {
    if (!in_) throw ToolError("cannot open " + path + ": " + std::strerror(errno));
  }
  bool Next(std::string& line, int64_t& lineNo) {
    while (std::getline(in_, line)) {
      // Skipped lines are counted too, so the number in a message is the one an editor shows.
      lineNo = ++number_;
      // Left in place, the mark would stick to the first field and turn a number into text.
      if (number_ == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
      // The test comes before comments are skipped, so control bytes in a comment also refuse the
      // file. Bytes from 0x80 up pass, which lets UTF-8 text through in headers and comments.
      for (unsigned char c : line)
        if ((c < 0x20 && c != '\t' && c != '\r') || c == 0x7F)
          throw ToolError(path_ + " is not a text file (byte " + Printable(std::string(1, static_cast<char>(c))) +
                          " on line " + std::to_string(number_) +
                          "); signals are text, CSV or sound files (.wav, .flac, .aiff, .au, .ogg)");
      const std::size_t a = line.find_first_not_of(" \t\r");
      if (a == std::string::npos || line[a] == '#') continue;
      return true;
    }
    return false;
  }

 private:
  std::string path_;
  std::ifstream in_;
  int64_t number_ = 0;
};

// What one pass over a text file finds: its decimal separator (from the options, or from its lines:
// kDetect when they do not say) and how many lines hold a digit.
struct TextLayout {
  InputRules::Decimal decimal = InputRules::kDetect;
  int64_t numberLines = 0;
};

// Reads the file once from start to end before the values are read, since a line far down may be
// the first to show which separator is meant. With a choice made by option, the pass merely counts
// lines.
TextLayout ScanText(const std::string& path) {
  TextLayout layout;
  const InputRules::Decimal chosen = ReadRules().decimal;
  LineSource src(path);
  std::string line;
  int64_t lineNo = 0, pointLine = 0, commaLine = 0;
  while (src.Next(line, lineNo)) {
    // The comparison adds 0 or 1. A header with a digit in it is counted as well, so the total is
    // an estimate for the progress line and not a row count.
    layout.numberLines += line.find_first_of("0123456789") != std::string::npos;
    if (chosen != InputRules::kDetect) continue;
    const int e = Evidence(line);
    // Lines count from 1, so 0 stands for "not seen yet". The first line of either sort is kept so
    // that the message can point at both.
    if (e < 0 && !pointLine) pointLine = lineNo;
    if (e > 0 && !commaLine) commaLine = lineNo;
    if (pointLine && commaLine)
      throw ToolError(path + " has decimal commas (line " + std::to_string(commaLine) +
                      ") and commas between fields (line " + std::to_string(pointLine) +
                      "); choose with --decimal-comma or --decimal-point");
  }
  // An option wins; otherwise at most one of the two line numbers is set here, because a file with
  // both has thrown in the loop.
  layout.decimal = chosen != InputRules::kDetect ? chosen
                   : commaLine                   ? InputRules::kComma
                   : pointLine                   ? InputRules::kPoint
                                                 : InputRules::kDetect;
  return layout;
}

InputRules::Decimal DecideDecimal(const std::string& path) { return ScanText(path).decimal; }

// Reads one column of a text file line by line under the decided reading, or under both where the file
// does not say, refusing a line the two read differently.
class ColumnReader {
 public:
  // src_ is a separate stream from the one ScanText opens and closes, so the scan does not move it
  // and Next starts at the top of the file.
  ColumnReader(const std::string& path, const std::string& column) : path_(path), column_(column), src_(path) {
    const TextLayout layout = ScanText(path);
    const InputRules::Decimal d = layout.decimal;
    expected_ = layout.numberLines;
    point_.comma = false;
    comma_.comma = true;
    // When the file does not say, both flags are set and the two readings run side by side until a
    // line rules one out.
    usePoint_ = d != InputRules::kComma;
    useComma_ = d != InputRules::kPoint;
  }
  // The next value; false at the end of the file.
  bool Next(double& v) {
    std::string line;
    int64_t lineNo = 0;
    while (src_.Next(line, lineNo)) {
      // An empty optional means that the reading gave no value for this line, either because it
      // was the header or because of an error whose text is kept beside it.
      std::optional<double> a, b;
      std::string errA, errB;
      if (usePoint_) a = Try(point_, line, lineNo, errA);
      if (useComma_) b = Try(comma_, line, lineNo, errB);
      if (usePoint_ && useComma_) {
        // With column 0, the line "1,5" gives 1 under points and 1.5 under commas and is refused.
        // The NaN test is needed because NaN does not equal itself, although two NaNs count as
        // agreement here.
        if (a && b && !(*a == *b || (std::isnan(*a) && std::isnan(*b))))
          throw ToolError(path_ + ":" + std::to_string(lineNo) + ": '" + Printable(Trim(line)) + "' reads as " +
                          FormatNumber(*b) + " with a decimal comma or as " + FormatNumber(*a) +
                          " with a decimal point; choose with --decimal-comma or --decimal-point");
        // A reading that fails where the other one succeeds is dropped for the rest of the file. A
        // header is no failure, so it leaves both in use.
        if (a && !b && errB != kHeader) useComma_ = false;
        if (b && !a && errA != kHeader) usePoint_ = false;
        // When both fail, the message of the point reading is the one shown.
        if (!a && !b && errA != kHeader) throw ToolError(errA);
      } else if (usePoint_ && !a && errA != kHeader) {
        throw ToolError(errA);
      } else if (useComma_ && !b && errB != kHeader) {
        throw ToolError(errB);
      }
      // After a header neither holds a value, and the loop goes on to the next line.
      if (a || b) {
        // If both hold a value they agree, so either would do.
        v = usePoint_ && a ? *a : *b;
        return true;
      }
    }
    return false;
  }
  int64_t expected() const { return expected_; }

 private:
  // Marks a header in the error text, so that callers can tell "no value here" from a real
  // message.
  static constexpr const char* kHeader = "header";

  // Catches what Parse and the checks throw and hands it back as text, because under two readings
  // a failure of one is not yet an error of the file. Next decides whether to throw it.
  std::optional<double> Try(Reading& r, const std::string& line, int64_t lineNo, std::string& error) {
    try {
      if (!r.Parse(line, lineNo, path_)) {
        error = kHeader;
        return std::nullopt;
      }
      // Looked up for each data line, since a name can be resolved just after the header has been
      // parsed.
      const std::size_t k = Column(r);
      if (k >= r.fields.size())
        throw ToolError(path_ + ": data row " + std::to_string(r.rows) + " has no column " + column_);
      if (r.kinds[k] == Kind::kText)
        throw ToolError(path_ + ":" + std::to_string(lineNo) + ": column " + column_ + " holds text (" +
                        Describe(r, k) + "), not numbers");
      if (r.kinds[k] == Kind::kNonfinite && !ReadRules().allowNonfinite) RefuseNonfinite(path_, lineNo, k, r.fields[k]);
      return r.values[k];
    } catch (const ToolError& e) {
      error = e.what();
      return std::nullopt;
    }
  }

  std::size_t Column(const Reading& r) const {
    std::size_t k = 0;
    const auto [p, ec] = std::from_chars(column_.data(), column_.data() + column_.size(), k);
    // A text that is a number from end to end is an index from 0. Names are compared just when
    // this fails, so "1" means the second column even if a header field is called 1.
    if (ec == std::errc() && p == column_.data() + column_.size()) return k;
    for (std::size_t i = 0; i < r.header.size(); ++i) {
      std::string name = r.header[i];
      // Quotes around a header field are ignored, so --column level also finds "level" in quotes.
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      if (name == column_) return i;
    }
    throw ToolError(path_ + " has no column named '" + Printable(column_) + "'" +
                    (r.header.empty() ? std::string(" (it has no header line)") : ""));
  }

  std::string path_, column_;
  LineSource src_;
  // Each reading keeps its own header, column kinds and row count, because the same line may split
  // into different fields.
  Reading point_, comma_;
  bool usePoint_ = true, useComma_ = true;
  int64_t expected_ = 0;
};

}  // namespace

// Returns the lower-case text after the last dot, or nothing if that dot belongs to a folder:
// "run.1/out" has no extension, "A.WAV" gives "wav".
std::string Extension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string e = path.substr(dot + 1);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

// Judged by name alone; a wrong name is found out when libsndfile opens the file.
bool IsSoundFile(const std::string& path) {
  const std::string e = Extension(path);
  return e == "wav" || e == "flac" || e == "aiff" || e == "aif" || e == "au" || e == "ogg";
}

namespace {

bool IsTextName(const std::string& path) {
  const std::string e = Extension(path);
  return e.empty() || e == "txt" || e == "csv" || e == "dat" || e == "tsv";
}

}  // namespace

void CheckSignalOutput(const std::string& path) {
  // Ogg can be read but is not offered for writing. Standard output and names without an extension
  // count as text.
  if (path == "-" || IsTextName(path) || (IsSoundFile(path) && Extension(path) != "ogg")) return;
  throw UsageError("cannot write a signal as ." + Printable(Extension(path)) + " (" + Printable(path) +
                   "): use text (.txt, .csv, .dat or no extension) or sound (.wav, .flac, .aiff, .au)");
}

void CheckSoundRate(const std::string& output, int inputRate) {
  // Text input has rate 0, so writing its result as sound needs --rate. The option also satisfies
  // the check when the input has a rate of its own.
  if (IsSoundFile(output) && inputRate <= 0 && WriteRules().rate <= 0)
    throw UsageError(output + ": a sound file needs a sample rate; the input has none, so give --rate HZ");
}

void CheckImageOutput(const std::string& path) {
  const std::string e = Extension(path);
  if (e == "png" || e == "pgm" || e == "csv" || e == "txt") return;
  throw UsageError("cannot write an image as ." + Printable(e) + " (" + Printable(path) +
                   "): use .png, .pgm or .csv (the exact values)");
}

void CheckPictureOutput(const std::string& path) {
  const std::string e = Extension(path);
  if (e == "png" || e == "pgm") return;
  throw UsageError("cannot write an image as ." + Printable(e) + " (" + Printable(path) +
                   "): a picture is written as .png or .pgm (or as .svg with --svg)");
}

void CheckSvgOutput(const std::string& path) {
  if (Extension(path) == "svg") return;
  throw UsageError("cannot draw an SVG picture into " + Printable(path) + ": give a name ending in .svg");
}

namespace {

// Closes the file when it goes out of scope, which covers the errors thrown while a file is open.
// It must not be copied, or the handle would be closed twice.
struct SoundFile {
  SNDFILE* f = nullptr;
  ~SoundFile() {
    if (f != nullptr) sf_close(f);
  }
};

void OpenSound(const std::string& path, SoundFile& file, SF_INFO& info) {
  file.f = sf_open(path.c_str(), SFM_READ, &info);
  if (file.f == nullptr) {
    // Asks the file system first, so that a missing file is reported as such and not as a format
    // that could not be read.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw ToolError("cannot open " + path + ": No such file or directory");
    throw ToolError("cannot read sound file " + path + ": " + sf_strerror(nullptr));
  }
  // With normalisation off, a 16-bit sample of 16384 arrives as 16384 instead of 0.5. This has to
  // be set before the first read.
  if (ReadRules().rawPcm) sf_command(file.f, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
}

std::size_t ColumnNumber(const std::string& column, const std::string& path) {
  std::size_t k = 0;
  const auto [p, ec] = std::from_chars(column.data(), column.data() + column.size(), k);
  if (ec != std::errc() || p != column.data() + column.size())
    throw ToolError(path + " is a sound file: choose a channel by number, not '" + Printable(column) + "'");
  return k;
}

// Starts at the first sample the current read has added, so reading in blocks does not test
// earlier samples again.
void CheckSoundSamples(const std::string& path, const std::vector<double>& v, std::size_t from) {
  if (ReadRules().allowNonfinite) return;
  for (std::size_t i = from; i < v.size(); ++i)
    if (!std::isfinite(v[i]))
      throw ToolError(path + ": sample " + std::to_string(i) + " is not finite (--allow-nonfinite passes it on)");
}

}  // namespace

// Either text or sound is in use. Whether text is set decides between them in the methods below.
struct SignalReader::State {
  std::string path;
  SoundFile sound;
  // Zeroed because libsndfile expects the format field to be 0 when it opens a file for reading.
  SF_INFO info{};
  std::size_t channel = 0;
  std::unique_ptr<ColumnReader> text;
  // Interleaved samples of the latest block, kept between calls so that the memory is reused.
  std::vector<double> frames;
  int64_t done = 0;
};

SignalReader::SignalReader(const std::string& path, const std::string& column) : s_(std::make_unique<State>()) {
  s_->path = path;
  if (IsSoundFile(path)) {
    OpenSound(path, s_->sound, s_->info);
    s_->channel = ColumnNumber(column, path);
    // ColumnNumber cannot return a negative number, so this upper bound completes the range check
    // that the index in Read relies on.
    if (s_->channel >= static_cast<std::size_t>(s_->info.channels))
      throw ToolError(path + " has " + std::to_string(s_->info.channels) + " channel(s), no channel " + column);
  } else {
    s_->text = std::make_unique<ColumnReader>(path, column);
  }
}

// Defined here because deleting the state needs its full type, which this file provides.
SignalReader::~SignalReader() = default;

// Appends to out and leaves what is already there. Fewer than count values means the end of the
// signal, and 0 means nothing was left.
std::size_t SignalReader::Read(std::size_t count, std::vector<double>& out) {
  const std::size_t before = out.size();
  if (s_->text) {
    // The loop tests the count before it asks for a value, so no value is taken from the file and
    // then lost.
    double v;
    while (out.size() - before < count && s_->text->Next(v)) out.push_back(v);
  } else {
    const std::size_t ch = static_cast<std::size_t>(s_->info.channels);
    s_->frames.resize(count * ch);
    const sf_count_t got = sf_readf_double(s_->sound.f, s_->frames.data(), static_cast<sf_count_t>(count));
    // Frames are interleaved, so sample i of the chosen channel sits at i * ch + channel: in a
    // stereo file, sample 3 of channel 1 is at index 7.
    for (sf_count_t i = 0; i < got; ++i) out.push_back(s_->frames[static_cast<std::size_t>(i) * ch + s_->channel]);
    CheckSoundSamples(s_->path, out, before);
  }
  s_->done += static_cast<int64_t>(out.size() - before);
  return out.size() - before;
}

int SignalReader::sampleRate() const { return s_->text ? 0 : s_->info.samplerate; }
int SignalReader::format() const { return s_->text ? 0 : s_->info.format; }
// The -1 for text means that the length is not known beforehand; ReadSignal uses it to choose how
// to read.
int64_t SignalReader::frames() const { return s_->text ? -1 : static_cast<int64_t>(s_->info.frames); }
// Exact for sound as far as the header goes; for text it is the count of lines with a digit, good
// enough for a progress line.
int64_t SignalReader::samples() const { return s_->text ? s_->text->expected() : frames(); }

Signal ReadSignal(const std::string& path, int column) {
  if (column < 0) throw ToolError("column numbers start at 0");
  return ReadSignal(path, std::to_string(column));
}

Signal ReadSignal(const std::string& path, const std::string& column) {
  // Catches "-1" here, which would otherwise be searched for as a header name and give a
  // misleading message.
  if (column.empty() || column[0] == '-') throw ToolError("column numbers start at 0");
  Signal s;
  SignalReader reader(path, column);
  s.sampleRate = reader.sampleRate();
  s.format = reader.format();
  if (reader.frames() >= 0) {
    // Tested before Read sizes its buffers, so an overlong file is refused without the memory
    // being allocated.
    if (reader.frames() > (int64_t{1} << 30)) throw ToolError(path + " is too long");
    reader.Read(static_cast<std::size_t>(reader.frames()), s.values);
  } else {
    Progress progress("reading " + path, "lines", reader.samples());
    // Text is read in blocks of 65536 values, which allows progress and lets the length limit stop
    // the reading early.
    while (reader.Read(65536, s.values) > 0) {
      progress.Update(static_cast<int64_t>(s.values.size()));
      if (s.values.size() > static_cast<std::size_t>(INT32_MAX / 2)) throw ToolError(path + " is too long");
    }
    progress.Finish();
  }
  if (s.values.empty()) throw ToolError(path + " holds no samples");
  // The sound path needs this as well: the limit is 1073741823 values, so a file of exactly 2^30
  // frames passes the first test and stops here.
  if (s.values.size() > static_cast<std::size_t>(INT32_MAX / 2)) throw ToolError(path + " is too long");
  return s;
}

namespace {

// Every row of a matrix under one reading; throws for a row of another length or a text field.
bool MatrixRows(const std::string& path, bool comma, Matrix& m, std::string& error) {
  // Errors become a result and a text, because ReadMatrix may try the same file under both
  // readings and needs to know how each ended.
  try {
    LineSource src(path);
    Reading r;
    r.comma = comma;
    std::string line;
    int64_t lineNo = 0;
    m = Matrix{};
    while (src.Next(line, lineNo)) {
      if (!r.Parse(line, lineNo, path)) continue;
      for (std::size_t k = 0; k < r.fields.size(); ++k) {
        // Stricter than Parse, which lets text stand in a column that began as text: a matrix has
        // no room for labels beyond its header line.
        if (r.kinds[k] == Kind::kText)
          throw ToolError(path + ":" + std::to_string(lineNo) + ": field " + std::to_string(k + 1) + " '" +
                          Printable(r.fields[k]) + "' is not a number");
        if (r.kinds[k] == Kind::kNonfinite && !ReadRules().allowNonfinite)
          RefuseNonfinite(path, lineNo, k, r.fields[k]);
      }
      // The first data row sets the width that later rows must match.
      if (m.rows == 0) m.cols = static_cast<int32_t>(r.fields.size());
      if (static_cast<int32_t>(r.fields.size()) != m.cols)
        throw ToolError(path + ": data row " + std::to_string(m.rows + 1) + " has " + std::to_string(r.fields.size()) +
                        " values, the first has " + std::to_string(m.cols));
      // Rows are appended one after another, so the value at row r and column c is at r * cols +
      // c.
      m.values.insert(m.values.end(), r.values.begin(), r.values.end());
      ++m.rows;
      if (m.values.size() > static_cast<std::size_t>(INT32_MAX / 2)) throw ToolError(path + " is too large");
    }
    if (m.rows == 0 || m.cols == 0) throw ToolError(path + " holds no matrix");
    return true;
  } catch (const ToolError& e) {
    error = e.what();
    return false;
  }
}

}  // namespace

Matrix ReadMatrix(const std::string& path) { return ReadMatrix(path, InputRules::kDetect); }

Matrix ReadMatrix(const std::string& path, InputRules::Decimal decimal) {
  // A separator given by the caller skips the scan; otherwise the option or the lines of the file
  // decide.
  const InputRules::Decimal d = decimal != InputRules::kDetect ? decimal : DecideDecimal(path);
  Matrix point, comma;
  std::string errPoint, errComma;
  const bool okPoint = d != InputRules::kComma && MatrixRows(path, false, point, errPoint);
  // The point result is final if that reading was settled. A file that cannot be opened is
  // reported at once, as a second attempt would fail in the same way.
  if (d == InputRules::kPoint || (d == InputRules::kDetect && !okPoint && errPoint.rfind("cannot open", 0) == 0)) {
    if (!okPoint) throw ToolError(errPoint);
    return point;
  }
  const bool okComma = MatrixRows(path, true, comma, errComma);
  if (d == InputRules::kComma) {
    if (!okComma) throw ToolError(errComma);
    return comma;
  }
  // The single line "1,5" is a 1 x 1 matrix with commas and a 1 x 2 one with points, so the user
  // has to choose.
  if (okPoint && okComma && (point.rows != comma.rows || point.cols != comma.cols || point.values != comma.values))
    throw ToolError(path + " reads as a " + std::to_string(comma.rows) + " x " + std::to_string(comma.cols) +
                    " matrix with decimal commas or a " + std::to_string(point.rows) + " x " +
                    std::to_string(point.cols) +
                    " one with decimal points; choose with --decimal-comma or --decimal-point");
  // Reached with two equal results or with one reading that failed, so the one that worked can be
  // returned without asking.
  if (okPoint) return point;
  if (okComma) return comma;
  throw ToolError(errPoint);
}

// Returns the file's text with the things that merely look like numbers blanked out. Lines are
// kept one for one, so line numbers in the result match the file.
std::string NumbersOnly(const std::string& path) {
  InputRules::Decimal d = ScanText(path).decimal;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot open " + path + ": " + std::strerror(errno));
  std::string text, line;
  int64_t lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (d == InputRules::kDetect && line.find(',') != std::string::npos) {
      // Commas the file does not explain: refused when the two readings keep different numbers.
      std::string a = line, b = line;
      // This copy shows in the message how the line looks under decimal points; the line itself is
      // not changed by it.
      std::replace(a.begin(), a.end(), ',', ' ');
      if (Evidence(line) == 0 && line.find_first_of("0123456789") != std::string::npos)
        throw ToolError(path + ":" + std::to_string(lineNo) + ": '" + Printable(Trim(line)) +
                        "' reads as numbers with decimal commas or as '" + Printable(Trim(a)) +
                        "' with decimal points; choose with --decimal-comma or --decimal-point");
    }
    const bool comma = d == InputRules::kComma;
    // Under points a comma separates, so it becomes a blank. This happens before the runs below
    // are cut, as the comma could otherwise join two numbers into one run.
    if (!comma) std::replace(line.begin(), line.end(), ',', ' ');
    // Every run of number characters that is not a number becomes blanks.
    for (std::size_t i = 0; i < line.size();) {
      // Other characters stay in the text; just runs made of number characters are judged.
      if (!wvk::IsNumberChar(static_cast<unsigned char>(line[i]))) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < line.size() && wvk::IsNumberChar(static_cast<unsigned char>(line[j]))) ++j;
      double v;
      // The comma reading serves both cases: where points are in use, the commas have already
      // become blanks.
      if (ParseField(line.substr(i, j - i), true, v) != Kind::kNumber)
        std::fill(line.begin() + i, line.begin() + j, ' ');
      i = j;
    }
    text += line;
    text += '\n';
  }
  return text;
}

namespace {

// Counts first and decides afterwards, so the message can give the total. Callers run it before
// they open an output, so a refusal leaves nothing behind.
void CheckFinite(const std::string& path, const double* v, std::size_t n) {
  std::size_t bad = 0;
  for (std::size_t i = 0; i < n; ++i) bad += !std::isfinite(v[i]);
  if (bad == 0) return;
  const std::string where = path == "-" ? "standard output" : path;
  const std::string count = std::to_string(bad) + " of " + std::to_string(n) + " results are not finite";
  // With --allow-nonfinite the values are written and the count becomes a note on standard error,
  // which keeps standard output free for data.
  if (!ReadRules().allowNonfinite) throw ToolError(where + ": " + count + " (NaN or infinity); nothing is written");
  std::fprintf(stderr, "wvk: note: %s in %s\n", count.c_str(), where.c_str());
}

void PutNumber(std::string& line, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  line.append(buf, r.ptr);
}

void Put(TextOutput& out, const std::string& text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out.file());
}

// An explicit --format wins, then the sample format of the input, and float where there is none,
// as with text input whose format is 0.
int SubFormat(int inputFormat) {
  const std::string& f = WriteRules().format;
  if (f == "pcm16") return SF_FORMAT_PCM_16;
  if (f == "pcm24") return SF_FORMAT_PCM_24;
  if (f == "pcm32") return SF_FORMAT_PCM_32;
  if (f == "float") return SF_FORMAT_FLOAT;
  if (f == "double") return SF_FORMAT_DOUBLE;
  const int sub = inputFormat & SF_FORMAT_SUBMASK;
  return sub != 0 ? sub : SF_FORMAT_FLOAT;
}

int MajorFormat(const std::string& path) {
  const std::string e = Extension(path);
  if (e == "flac") return SF_FORMAT_FLAC;
  if (e == "aiff" || e == "aif") return SF_FORMAT_AIFF;
  if (e == "au") return SF_FORMAT_AU;
  return SF_FORMAT_WAV;
}

// The range integer samples can hold: [-1, 1] scaled, or the integer range with --raw-pcm.
bool IsIntegerFormat(int sub) {
  return sub == SF_FORMAT_PCM_16 || sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32 || sub == SF_FORMAT_PCM_S8 ||
         sub == SF_FORMAT_PCM_U8;
}

// Callers ask for integer formats just after IsIntegerFormat said yes, so what falls through to
// the last line is 32-bit. Without --raw-pcm the samples are scaled and the limit is 1 for each
// width.
double IntegerLimit(int sub) {
  if (!ReadRules().rawPcm) return 1.0;
  if (sub == SF_FORMAT_PCM_16) return 32767;
  if (sub == SF_FORMAT_PCM_24) return 8388607;
  if (sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8) return 127;
  return 2147483647.0;
}

}  // namespace

// As in the reader, text being set or not tells which of the two outputs is in use.
struct SignalWriter::State {
  std::string path;
  std::unique_ptr<TextOutput> text;
  SoundFile sound;
  int sub = 0;
  // written also gives a sample its number in messages, counted across blocks; nonfinite feeds the
  // note at the end.
  int64_t written = 0, nonfinite = 0;
  std::string line;
};

// Checks the name, the rate and the sample format before StageOutput is called, so an option that
// does not fit is refused before an output is begun.
SignalWriter::SignalWriter(const std::string& path, int sampleRate, int format) : s_(std::make_unique<State>()) {
  CheckSignalOutput(path);
  s_->path = path;
  if (!IsSoundFile(path)) {
    s_->text = std::make_unique<TextOutput>(path);
    return;
  }
  CheckSoundRate(path, sampleRate);
  // The rate goes into the file header as it is; the samples are not resampled.
  const int rate = WriteRules().rate > 0 ? WriteRules().rate : sampleRate;
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  s_->sub = SubFormat(format);
  // libsndfile takes the container and the sample format combined in one number.
  info.format = MajorFormat(path) | s_->sub;
  // A format without float samples (FLAC) takes 24-bit integers unless --format chose otherwise.
  if (!sf_format_check(&info) && WriteRules().format.empty()) {
    // A float result written to .flac lands here and becomes 24-bit. With an explicit --format the
    // mismatch goes on to the error below.
    s_->sub = SF_FORMAT_PCM_24;
    info.format = MajorFormat(path) | s_->sub;
  }
  if (!sf_format_check(&info))
    throw UsageError(path + ": this sound format cannot hold the samples' format; choose another with --format");
  const std::string temp = StageOutput(path);
  s_->sound.f = sf_open(temp.c_str(), SFM_WRITE, &info);
  if (s_->sound.f == nullptr) throw ToolError("cannot write sound file " + path + ": " + sf_strerror(nullptr));
  // Must match the setting used for reading, so that raw integer values are stored as they are and
  // not scaled up from [-1, 1].
  if (ReadRules().rawPcm) sf_command(s_->sound.f, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
}

// Closes an open sound file but does not call FinishOutput, so a writer dropped by an error leaves
// its output unfinished.
SignalWriter::~SignalWriter() = default;

void SignalWriter::Write(const std::vector<double>& values) {
  // The whole block is examined before a value of it goes out. Earlier blocks may already have
  // been written to the staged output.
  std::size_t bad = 0;
  for (double v : values) bad += !std::isfinite(v);
  if (bad != 0 && !ReadRules().allowNonfinite)
    throw ToolError((s_->path == "-" ? std::string("standard output") : s_->path) + ": " + std::to_string(bad) +
                    " results are not finite (NaN or infinity); nothing is written");
  s_->nonfinite += static_cast<int64_t>(bad);
  if (s_->text) {
    for (double v : values) {
      // The line buffer is a member so that its memory is reused from value to value.
      s_->line.clear();
      PutNumber(s_->line, v);
      s_->line += '\n';
      Put(*s_->text, s_->line);
    }
  } else {
    if (IsIntegerFormat(s_->sub)) {
      // The test is written as "not within the limit" so that NaN fails it too; --allow-nonfinite
      // therefore does not put NaN into an integer format. A sample number is counted over the
      // whole signal: index 5 of the second 65536 block is 65541.
      const double limit = IntegerLimit(s_->sub);
      for (std::size_t i = 0; i < values.size(); ++i)
        if (!(std::fabs(values[i]) <= limit))
          throw ToolError(s_->path + ": sample " + std::to_string(s_->written + static_cast<int64_t>(i)) + " is " +
                          FormatNumber(values[i]) + ", outside what the integer sample format holds (+-" +
                          FormatNumber(limit) + "); write --format float or scale the signal");
    }
    const sf_count_t n = static_cast<sf_count_t>(values.size());
    // A short count means that the samples were not all taken, for instance on a full disk.
    if (sf_writef_double(s_->sound.f, values.data(), n) != n)
      throw ToolError("cannot write sound file " + s_->path + ": " + sf_strerror(s_->sound.f));
  }
  s_->written += static_cast<int64_t>(values.size());
}

// Has to be called for the output to count as done: it is the step that reports errors on closing
// and finishes a staged sound file.
void SignalWriter::Close() {
  if (s_->text) {
    s_->text->Close();
  } else if (s_->sound.f != nullptr) {
    // The handle is taken out of the state first, so the destructor does not close it a second
    // time if an error is thrown.
    SNDFILE* f = std::exchange(s_->sound.f, nullptr);
    // Closing writes what is still buffered and completes the header, so its result is checked
    // before the output is finished.
    if (sf_close(f) != 0) throw ToolError("cannot write sound file " + s_->path);
    FinishOutput(s_->path);
  }
  if (s_->nonfinite > 0)
    std::fprintf(stderr, "wvk: note: %lld of %lld results are not finite in %s\n",
                 static_cast<long long>(s_->nonfinite), static_cast<long long>(s_->written),
                 s_->path == "-" ? "standard output" : s_->path.c_str());
}

void WriteSignal(const std::string& path, const std::vector<double>& values, int sampleRate, int format) {
  SignalWriter w(path, sampleRate, format);
  Progress progress("writing " + path, "samples", static_cast<int64_t>(values.size()));
  constexpr std::size_t kBlock = 65536;
  std::vector<double> block;
  // The second condition lets an empty signal through once, so an empty block is written and the
  // file is still created. 70000 values go out as blocks of 65536 and 4464.
  for (std::size_t at = 0; at < values.size() || at == 0; at += kBlock) {
    block.assign(values.begin() + static_cast<std::ptrdiff_t>(std::min(at, values.size())),
                 values.begin() + static_cast<std::ptrdiff_t>(std::min(at + kBlock, values.size())));
    w.Write(block);
    progress.Update(static_cast<int64_t>(std::min(at + kBlock, values.size())));
    if (values.empty()) break;
  }
  // The progress line is ended before Close, which may print a note to the same stream.
  progress.Finish();
  w.Close();
}

void WriteColumns(const std::string& path, const std::vector<std::string>& names,
                  const std::vector<std::vector<double>>& columns) {
  // All columns are checked before the output is opened.
  for (const auto& c : columns) CheckFinite(path, c.data(), c.size());
  TextOutput out(path);
  std::string line;
  for (std::size_t k = 0; k < names.size(); ++k) line += (k ? "," : "") + names[k];
  line += '\n';
  Put(out, line);
  // The longest column sets the number of rows. Shorter ones leave their cells empty, so lengths 3
  // and 2 give a last row that ends in a comma.
  std::size_t rows = 0;
  for (const auto& c : columns) rows = std::max(rows, c.size());
  for (std::size_t r = 0; r < rows; ++r) {
    line.clear();
    for (std::size_t k = 0; k < columns.size(); ++k) {
      if (k) line += ',';
      if (r < columns[k].size()) PutNumber(line, columns[k][r]);
    }
    line += '\n';
    Put(out, line);
  }
  out.Close();
}

void WriteMatrix(const std::string& path, const Matrix& m, const std::vector<std::string>& names) {
  CheckFinite(path, m.values.data(), m.values.size());
  TextOutput out(path);
  std::string line;
  for (std::size_t k = 0; k < names.size(); ++k) line += (k ? "," : "") + names[k];
  // Without names there is no header line, and the file starts with the first row.
  if (!names.empty()) Put(out, line + "\n");
  Progress progress("writing " + path, "rows", m.rows);
  for (int32_t r = 0; r < m.rows; ++r) {
    line.clear();
    for (int32_t c = 0; c < m.cols; ++c) {
      if (c) line += ',';
      // The row is widened before the multiplication, so the index does not overflow 32 bits in a
      // large matrix.
      PutNumber(line, m.values[static_cast<std::size_t>(r) * m.cols + c]);
    }
    line += '\n';
    Put(out, line);
    // The mask is true for rows 0, 1024, 2048 and so on, which keeps the progress calls rare.
    if ((r & 1023) == 0) progress.Update(r);
  }
  progress.Finish();
  out.Close();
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
  // The end of the file is no blank, so it also leaves the loop above and is turned down here, as
  // are signs and letters.
  if (c == EOF || !std::isdigit(c)) return false;
  v = 0;
  while (c != EOF && std::isdigit(c)) {
    v = v * 10 + (c - '0');
    // Stops a long run of digits before v can overflow. It also bounds the width and height that
    // ReadPgm multiplies.
    if (v > 1000000) return false;
    c = in.get();
  }
  return true;  // the one blank after the token is consumed
}

Matrix ReadPgm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot open " + path + ": " + std::strerror(errno));
  char magic[2] = {0, 0};
  in.read(magic, 2);
  const bool ascii = magic[0] == 'P' && magic[1] == '2', binary = magic[0] == 'P' && magic[1] == '5';
  long w, h, maxval;
  // The tokens are read in the order width, height, maximum, and the first failure ends the chain
  // before unset values are compared. The area is limited to 2^26 pixels before memory is
  // reserved.
  if ((!ascii && !binary) || !PgmToken(in, w) || !PgmToken(in, h) || !PgmToken(in, maxval) || w < 1 || h < 1 ||
      maxval < 1 || maxval > 65535 || w * h > (1L << 26))
    throw ToolError(path + " is not a PGM image (P2 or P5)");
  Matrix m;
  m.rows = static_cast<int32_t>(h);
  m.cols = static_cast<int32_t>(w);
  // Kept with the image so that WriteImage can write a PGM with the same range.
  m.maxValue = static_cast<int32_t>(maxval);
  m.values.resize(static_cast<std::size_t>(w * h));
  for (double& v : m.values) {
    long s = 0;
    if (ascii) {
      if (!PgmToken(in, s)) throw ToolError(path + ": the pixels end early or hold a non-number");
    } else {
      const int a = in.get();
      // A maximum above 255 means two bytes per pixel with the high one first: 3 and 232 give 3 *
      // 256 + 232 = 1000. With one byte per pixel b is 0 and cannot be taken for the end of the
      // file.
      const int b = maxval > 255 ? in.get() : 0;
      if (a == EOF || b == EOF) throw ToolError(path + ": the pixels end early");
      s = maxval > 255 ? a * 256 + b : a;
    }
    if (s > maxval) throw ToolError(path + ": a pixel exceeds the maximum value");
    v = static_cast<double>(s);
  }
  return m;
}

struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // The info struct is passed just when it was created, because an error between the two creation
  // steps leaves it null.
  ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// libpng does not expect its error handler to return, so control jumps to the setjmp point of the
// function that is reading or writing.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Reads a PNG into 8-bit (or 16-bit) grey or RGB rows.
void ReadPngRows(const std::string& path, bool grey, int& width, int& height, int& channels, int& depth,
                 std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw ToolError("cannot open " + path + ": " + std::strerror(errno));
  std::unique_ptr<FILE, int (*)(FILE*)> guard(f, std::fclose);
  unsigned char sig[8];
  // The signature is read by hand to tell "not a PNG" from "damaged"; png_set_sig_bytes below
  // tells libpng that these 8 bytes are gone.
  if (std::fread(sig, 1, 8, f) != 8 || png_sig_cmp(sig, 0, 8) != 0) throw ToolError(path + " is not a PNG image");
  PngRead r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (r.png == nullptr) throw ToolError("cannot read " + path);
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) throw ToolError("cannot read " + path);
  // Declared before the jump point because a long jump does not run the destructors of objects
  // created after it.
  std::vector<png_bytep> rows;
  // libpng reports errors by a long jump back here; only plain data lives between here and the jump.
  if (setjmp(png_jmpbuf(r.png))) throw ToolError(path + " is a damaged PNG image");
  png_init_io(r.png, f);
  png_set_sig_bytes(r.png, 8);
  // Set before the header is read, so a larger image fails there, before its pixels need memory.
  png_set_user_limits(r.png, 16384, 16384);
  png_read_info(r.png, r.info);
  // Type and depth as stored in the file. The transformations below are chosen from these and do
  // not change the two variables.
  const int colour = png_get_color_type(r.png, r.info);
  const int bits = png_get_bit_depth(r.png, r.info);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r.png);
  if (colour == PNG_COLOR_TYPE_GRAY && bits < 8) png_set_expand_gray_1_2_4_to_8(r.png);
  // Transparency given as a side chunk is first made a proper alpha channel, so that the next call
  // removes it like the others and 1 or 3 channels remain.
  if (png_get_valid(r.png, r.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(r.png);
  png_set_strip_alpha(r.png);
  if (grey) {
    // A palette image is RGB by this point and needs the conversion as well. The negative weights
    // select libpng's default mix.
    if (colour & PNG_COLOR_MASK_COLOR || colour == PNG_COLOR_TYPE_PALETTE) png_set_rgb_to_gray_fixed(r.png, 1, -1, -1);
    // PNG stores the high byte first; after the swap the low byte comes first, which is the order
    // ReadPngImage puts together.
    if (bits == 16) png_set_swap(r.png);
  } else {
    if (bits == 16) png_set_strip_16(r.png);
    if (!(colour & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r.png);
  }
  // Must follow the transformations and precede the queries, which then describe the converted
  // rows instead of the stored ones.
  png_read_update_info(r.png, r.info);
  width = static_cast<int>(png_get_image_width(r.png, r.info));
  height = static_cast<int>(png_get_image_height(r.png, r.info));
  channels = png_get_channels(r.png, r.info);
  depth = png_get_bit_depth(r.png, r.info);
  const std::size_t stride = png_get_rowbytes(r.png, r.info);
  data.assign(stride * static_cast<std::size_t>(height), 0);
  // The pointers lead into data, which must not be resized from here until the image has been
  // read.
  rows.resize(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[static_cast<std::size_t>(y)] = data.data() + stride * static_cast<std::size_t>(y);
  png_read_image(r.png, rows.data());
  png_read_end(r.png, nullptr);
}

// Writes rows of 8- or 16-bit samples (16-bit ones big-endian, as PNG stores them) to an open file.
void WritePngRows(FILE* f, const std::string& path, int width, int height, int colour, int depth,
                  const std::vector<uint8_t>& data) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Holds references to both pointers and releases them on leaving the function, also when one of
  // the throws below is taken.
  struct Release {
    png_structp& png;
    png_infop& info;
    ~Release() { png_destroy_write_struct(&png, &info); }
  } release{png, info};
  // info is null as well when png could not be created, so one test covers both.
  if (info == nullptr) throw ToolError("cannot write " + path + ": out of memory");
  // The row length is worked out from the data, so data must hold exactly height rows of equal
  // length. The lower bound of 1 avoids a division by zero.
  const std::size_t stride = data.size() / static_cast<std::size_t>(std::max(height, 1));
  std::vector<png_const_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    rows[static_cast<std::size_t>(y)] = data.data() + stride * static_cast<std::size_t>(y);
  // An error inside libpng arrives here. If the system left no error number, a general
  // input/output error is reported.
  if (setjmp(png_jmpbuf(png))) throw ToolError(WriteFailure(path, errno ? errno : EIO));
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colour,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
}

Matrix ReadPngImage(const std::string& path) {
  int w, h, ch, depth;
  std::vector<uint8_t> data;
  ReadPngRows(path, true, w, h, ch, depth, data);
  Matrix m;
  m.rows = h;
  m.cols = w;
  m.maxValue = depth == 16 ? 65535 : 255;
  m.values.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // At 16 bits the low byte comes first after the swap: 232 and 3 give 232 + 256 * 3 = 1000.
  for (std::size_t i = 0; i < m.values.size(); ++i)
    m.values[i] = depth == 16 ? data[2 * i] + 256.0 * data[2 * i + 1] : data[i];
  return m;
}

}  // namespace

Matrix ReadImage(const std::string& path) { return ReadImageAs(path, Extension(path)); }

// The format comes from ext and not from the path, so a file can be read whose own name does not
// tell its format.
Matrix ReadImageAs(const std::string& path, const std::string& ext) {
  if (ext == "pgm") return ReadPgm(path);
  if (ext == "png") return ReadPngImage(path);
  Matrix m = ReadMatrix(path);
  // A single row or column is more likely a signal given by mistake, so it is refused as an image.
  if (m.rows < 2 || m.cols < 2)
    throw ToolError(path + " holds a " + std::to_string(m.rows) + " x " + std::to_string(m.cols) +
                    " matrix, not an image (at least 2 x 2: a PGM, PNG or CSV matrix)");
  return m;
}

Picture ReadPng(const std::string& path) {
  Picture p;
  int ch, depth;
  // Asking for colour gives three bytes per pixel whatever the file holds, so channels and depth
  // need not be passed on.
  ReadPngRows(path, false, p.width, p.height, ch, depth, p.rgb);
  return p;
}

void WritePng(const std::string& path, const Picture& p) {
  const std::string temp = StageOutput(path);
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) throw ToolError(WriteFailure(path, errno));
  std::unique_ptr<FILE, int (*)(FILE*)> guard(f, std::fclose);
  WritePngRows(f, path, p.width, p.height, PNG_COLOR_TYPE_RGB, 8, p.rgb);
  // Taken from the guard so that the result of fclose can be checked: buffered bytes may fail to
  // reach the disk just then. FinishOutput comes after that, once the file is complete.
  FILE* g = guard.release();
  if (std::ferror(g) != 0 || std::fclose(g) != 0) throw ToolError(WriteFailure(path, errno ? errno : EIO));
  FinishOutput(path);
}

namespace {

// Six digits are enough for a message; written values go through PutNumber with full precision.
std::string Short(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

void WriteImage(const std::string& path, const Matrix& m) {
  const std::string ext = Extension(path);
  // Text outputs take the exact values, so the rounding, --clip and --scale below do not apply to
  // them.
  if (ext != "png" && ext != "pgm") {
    WriteMatrix(path, m);
    return;
  }
  CheckFinite(path, m.values.data(), m.values.size());
  const int depth = m.maxValue > 255 ? 16 : 8;
  // A PGM keeps its own largest value (a 10-bit image stays 0..1023); PNG has 8 or 16 bits.
  const int top = ext == "pgm" && m.maxValue > 0 ? std::min(m.maxValue, 65535) : depth == 16 ? 65535 : 255;
  // Stay 0 for an empty image, which has no smallest or largest element to look up.
  double lo = 0, hi = 0;
  if (!m.values.empty()) {
    const auto [a, b] = std::minmax_element(m.values.begin(), m.values.end());
    lo = *a;
    hi = *b;
  }
  const OutputRules& rules = WriteRules();
  // The rounded ends are compared, so with a top of 255 the values -0.4 and 255.4 pass, while
  // 255.5 rounds to 256 and is refused.
  if (!rules.clip && !rules.scale && (std::round(lo) < 0 || std::round(hi) > top))
    throw ToolError(path + ": the image values run from " + Short(lo) + " to " + Short(hi) + ", outside the " +
                    (ext == "pgm" ? std::string("image's") : std::to_string(depth) + "-bit") + " range 0.." +
                    std::to_string(top) + "; choose --clip or --scale (or write .csv for the exact values)");
  auto sample = [&](double v) {
    // Maps the smallest value to 0 and the largest to top: for values from -1 to 3 and a top of
    // 255, 1 becomes 127.5 and is rounded to 128. A flat image would divide by zero and becomes 0.
    if (rules.scale) v = hi > lo ? (v - lo) * top / (hi - lo) : 0;
    return static_cast<unsigned>(std::clamp(std::round(v), 0.0, static_cast<double>(top)));
  };
  std::vector<uint8_t> data(m.values.size() * static_cast<std::size_t>(depth / 8));
  for (std::size_t i = 0; i < m.values.size(); ++i) {
    const unsigned s = sample(m.values[i]);
    if (depth == 16) {
      // High byte first, as both PNG and binary PGM want it, so the same buffer serves either
      // format: 1000 is stored as 3 and 232.
      data[2 * i] = static_cast<uint8_t>(s >> 8);
      data[2 * i + 1] = static_cast<uint8_t>(s & 0xFF);
    } else {
      data[i] = static_cast<uint8_t>(s);
    }
  }
  const std::string temp = StageOutput(path);
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (f == nullptr) throw ToolError(WriteFailure(path, errno));
  std::unique_ptr<FILE, int (*)(FILE*)> guard(f, std::fclose);
  if (ext == "png") {
    WritePngRows(f, path, m.cols, m.rows, PNG_COLOR_TYPE_GRAY, depth, data);
  } else {
    // The header names top as the maximum, and readers take the pixel width from it. It is above
    // 255 exactly when two bytes per pixel were stored.
    std::fprintf(f, "P5\n%d %d\n%d\n", m.cols, m.rows, top);
    std::fwrite(data.data(), 1, data.size(), f);
  }
  FILE* g = guard.release();
  if (std::ferror(g) != 0 || std::fclose(g) != 0) throw ToolError(WriteFailure(path, errno ? errno : EIO));
  // Reached after a close without errors, so a failed write leaves the output unfinished.
  FinishOutput(path);
}

}  // namespace wvktool
