#pragma once

// Runs the local stand-in of the service for a test, with its own data folder.

#ifdef TOLVANE_DEVSERVER_BIN

#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/cli_fixture.h"

namespace tolvane::test {

// The stand-in as a process of its own; `extraArgs` go behind the port and
// data folder (e.g. "--fail-uploads", "2:503").
class DevServerProcess {
 public:
  TempDir data;
  std::unique_ptr<Process> server;
  std::string api, token, site;

  // Starts it and reads the addresses it announces; false (with the output
  // so far in `failure`) when it did not announce them in time.
  bool start(const std::vector<std::string>& extraArgs, std::string& failure) {
    RunOptions opts;
    opts.env = {{"PATH", "/usr/bin:/bin"}};
    opts.timeoutSeconds = 600;
    std::vector<std::string> args = {"--port", "0", "--data", data.str()};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    server = std::make_unique<Process>(TOLVANE_DEVSERVER_BIN, args, opts);
    if (!server->waitForStdout("\nsite: ", 10000)) {
      failure = "the devserver announced no addresses within 10 s:\n" + server->out();
      return false;
    }
    const std::string& out = server->out();
    const auto value = [&](const std::string& key) {
      const auto at = out.find(key);
      return out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    };
    api = value("TOLVANE_API=");
    token = value("TOLVANE_TOKEN=");
    site = api.substr(0, api.size() - 7);
    return true;
  }

  // Ends it with SIGTERM; its exit status.
  int stop() {
    server->signal(SIGTERM);
    return server->wait().status;
  }

  // Every file the stand-in stored as an upload.
  std::vector<std::string> storedUploads() const {
    std::vector<std::string> files;
    for (const auto& f : std::filesystem::directory_iterator(data.path() / "uploads"))
      files.push_back(f.path().string());
    return files;
  }

  // Runs Info-ZIP's test of an archive.
  static RunResult unzipTest(const std::string& archive) {
    RunOptions opts;
    opts.env = {{"PATH", "/usr/bin:/bin"}};
    opts.timeoutSeconds = 600;
    return runProcess("/usr/bin/unzip", {"-tqq", archive}, opts);
  }
};

class DevServerTest : public CliTest {
 protected:
  DevServerProcess devserver;
  std::string api, token, site;

  void SetUp() override {
    std::string failure;
    ASSERT_TRUE(devserver.start({}, failure)) << failure;
    api = devserver.api;
    token = devserver.token;
    site = devserver.site;
    env["TOLVANE_API"] = api;
  }

  void TearDown() override { EXPECT_EQ(devserver.stop(), 0); }

  std::vector<std::string> storedUploads() const { return devserver.storedUploads(); }
  static RunResult unzipTest(const std::string& archive) {
    return DevServerProcess::unzipTest(archive);
  }
};

}  // namespace tolvane::test

#endif
