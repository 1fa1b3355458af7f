// Fuzzes the coefficient file reader: the input bytes are the file. Each input is read through the export
// and directly, in the C locale and (where installed) in a decimal-comma locale, which must give the same
// numbers, and once more with one scratch allocation failing.
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coeffio/coefffile.h"
#include "core/codes.h"
#include "core/scratch.h"
#include "dxrt/dxrt.hpp"
#include "wvk/wvk.h"

namespace {

// Set once at start-up. It stays false where the locale is not installed, and the decimal-comma
// comparison is then skipped.
bool gCommaLocale = false;
std::string gPattern;

// The abort is what makes libFuzzer record the current input as a crash.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "coefffile_fuzzer: %s\n", what);
  std::abort();
}

struct Result {
  int32_t code = 0;
  wvk::ParsedFilterPair first, second;
};

void ReadDirect(const char* path, Result& r) { r.code = wvk::ReadCoefficientFile(path, r.first, r.second); }

bool SameFilter(const wvk::ParsedFilter& a, const wvk::ParsedFilter& b) {
  // The values are compared as bits, so equal NaNs match while 0.0 and -0.0 differ. A count of 0
  // is settled first, because an empty group may have a null data pointer.
  return a.count == b.count && (a.count == 0 || std::memcmp(a.values.data(), b.values.data(),
                                                            sizeof(double) * static_cast<std::size_t>(a.count)) == 0);
}

bool Same(const Result& a, const Result& b) {
  return a.code == b.code && SameFilter(a.first.lowpass, b.first.lowpass) &&
         SameFilter(a.first.highpass, b.first.highpass) && SameFilter(a.second.lowpass, b.second.lowpass) &&
         SameFilter(a.second.highpass, b.second.highpass);
}

void CheckShape(const Result& r) {
  // The file exists and no allocation fault is armed here, so any code but 0 and 29 is a failure.
  if (r.code != 0 && r.code != 29) Fail("unexpected code");
  const wvk::ParsedFilter* groups[4] = {&r.first.lowpass, &r.first.highpass, &r.second.lowpass, &r.second.highpass};
  for (const wvk::ParsedFilter* g : groups) {
    if (r.code == 0 && g->count < 1) Fail("empty group on success");
    if (r.code != 0 && (g->count != 0 || g->values.data() != nullptr)) Fail("records kept on failure");
  }
}

// The export must deliver exactly the direct result.
void CheckExport(const char* path, const Result& direct) {
  dxrt::Array1D h[4];
  FilterPair analysis{h[0].handle, h[1].handle}, synthesis{h[2].handle, h[3].handle};
  const int32_t code = WvkReadCoeffWFBDH(path, &analysis, &synthesis);
  // The export returns a positive internal code c as -(42200 + c), so 29 becomes -42229.
  if (code != (direct.code == 0 ? 0 : -42229)) Fail("export code differs");
  if (code == 0) {
    const wvk::ParsedFilter* groups[4] = {&direct.first.lowpass, &direct.first.highpass, &direct.second.lowpass,
                                          &direct.second.highpass};
    for (int i = 0; i < 4; ++i) {
      if (h[i].size() != groups[i]->count) Fail("export count differs");
      for (int32_t k = 0; k < groups[i]->count; ++k) {
        const double v = DxrtGet1D(h[i].handle, k);
        if (std::memcmp(&v, &groups[i]->values[static_cast<std::size_t>(k)], sizeof v) != 0)
          Fail("export value differs");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("TMPDIR");
  gPattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/wvk_coefffile_XXXXXX";
  gCommaLocale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  // The locale is process-wide, so the probe above must be undone before the first plain read.
  std::setlocale(LC_NUMERIC, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // mkstemp overwrites the X characters in place, so each input needs its own copy of the pattern.
  std::string path = gPattern;
  const int fd = mkstemp(path.data());
  if (fd < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    // write may take only part of the data, so the loop resumes at the first unwritten byte. After
    // an error, written stays below size and the checks are skipped, since the file would not
    // match the input.
    const ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(fd);
  if (written == size) {
    Result plain;
    ReadDirect(path.c_str(), plain);
    CheckShape(plain);
    CheckExport(path.c_str(), plain);

    if (gCommaLocale) {
      std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
      Result comma;
      ReadDirect(path.c_str(), comma);
      // Restored before the comparison, so that Fail and later inputs run in the C locale.
      std::setlocale(LC_NUMERIC, "C");
      if (!Same(plain, comma)) Fail("decimal-comma locale reads other numbers");
    }

    // One of the first allocations fails: the read reports it, or succeeds when it needs fewer.
    const int64_t failAt = 1 + (size > 0 ? data[size / 2] % 8 : 0);
    // failAt lies in 1 .. 8 and depends only on the input, so a crash can be replayed: a middle
    // byte of 13 gives 1 + 13 % 8 = 6.
    wvk::testing::FailAllocationAt(failAt);
    Result starved;
    ReadDirect(path.c_str(), starved);
    const int64_t made = wvk::testing::AllocationCount();
    wvk::testing::FailAllocationAt(0);
    if (starved.code == wvk::kNoMemory) {
      // The reader must stop at the failed request: with failAt 3, a count of 4 means it went on
      // allocating.
      if (made != failAt) Fail("allocation failure not reported at once");
      if (starved.first.lowpass.values.data() != nullptr || starved.second.highpass.values.data() != nullptr)
        Fail("records kept after allocation failure");
    } else if (!Same(plain, starved)) {
      Fail("allocation failure changed the result");
    }
  }
  // Also reached after an incomplete write. Fail aborts earlier, so a failing input leaves its
  // file behind.
  unlink(path.c_str());
  return 0;
}
