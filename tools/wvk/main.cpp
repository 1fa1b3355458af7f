// wvk: the library's jobs from a shell, on a user's own signals and images.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>

#include "tools/wvk/common.h"
#include "tools/wvk/output.h"

namespace {

// Levenshtein distance, for suggesting the option or subcommand a user meant.
std::size_t Distance(const std::string& a, const std::string& b) {
  // A single row serves for the whole table: after pass i, row[j] is the distance between the
  // first i characters of a and the first j of b. Row 0 is filled with j, the insertions needed to
  // build b from nothing, so an empty string on either side gives the other's length. A swapped
  // pair counts twice: "hlep" to "help" is 2.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The old row[j] has to be saved before it is overwritten, because the next column needs it
      // as its diagonal.
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// The closest of `names` to `word`, or "" when none is close: within a third of the word's length (at
// least 2 edits), or a name that starts with the word.
std::string Closest(const std::string& word, const std::vector<std::string>& names) {
  std::string best;
  // Starts one above the largest accepted distance, so the strict comparison below lets the limit
  // itself through: a 9-letter word gives max(2, 3) + 1 = 4 and accepts up to 3 edits. On a tie
  // the earlier name stays.
  std::size_t bestD = std::max<std::size_t>(2, word.size() / 3) + 1;
  for (const std::string& n : names) {
    std::size_t d = Distance(word, n);
    // An abbreviation is far away in edits: "dec" is 5 from "decimate", over its limit of 2, so
    // the prefix match lowers it to 1. Words of one or two characters are left out, as they would
    // match too much.
    if (n.size() > word.size() && n.compare(0, word.size(), word) == 0 && word.size() > 2)
      d = std::min<std::size_t>(d, 1);
    if (d < bestD) {
      bestD = d;
      best = n;
    }
  }
  return best;
}

std::vector<std::string> OptionNames(const CLI::App& cmd) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : cmd.get_options()) {
    // CLI11 keeps names without their dashes; they are put back so that the names compare directly
    // with what stands in argv.
    for (const std::string& l : opt->get_lnames()) names.push_back("--" + l);
    for (const std::string& s : opt->get_snames()) names.push_back("-" + s);
  }
  return names;
}

std::vector<std::string> SubcommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // The overload with a filter goes through the declared subcommands, while the one without
  // arguments returns only those met in parsing.
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(sub->get_name());
  return names;
}

