// Staged outputs and the signal handler that removes them.
#include "tools/wvk/output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "tools/wvk/host.h"

namespace wvktool {
namespace {

namespace fs = std::filesystem;

// The handler may only use what is async-signal-safe: a fixed table of NUL-terminated paths, filled
// before the count that makes an entry visible is raised.
constexpr int kMaxTemps = 1024;
constexpr std::size_t kMaxPath = 1024;
char gTemps[kMaxTemps][kMaxPath];
volatile std::sig_atomic_t gTempCount = 0;

struct Staged {
  std::string target, temp;
  int slot;
};
std::vector<Staged>& StagedFiles() {
  static std::vector<Staged> files;
  return files;
}

void ForgetSlot(int slot) { gTemps[slot][0] = '\0'; }

extern "C" void RemoveTempsAndDie(int sig) {
  const int n = gTempCount;
  for (int i = 0; i < n; ++i)
    if (gTemps[i][0] != '\0') unlink(gTemps[i]);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

std::string WriteFailure(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

std::string StageOutput(const std::string& target) {
  auto& files = StagedFiles();
  for (auto it = files.begin(); it != files.end(); ++it)
    if (it->target == target) {
      unlink(it->temp.c_str());
      ForgetSlot(it->slot);
      files.erase(it);
      break;
    }
  std::error_code ec;
  if (fs::is_directory(target, ec)) throw ToolError("cannot write " + target + ": it is a folder");
  // A device or pipe (/dev/null, /dev/stdout, a FIFO) cannot be replaced: it is written directly.
  struct stat st {};
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return target;
  const fs::path t(target);
  const fs::path folder = t.has_parent_path() ? t.parent_path() : fs::path(".");
  // Built by appends: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string&&.
  std::string leaf(".");
  leaf.append(t.filename().string()).append(".wvk-XXXXXX");
  std::string pattern = (folder / leaf).string();
  if (pattern.size() >= kMaxPath) throw ToolError("cannot write " + target + ": the path is too long");
  if (gTempCount >= kMaxTemps) throw ToolError("cannot write " + target + ": too many output files in one run");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // The slot is filled first and made visible before the file exists, so the handler never misses it.
  const int slot = gTempCount;
  std::memcpy(gTemps[slot], name.data(), name.size());
  gTempCount = slot + 1;
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    const int error = errno;
    ForgetSlot(slot);
    throw ToolError(WriteFailure(target, error));
  }
  std::memcpy(gTemps[slot], name.data(), name.size());
  close(fd);
  // The finished file keeps the permissions of the file it replaces, else those of a plain new file.
  struct stat existing {};
  if (stat(target.c_str(), &existing) == 0) {
    chmod(name.data(), existing.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    chmod(name.data(), 0666 & ~mask);
  }
  files.push_back({target, std::string(name.data()), slot});
  return files.back().temp;
}

std::string StagedPath(const std::string& target) {
  for (const Staged& s : StagedFiles())
    if (s.target == target) return s.temp;
  return {};
}

bool gDeferred = false;

void DeferOutputs() { gDeferred = true; }

namespace {

void Commit(std::size_t k) {
  auto& files = StagedFiles();
  const Staged s = files[k];
  if (std::rename(s.temp.c_str(), s.target.c_str()) != 0) {
    const int error = errno;
    DiscardOutputs();
    throw ToolError(WriteFailure(s.target, error));
  }
  ForgetSlot(s.slot);
  files.erase(files.begin() + static_cast<std::ptrdiff_t>(k));
}

}  // namespace

void FinishOutput(const std::string& target) {
  if (gDeferred) return;
  auto& files = StagedFiles();
  for (std::size_t k = 0; k < files.size(); ++k)
    if (files[k].target == target) return Commit(k);
}

void CommitOutputs() {
  while (!StagedFiles().empty()) Commit(0);
}

void DiscardOutputs() {
  for (const Staged& s : StagedFiles()) {
    unlink(s.temp.c_str());
    ForgetSlot(s.slot);
  }
  StagedFiles().clear();
}

void InstallOutputCleanup() {
  struct sigaction sa {};
  sa.sa_handler = RemoveTempsAndDie;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

TextOutput::TextOutput(const std::string& path) : path_(path) {
  if (path == "-") {
    f_ = stdout;
    return;
  }
  const std::string temp = StageOutput(path);
  f_ = std::fopen(temp.c_str(), "wb");
  if (f_ == nullptr) throw ToolError(WriteFailure(path, errno));
}

void TextOutput::Close() {
  if (f_ == nullptr) return;
  FILE* f = std::exchange(f_, nullptr);
  errno = 0;
  const bool bad = std::ferror(f) != 0;
  const int rc = f == stdout ? std::fflush(f) : std::fclose(f);
  if (rc != 0 || bad) throw ToolError(WriteFailure(path_ == "-" ? "standard output" : path_, errno ? errno : EIO));
  if (f != stdout) FinishOutput(path_);
}

TextOutput::~TextOutput() {
  if (f_ != nullptr && f_ != stdout) std::fclose(f_);
}

}  // namespace wvktool
