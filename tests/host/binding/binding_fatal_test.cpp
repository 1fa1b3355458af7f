// The two fatal reports: no host run-time at all, and a run-time without the resize routine.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/host/binding/binding_support.h"

#if defined(_WIN32)
namespace {

// On Windows the report is a message box. The test process answers it itself: the library's import of
// MessageBoxA is pointed at a stand-in that writes the title and text to standard error as the POSIX
// report does (so the same expectations hold) and returns as if OK had been pressed; the library then
// ends the process on its own exit path. Styles other than the report's show up in the text.
int WINAPI AnswerMessageBox(HWND owner, LPCSTR text, LPCSTR title, UINT type) {
  if (owner != nullptr || type != (MB_OK | MB_ICONERROR | MB_TASKMODAL))
    std::fprintf(stderr, "unexpected owner %p or style %#x\n", static_cast<void*>(owner), type);
  std::fprintf(stderr, "%s: %s\n", title, text);
  std::fflush(stderr);
  return IDOK;
}

// Rewrites the import address of user32's MessageBoxA in module `name`; false when it has none.
bool RedirectMessageBox(const char* name) {
  auto* base = reinterpret_cast<unsigned char*>(GetModuleHandleA(name));
  if (base == nullptr) return false;
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "user32.dll") != 0) continue;
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), "MessageBoxA") != 0) continue;
      DWORD old;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old);
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(&AnswerMessageBox);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      return true;
    }
  }
  return false;
}

// Every process of this program, the death tests' children included, answers the box before main.
const bool gRedirected = RedirectMessageBox("wvk.dll");

}  // namespace
#endif

namespace wvk {
namespace {

int32_t Decimate() {
  Float64ArrayHandle x = test::MakeArray({1, 2, 3}), h = test::MakeArray({1}), out = test::MakeArray({});
  return WvkDecimationFilterH(x, h, nullptr, nullptr, 2, 0, out);
}

#if defined(_WIN32)
TEST(FatalReportDeathTest, MessageBoxImportIsAnswered) { ASSERT_TRUE(gRedirected); }
#endif

TEST(FatalReportDeathTest, NotCalledFromAHostProcess) {
  EXPECT_EXIT(Decimate(), ::testing::ExitedWithCode(1),
              "^Fatal Error: DRELLIX\\.LIB was not called from a Drellix process\\.\n$");
}

TEST(FatalReportDeathTest, RoutineNotFoundInTheNamedModule) {
  EXPECT_EXIT(
      {
        SetDXRTModule(test::SystemModule());
        Decimate();
      },
      ::testing::ExitedWithCode(1), "^Fatal Error: DRELLIX\\.LIB could not locate \"NumericArrayResize\"\\.\n$");
}

TEST(FatalReportDeathTest, EmptyingAfterAFailedCheckNeedsTheRuntimeToo) {
  // An argument check that fails empties the output, which needs the routine: the report comes then.
  EXPECT_EXIT(
      {
        Float64ArrayHandle out = test::MakeArray({});
        WvkDecimationFilterH(nullptr, nullptr, nullptr, nullptr, 2, 0, out);
      },
      ::testing::ExitedWithCode(1), "not called from a Drellix process");
}

}  // namespace
}  // namespace wvk
