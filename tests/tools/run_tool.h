// Runs the wvk tool as a user does, from a shell in a given folder, and collects what it said.
#ifndef WVK_TESTS_TOOLS_RUN_TOOL_H
#define WVK_TESTS_TOOLS_RUN_TOOL_H

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace wvktest {

struct ToolRun {
  int code;  // exit status, -1 when the tool did not exit
  std::string out, err;
};

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// `args` is split by the shell: no spaces inside one argument.
inline ToolRun RunTool(const std::string& dir, const std::string& args) {
  const std::string out = dir + "/run.stdout", err = dir + "/run.stderr";
  const std::string cmd = "cd " + dir + " && " + WVK_TOOL_PATH + " " + args + " >" + out + " 2>" + err;
  const int status = std::system(cmd.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(out), ReadText(err)};
}

}  // namespace wvktest

#endif
