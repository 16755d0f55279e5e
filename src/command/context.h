#pragma once

// What one command may touch of the world, handed to it as one object. The
// entry builds the real one from the process; tests build one with a fake
// clock, captured streams, a scripted service and a fake system.

#include <optional>
#include <string>

#include "base/clock.h"
#include "base/env.h"
#include "cli/args.h"
#include "cli/command_spec.h"
#include "cli/output.h"
#include "service/client.h"

namespace tolvane {

// The parts of the machine a command reaches beyond files: its name, the
// desktop's browser and standard input.
class System {
 public:
  virtual ~System() = default;
  // The machine's host name, or nullopt when it cannot be read.
  virtual std::optional<std::string> hostName() = 0;
  // Opens a web address in the browser without waiting; failures are not
  // reported.
  virtual void openBrowser(const std::string& address) = 0;
  // Standard input, read to its end or to one byte past `most`, whichever
  // comes first: an endless input cannot grow without bound, and a caller
  // still tells "too long" from "just fits".
  virtual std::string readInput(size_t most) = 0;
};

struct Context {
  // The arguments behind the command word.
  const tolvane::args& args;
  // The run's one service client; sign-in and sign-out change whom it
  // speaks for.
  tolvane::client& client;
  // Results, notices and errors, in the run's JSON mode.
  Output& out;
  // Elapsed time and pauses: sign-in polling and upload retries.
  Clock& clock;
  // Where the sign-in is stored, resolved from the environment by the entry.
  const std::string& configPath;
  System& system;
  // What the command being run declares: its words and flags.
  const CommandSpec& command;
  // The environment: the proxies and certificate authority of the HTTP
  // clients a command makes (the storage upload's).
  const EnvLookup& env;
  // How long network calls may take or stand still.
  const NetLimits& limits;
};

}  // namespace tolvane
