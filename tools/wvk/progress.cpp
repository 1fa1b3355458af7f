// The progress line of long work on standard error, shown only where someone watches it.
#include "tools/wvk/progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace wvktool {

bool ProgressWanted() {
  // Evaluated on the first call and kept, so changing the variable later in the run has no effect;
  // even an empty value counts as set.
  static const bool wanted = std::getenv("WVK_PROGRESS_AFTER_MS") != nullptr || isatty(2) == 1;
  return wanted;
}

long ProgressDelayMs() {
  static const long after = [] {
    const char* env = std::getenv("WVK_PROGRESS_AFTER_MS");
    // Text that doesn't start with a number parses as 0, which lets the first Update print at
    // once.
    return env != nullptr ? std::strtol(env, nullptr, 10) : 1000L;
  }();
  return after;
}

Progress::Progress(std::string name, std::string unit, int64_t total)
    : name_(std::move(name)),
      unit_(std::move(unit)),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void Progress::Update(int64_t done) {
  if (!ProgressWanted()) return;
  const long after = ProgressDelayMs();
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < std::chrono::milliseconds(after)) return;
  // The first line and the one reaching total_ bypass the 200 ms spacing.
  if (shown_ && now - last_ < std::chrono::milliseconds(200) && done < total_) return;
  last_ = now;
  shown_ = true;
  // A total of 0 reads as 100%, avoiding a division by zero; 50 of 200 gives 25%.
  const double pct = total_ > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total_) : 100.0;
  std::fprintf(stderr, "\rwvk %s: %lld of %lld %s (%.0f%%)", name_.c_str(), static_cast<long long>(done),
               static_cast<long long>(total_), unit_.c_str(), pct);
  std::fflush(stderr);
}

void Progress::Finish() {
  // A repeated call must not print the final line twice.
  if (finished_) return;
  finished_ = true;
  if (shown_)
    std::fprintf(stderr, "\rwvk %s: %lld of %lld %s (100%%)\n", name_.c_str(), static_cast<long long>(total_),
                 static_cast<long long>(total_), unit_.c_str());
}

Progress::~Progress() {
  // Moves later error output off the unfinished line.
  if (shown_ && !finished_) std::fputc('\n', stderr);
}

}  // namespace wvktool