// A usage error in one line, with the option meant where a misspelt one is close to a real one.
std::string UsageMessage(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
  // Stays null when parsing failed before it reached a subcommand; the message then starts with
  // plain "wvk: ".
  const CLI::App* cmd = nullptr;
  for (const CLI::App* sub : app.get_subcommands()) cmd = sub;
  const std::string prefix = cmd != nullptr ? "wvk " + cmd->get_name() + ": " : "wvk: ";
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr && cmd != nullptr) {
    for (int k = 2; k < argc; ++k) {
      const std::string arg = argv[k];
      // Values, a lone "-" and negative numbers such as -3 or -.5 are not taken for options.
      if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.') continue;
      // "--name=3" is looked up as "--name".
      const std::string name = arg.substr(0, arg.find('='));
      const std::vector<std::string> names = OptionNames(*cmd);
      if (std::find(names.begin(), names.end(), name) != names.end()) continue;
      const std::string meant = Closest(name, names);
      return prefix + "unknown option '" + wvktool::Printable(name) + "'" +
             (meant.empty() ? std::string() : " (did you mean " + meant + "?)") + "; wvk help " + cmd->get_name() +
             " lists the options";
    }
  }
  // Reached for other parse errors and for extra arguments that are not unknown options. Newlines
  // become blanks first, since Printable would show them as \x escapes.
  std::string text = e.what();
  std::replace(text.begin(), text.end(), '\n', ' ');
  return prefix + wvktool::Printable(text, 400);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "wvk: wavelet and multirate filter-bank jobs on signals (text, CSV, sound files) and images (PGM, PNG)."};
  app.name("wvk");
  app.require_subcommand(1);
  app.set_version_flag("--version", "wvk " WVK_TOOL_VERSION);
  app.footer(
      "Exit status: 0 on success, 1 when the work failed, 2 for a usage error. wvk help SUBCOMMAND shows "
      "the options of one subcommand. Named wavelets (--wavelet NAME) are read from the folder in the "
      "environment variable WVK_WAVELET_DIR when it is set, else from share/wvk/wavelets beside the "
      "installed tool.");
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
  // The help callback captures this by reference and runs inside app.parse, so it must live until
  // then. It stays empty when no subcommand is named.
  std::string topic;
  auto* help = app.add_subcommand("help", "list the subcommands, or show the options of one: wvk help SUBCOMMAND");
  help->add_option("subcommand", topic, "the subcommand to explain");
  help->callback([&] {
    if (topic.empty()) {
      std::fputs(app.get_formatter()->make_help(&app, "wvk", CLI::AppFormatMode::Normal).c_str(), stdout);
      return;
    }
    const std::vector<std::string> names = SubcommandNames(app);
    // Checked before get_subcommand, which throws CLI11's own error for an unknown name; that one
    // is no ParseError and would end in status 1 without a suggestion.
    if (std::find(names.begin(), names.end(), topic) == names.end()) {
      const std::string meant = Closest(topic, names);
      throw wvktool::UsageError("no subcommand '" + wvktool::Printable(topic) + "'" +
                                (meant.empty() ? std::string() : " (did you mean " + meant + "?)") +
                                "; wvk help lists them");
    }
    const CLI::App* sub = app.get_subcommand(topic);
    std::fputs(sub->get_formatter()->make_help(sub, "wvk " + topic, CLI::AppFormatMode::Normal).c_str(), stdout);
  });
  if (argc < 2) {
    std::fprintf(stderr, "wvk: name a subcommand (wvk help lists them)\n");
    return 2;
  }
  // Anything starting with a dash, such as --version, is left to the parser. Past this point a
  // first argument without a dash is a known subcommand, which is why UsageMessage can begin its
  // search at argv[2].
  if (argv[1][0] != '-') {
    const std::vector<std::string> names = SubcommandNames(app);
    if (std::find(names.begin(), names.end(), argv[1]) == names.end()) {
      const std::string meant = Closest(argv[1], names);
      std::fprintf(stderr, "wvk: unknown subcommand '%s'%s (wvk help lists them)\n",
                   wvktool::Printable(argv[1]).c_str(),
                   meant.empty() ? "" : (" - did you mean " + meant + "?").c_str());
      return 2;
    }
  }
  // Both calls come before parsing because callbacks run inside app.parse. CommitOutputs is
  // reached only when nothing was thrown; each handler below discards instead.
  wvktool::DeferOutputs();
  wvktool::InstallOutputCleanup();
  try {
    app.parse(argc, argv);
    wvktool::CommitOutputs();
  } catch (const CLI::ParseError& e) {
    wvktool::DiscardOutputs();
    // CLI11 also reports help and version requests by throwing, with exit code 0; app.exit prints
    // the text asked for.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", UsageMessage(app, e, argc, argv).c_str());
    return 2;
  } catch (const wvktool::UsageError& e) {
    // UsageError derives from ToolError, so its handler must stand first, or usage errors would
    // return 1 instead of 2.
    wvktool::DiscardOutputs();
    // Sends buffered results out ahead of the message, which keeps the order when both streams go
    // to one place.
    std::fflush(stdout);
    std::fprintf(stderr, "wvk: %s\n", e.what());
    return 2;
  } catch (const wvktool::ToolError& e) {
    wvktool::DiscardOutputs();
    std::fflush(stdout);
    std::fprintf(stderr, "wvk: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    wvktool::DiscardOutputs();
    std::fprintf(stderr, "wvk: out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    wvktool::DiscardOutputs();
    std::fprintf(stderr, "wvk: %s\n", wvktool::Printable(e.what(), 400).c_str());
    return 1;
  }
  return 0;
}
