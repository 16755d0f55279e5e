#pragma once

#include <string>
#include <vector>

#include "result.h"

namespace devserver {

struct Options {
  int port = 0;         // 0 picks a free port
  std::string dataDir;  // empty: a fresh temporary folder, removed at exit
  std::string token = "dev-token";
  int failUploads = 0;
  int failStatus = 500;
  int delayMs = 0;
  bool help = false;
};

extern const char kUsage[];

// Reads the arguments after the program name; the error is a message for the
// user. Flags take their value as the next argument or after "=".
Result<Options, std::string> parseOptions(const std::vector<std::string>& args);

}  // namespace devserver
