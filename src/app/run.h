#pragma once

// One run of the program, from the words of its command line to its exit
// status. main hands in the real world; tests hand in fakes and run commands
// in-process.

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "cli/output.h"
#include "command/context.h"

namespace tolvane {

// What a run takes from outside the program.
struct World {
  Sink& out;  // standard output
  Sink& err;  // standard error
  Clock& clock;
  // TOLVANE_TOKEN and TOLVANE_API override the stored sign-in; the HTTP
  // clients read the proxy variables and SSL_CERT_FILE through it.
  EnvLookup env;
  // The configuration file: read before the command, written by sign-in and
  // sign-out.
  std::string configPath;
  System& system;
  // How long network calls may take or stand still.
  NetLimits limits = {};
};

// Runs the words behind the program's name and gives the exit status: 0
// after a result or the usage text, 1 after a failure, 2 for a command word
// outside the dispatch table.
int runCommandLine(const std::vector<std::string>& words, World& world);

}  // namespace tolvane
