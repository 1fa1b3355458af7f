// Reading a filter bank from a coefficient text file (coefffile.h).
#include "coeffio/coefffile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "coeffio/numtext.h"
#include "core/codes.h"

namespace wvk {
namespace {

constexpr int kEnd = EOF;
constexpr int32_t kRoomStep = 100;

bool IsDigitOrSign(int ch) noexcept { return (ch >= '0' && ch <= '9') || ch == '+' || ch == '-'; }
bool IsBlank(int ch) noexcept { return ch == ' ' || ch == '\t'; }

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Characters of a file opened as text, read in blocks. A carriage return directly followed by a line feed
// is delivered as one line feed on every platform (POSIX text mode does not translate it); a lone
// carriage return is an ordinary character. Once the end (or a read error) is reached, every further
// read gives kEnd.
class CharReader {
 public:
  // cppcheck-suppress uninitMemberVar ; buffer_ is filled by a read before any of it is used
  explicit CharReader(std::FILE* file) noexcept : file_(file) {}

  int Next() noexcept {
    const int ch = Raw();
    if (ch != '\r') return ch;
    const int d = Raw();
    if (d == '\n') return '\n';
    if (d != kEnd) --pos_;  // the byte just read is still in the buffer: give it back
    return '\r';
  }

  // Reads a character and passes over blanks.
  int NextSkippingBlanks() noexcept {
    int ch = Next();
    while (IsBlank(ch)) ch = Next();
    return ch;
  }

  // The code for an end met before the file was complete: a read error means the file cannot be read.
  int32_t EndCode() const noexcept { return failed_ ? kFileOpen : kFileFormat; }
  bool failed() const noexcept { return failed_; }

 private:
  int Raw() noexcept {
    if (pos_ == len_) {
      if (ended_) return kEnd;
      len_ = std::fread(buffer_, 1, sizeof buffer_, file_);
      pos_ = 0;
      if (len_ == 0) {
        ended_ = true;
        failed_ = std::ferror(file_) != 0;
        return kEnd;
      }
    }
    return buffer_[pos_++];
  }

  std::FILE* file_;
  unsigned char buffer_[4096];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

bool StartGroup(ParsedFilter& group) noexcept {
  group.count = 0;
  return group.values.Allocate(kRoomStep);
}

bool Append(ParsedFilter& group, double value) noexcept {
  group.values[static_cast<std::size_t>(group.count)] = value;
  ++group.count;
  if (group.count % kRoomStep != 0) return true;
  // Room for count + 100 values; a group the host could not hold anyway is refused as an allocation
  // failure.
  if (group.count > INT32_MAX - kRoomStep) return false;
  Scratch<double> larger;
  if (!larger.Allocate(static_cast<std::size_t>(group.count) + kRoomStep)) return false;
  std::memcpy(larger.data(), group.values.data(), static_cast<std::size_t>(group.count) * sizeof(double));
  group.values = std::move(larger);
  return true;
}

enum class Step { kFindGroup, kNumber, kAfterNumber, kScan, kLineEnd };

// The reader's state machine over the four groups.
int32_t ParseGroups(CharReader& in, bool comma, ParsedFilter* const (&groups)[4]) noexcept {
  char text[kMaxNumberLength];
  int group = 0;  // index of the group being looked for or read
  int ch = in.NextSkippingBlanks();
  Step step = Step::kFindGroup;
  for (;;) {
    switch (step) {
      case Step::kFindGroup:
        // Skip text lines, empty lines and lines that begin with a blank until a line that begins with a
        // digit or a sign.
        if (IsDigitOrSign(ch)) {
          if (!StartGroup(*groups[group])) return kNoMemory;
          step = Step::kNumber;
        } else if (ch == kEnd) {
          return in.EndCode();
        } else if (ch == '\n') {
          ch = in.Next();
        } else {
          while (ch != '\n') {
            ch = in.Next();
            if (ch == kEnd) return in.EndCode();
          }
          ch = in.Next();
        }
        break;

      case Step::kNumber: {
        int32_t n = 0;
        while (IsNumberChar(ch)) {
          if (n < kMaxNumberLength) text[n++] = static_cast<char>(ch);
          ch = in.Next();
        }
        if (ch == kEnd) return in.EndCode();
        if (!Append(*groups[group], ConvertNumberText(text, n, comma))) return kNoMemory;
        step = Step::kAfterNumber;
        break;
      }

      case Step::kAfterNumber:
        // Only the first group passes over blanks after a number; elsewhere a blank starts a scan, which
        // also passes over the line end that follows it.
        if (group == 0) {
          while (IsBlank(ch)) ch = in.Next();
          if (ch == kEnd) return in.EndCode();
        }
        if (ch == '\n')
          step = Step::kLineEnd;
        else if (IsDigitOrSign(ch))
          step = Step::kNumber;
        else
          step = Step::kScan;
        break;

      case Step::kScan:
        // Up to the next digit or sign, across line ends and empty lines.
        do {
          ch = in.Next();
          if (ch == kEnd) return in.EndCode();
        } while (!IsDigitOrSign(ch));
        step = Step::kNumber;
        break;

      case Step::kLineEnd:
        ch = in.NextSkippingBlanks();
        if (ch == kEnd) {
          if (group < 3) return in.EndCode();
          return in.failed() ? kFileOpen : kOk;
        }
        if (ch == '\n') {
          // An empty line (or one of blanks only) completes the group.
          if (group == 3) return kOk;
          ++group;
          ch = in.NextSkippingBlanks();
          step = Step::kFindGroup;
        } else {
          step = IsDigitOrSign(ch) ? Step::kNumber : Step::kScan;
        }
        break;
    }
  }
}

}  // namespace

bool LocaleUsesDecimalComma() noexcept { return std::strtod("3,6", nullptr) == 3.6; }

double ConvertNumberText(const char* text, int32_t n, bool comma) noexcept {
  char buffer[kMaxNumberLength + 1];
  if (n < 0) n = 0;
  if (n > kMaxNumberLength) n = kMaxNumberLength;
  const char from = comma ? '.' : ',';
  const char to = comma ? ',' : '.';
  for (int32_t i = 0; i < n; ++i) buffer[i] = text[i] == from ? to : text[i];
  buffer[n] = '\0';
  return std::strtod(buffer, nullptr);
}

int32_t ReadCoefficientFile(const char* path, ParsedFilterPair& first, ParsedFilterPair& second) noexcept {
  first = ParsedFilterPair{};
  second = ParsedFilterPair{};
  if (path == nullptr) return kFileOpen;
  // The separator is probed before the file is opened, at every call: the locale may change between calls.
  const bool comma = LocaleUsesDecimalComma();
  // Opened untranslated: the reader itself takes CR LF as one line end, so every platform reads the same
  // bytes the same way (a translating run-time would also fold CR CR LF and stop at byte 0x1A).
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return kFileOpen;
  CharReader in(file.get());
  ParsedFilter* const groups[4] = {&first.lowpass, &first.highpass, &second.lowpass, &second.highpass};
  const int32_t code = ParseGroups(in, comma, groups);
  if (code != kOk) {
    first = ParsedFilterPair{};
    second = ParsedFilterPair{};
  }
  return code;
}

}  // namespace wvk
