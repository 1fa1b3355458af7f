// The progress line of long work on standard error.
#ifndef WVK_TOOLS_WVK_PROGRESS_H
#define WVK_TOOLS_WVK_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace wvktool {

// True when progress lines are shown: standard error is a terminal, or WVK_PROGRESS_AFTER_MS is set (the
// tests set it to see the lines in a file).
bool ProgressWanted();
// How long work runs before its progress line appears: 1000 ms, or WVK_PROGRESS_AFTER_MS.
long ProgressDelayMs();

// Prints "wvk NAME: done of total UNIT (P%)" on standard error, at most every 0.2 s and only once the work
// has run longer than a second and standard error is a terminal; Finish ends the line when one was printed.
class Progress {
 public:
  Progress(std::string name, std::string unit, int64_t total);
  void Update(int64_t done);
  void Finish();
  // An interrupted line (the work failed) is ended without a final count.
  ~Progress();

 private:
  std::string name_, unit_;
  int64_t total_;
  std::chrono::steady_clock::time_point start_, last_;
  bool shown_ = false, finished_ = false;
};

}  // namespace wvktool

#endif
