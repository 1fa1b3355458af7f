// wvk: the library's jobs from a shell, on a user's own signals and images.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <new>

#include "tools/wvk/common.h"

int main(int argc, char** argv) {
  CLI::App app{"wvk: wavelet and multirate filter-bank jobs on signals (text, CSV, WAV) and images (PGM, PNG)."};
  app.require_subcommand(1);
  app.set_version_flag("--version", "wvk " WVK_TOOL_VERSION);
  app.footer(
      "Named wavelets (--wavelet NAME) are read from the folder in the environment variable "
      "WVK_WAVELET_DIR when it is set, else from share/wvk/wavelets beside the installed tool.");
  app.failure_message([](const CLI::App*, const CLI::Error& e) { return std::string("wvk: ") + e.what() + "\n"; });
  wvktool::AddCoeffs(app);
  wvktool::AddWavefun(app);
  wvktool::AddCwt(app);
  wvktool::AddNormalise(app);
  wvktool::AddDwt2(app);
  wvktool::AddIdwt2(app);
  wvktool::AddDecimate(app);
  wvktool::AddInterpolate(app);
  wvktool::AddPolyphase(app);
  wvktool::AddStream(app);
  wvktool::AddDenoise(app);
  wvktool::AddPacket(app);
  bool known = argc < 2 || argv[1][0] == '-';
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    known = known || sub->get_name() == argv[1];
  if (!known) {
    std::fprintf(stderr, "wvk: unknown subcommand '%s' (wvk --help lists them)\n", argv[1]);
    return 1;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) { return app.exit(e); } catch (const wvktool::ToolError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "wvk: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "wvk: out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wvk: %s\n", e.what());
    return 1;
  }
  return 0;
}
