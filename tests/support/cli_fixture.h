#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tolvane::test {

// Runs the built binary in a fresh home and project folder with a clean
// environment: only PATH, HOME, TMPDIR and what a test adds.
class CliTest : public ::testing::Test {
 protected:
  TempDir home;
  TempDir project;
  TempDir tmp;
  std::map<std::string, std::string> env;

  CliTest() {
    env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
    env["HOME"] = home.str();
    env["TMPDIR"] = tmp.str();
  }

  RunResult run(const std::vector<std::string>& args) const { return runIn(project.str(), args); }

  RunResult runIn(const std::string& cwd, const std::vector<std::string>& args) const {
    RunOptions opts;
    opts.cwd = cwd;
    opts.env = env;
    return runTolvane(args, opts);
  }

  RunOptions options() const {
    RunOptions opts;
    opts.cwd = project.str();
    opts.env = env;
    return opts;
  }

  std::string configFile() const { return home.str() + "/.config/tolvane/config.json"; }
};

}  // namespace tolvane::test
