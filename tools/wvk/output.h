// Output files written whole or not at all: each is made as a temporary file beside its target and renamed
// into place only when the run has succeeded; a failure, Ctrl-C or SIGTERM leaves no partial file.
#ifndef WVK_TOOLS_WVK_OUTPUT_H
#define WVK_TOOLS_WVK_OUTPUT_H

#include <cstdio>
#include <string>

namespace wvktool {

// Makes the temporary file of `target` in the target's folder and returns its path; the file becomes
// `target` at CommitOutputs. Staging a target twice replaces the first temporary file. Throws ToolError with
// the reason (strerror) when the folder cannot take a file. A target that exists and is not a regular file
// (a device, a pipe) is returned itself and written directly.
std::string StageOutput(const std::string& target);
// The temporary file staged for `target`, or "" when there is none.
std::string StagedPath(const std::string& target);
// From now on staged files wait for CommitOutputs (the tool does this for a whole run); before, each file
// is renamed into place as soon as its writer finishes it.
void DeferOutputs();
// A writer has finished `target`: renamed now unless outputs are deferred.
void FinishOutput(const std::string& target);
// Renames every staged file onto its target, in the order they were staged.
void CommitOutputs();
// Removes every staged temporary file; existing targets stay as they were.
void DiscardOutputs();
// SIGINT, SIGTERM and SIGHUP remove the temporary files and then end the process as the signal would.
void InstallOutputCleanup();

// A text output: standard output for "-", else a staged file. Close reports a write failure with its reason.
class TextOutput {
 public:
  explicit TextOutput(const std::string& path);
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;
  ~TextOutput();
  FILE* file() const { return f_; }
  void Close();

 private:
  std::string path_;
  FILE* f_ = nullptr;
};

// "cannot write PATH: reason" from errno.
std::string WriteFailure(const std::string& path, int error);

}  // namespace wvktool

#endif
