#pragma once

// Runs the local stand-in of the service for a test, with its own data folder.

#ifdef TOLVANE_DEVSERVER_BIN

#include <signal.h>

#include <memory>

#include "support/cli_fixture.h"

namespace tolvane::test {

class DevServerTest : public CliTest {
 protected:
  TempDir data;
  std::unique_ptr<Process> server;
  std::string api, token, site;

  void SetUp() override {
    RunOptions opts;
    opts.env = {{"PATH", "/usr/bin:/bin"}};
    opts.timeoutSeconds = 600;
    server = std::make_unique<Process>(
        TOLVANE_DEVSERVER_BIN, std::vector<std::string>{"--port", "0", "--data", data.str()}, opts);
    ASSERT_TRUE(server->waitForStdout("\nsite: ", 10000)) << server->out();
    const std::string& out = server->out();
    const auto value = [&](const std::string& key) {
      const auto at = out.find(key);
      return out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    };
    api = value("TOLVANE_API=");
    token = value("TOLVANE_TOKEN=");
    site = api.substr(0, api.size() - 7);
    env["TOLVANE_API"] = api;
  }

  void TearDown() override {
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait().status, 0);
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

}  // namespace tolvane::test

#endif
