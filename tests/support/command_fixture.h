#pragma once

// Runs commands in-process, the way main runs them, against fakes: a clock
// that moves only when the command pauses, captured standard streams, a
// table for the environment and a machine that records what it is asked.
// For what only a process shows (signals, the real environment, the bytes a
// terminal gets), see CliTest.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command/context.h"
#include "support/fake_clock.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tolvane::test {

class FakeSystem : public System {
 public:
  std::optional<std::string> hostName() override { return host; }
  void openBrowser(const std::string& address) override { opened.push_back(address); }
  std::string readInput() override { return input; }

  std::optional<std::string> host = "test-host";
  std::vector<std::string> opened;
  std::string input;
};

// While it lives, the process works in `dir` and makes its temporary
// folders in `tmp`; both are put back afterwards. A run holds one for its
// length; tests run one at a time in their process, so nothing else sees
// the change.
class ScopedPlace {
 public:
  ScopedPlace(const std::string& dir, const std::string& tmp);
  ~ScopedPlace();
  ScopedPlace(const ScopedPlace&) = delete;
  ScopedPlace& operator=(const ScopedPlace&) = delete;

 private:
  std::string oldDir_;
  std::optional<std::string> oldTmp_;
};

class CommandTest : public ::testing::Test {
 protected:
  TempDir home;
  TempDir project;
  TempDir tmp;
  FakeClock clock;
  FakeSystem system;
  // The environment the run sees; nothing of the test process's own.
  std::map<std::string, std::string> env;
  // Standard output takes nothing, as a full disk does.
  bool stdoutFull = false;
  // How long the run's network calls may take or stand still.
  NetLimits limits;
  // The folder below `project` the run works in; "" for `project` itself.
  std::string folder;

  // Runs the words behind the program's name in `project`, with temporary
  // folders made in `tmp`; gives the status, standard output and standard
  // error of the run.
  RunResult run(const std::vector<std::string>& words);

  std::string configFile() const { return home.str() + "/.config/tolvane/config.json"; }
};

}  // namespace tolvane::test
