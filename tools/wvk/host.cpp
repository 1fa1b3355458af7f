// The tool as a host: host arrays, export codes in words, and the shipped wavelets (host.h).
#include "tools/wvk/host.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/codes.h"
#include "wvk/codes.h"

namespace wvktool {
namespace fs = std::filesystem;

std::string DescribeCode(int32_t code) {
  // Library codes reach the host as -(42200 + n); the table holds n.
  int32_t internal = code;
  // Both ends are open, so n runs from 1 to 99: -42218 becomes 18, while a code outside that range
  // is looked up unchanged.
  if (code < -42200 && code > -42300) internal = -(code + 42200);
  // The public table of returned codes first (it also knows the host run-time's), then the internal one.
  const char* meaning = WvkCodeMeaning(code);
  if (meaning == nullptr) meaning = wvk::CodeMeaning(internal);
  std::string text = "code " + std::to_string(code);
  // A code that neither table knows still gives a message, with the bare number.
  if (meaning != nullptr) text += std::string(": ") + meaning;
  return text;
}

void CheckExport(const char* name, int32_t code) {
  if (code != 0) throw ToolError(std::string(name) + " failed with " + DescribeCode(code));
}

FilterBank ReadFilterBank(const std::string& path) {
  if (!fs::is_regular_file(path)) throw ToolError("coefficient file " + path + " does not exist");
  // These four arrays own the data and the filter pairs merely hold their handles, so the arrays
  // must stay alive across the call. The results are read back through the owners afterwards.
  Array1D al, ah, sl, sh;
  FilterPair analysis{al.handle, ah.handle}, synthesis{sl.handle, sh.handle};
  const int32_t code = WvkReadCoeffWFBDH(path.c_str(), &analysis, &synthesis);
  if (code != 0)
    throw ToolError("cannot read coefficient file " + path + ": WvkReadCoeffWFBDH failed with " + DescribeCode(code));
  // The bank is named after the file without folder or extension: "data/db2.txt" gives "db2".
  FilterBank bank{fs::path(path).stem().string(), al.values(), ah.values(), sl.values(), sh.values()};
  return bank;
}

namespace {

fs::path ExecutableFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : self.parent_path();
}

}  // namespace

std::string WaveletFolder() {
  // A variable that is set but empty counts as unset. One that names no folder throws instead of
  // falling through, so a mistyped path does not quietly select other wavelets.
  if (const char* env = std::getenv("WVK_WAVELET_DIR"); env != nullptr && *env != '\0') {
    std::error_code ec;
    if (!fs::is_directory(env, ec))
      throw ToolError("WVK_WAVELET_DIR is '" + std::string(env) +
                      "', which is not a folder (unset it to use the shipped wavelets)");
    return env;
  }
  const fs::path installed = ExecutableFolder() / ".." / WVK_DATA_SUBDIR / "wavelets";
  std::error_code ec;
  if (fs::is_directory(installed, ec)) return fs::weakly_canonical(installed, ec).string();
  // The last resort is a path fixed at build time. It is returned untested, so a missing folder
  // shows up in the callers when they look for files.
  return WVK_SOURCE_WAVELET_DIR;
}

std::string WaveletPath(const std::string& name) {
  // Only names of shipped wavelets: a user's name never turns into a path outside the folder.
  const bool plain = !name.empty() && name.size() < 32 && std::all_of(name.begin(), name.end(), [](char c) {
    // A slash does not pass, and the test after the lambda bars a leading dot: "db2" is accepted,
    // "../db2" is not.
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
  }) && name[0] != '.';
  const fs::path file = fs::path(WaveletFolder()) / (name + ".txt");
  std::error_code ec;
  if (!plain || !fs::is_regular_file(file, ec))
    throw ToolError("unknown wavelet '" + name + "' (wvk coeffs --list shows the shipped ones" +
                    (std::getenv("WVK_WAVELET_DIR") != nullptr ? ", in WVK_WAVELET_DIR " + WaveletFolder() : "") + ")");
  return file.string();
}

std::vector<std::string> WaveletNames() {
  std::vector<std::string> names;
  std::error_code ec;
  // If the folder cannot be opened, ec is set and the iterator starts at its end, so the loop body
  // is skipped and the check below reports the failure.
  for (const auto& entry : fs::directory_iterator(WaveletFolder(), ec))
    if (entry.path().extension() == ".txt") names.push_back(entry.path().stem().string());
  if (ec) throw ToolError("cannot list the wavelets in " + WaveletFolder() + ": " + ec.message());
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Natural order: db2 before db10.
    auto split = [](const std::string& s) {
      const std::size_t k = s.find_first_of("0123456789");
      // The key pairs the text before the first digit with the number that follows: db2 gives (db,
      // 2) and db10 gives (db, 10), which plain text order would put first. A name without digits
      // gets 0.
      return std::pair<std::string, double>(s.substr(0, k), k == std::string::npos ? 0.0 : std::atof(s.c_str() + k));
    };
    return split(a) < split(b);
  });
  return names;
}

}  // namespace wvktool
