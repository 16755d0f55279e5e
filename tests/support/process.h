#pragma once

#include <map>
#include <string>
#include <vector>

namespace tolvane::test {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string cwd;
  // The child's whole environment: nothing is inherited but what is named here.
  std::map<std::string, std::string> env;
  int timeoutSeconds = 60;
};

// Runs a program as a process, capturing both output streams.
RunResult runProcess(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& opts);

// Runs the built tolvane binary.
RunResult runTolvane(const std::vector<std::string>& args, const RunOptions& opts);

}  // namespace tolvane::test
