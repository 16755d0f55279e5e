#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dev_server.h"
#include "json_body.h"

namespace devserver::testing {

struct Reply {
  int status = 0;  // 0 when no answer came
  Json body;       // null unless the answer was JSON
  std::string raw;
};

// A file's bytes and what its upload slot must declare.
struct Build {
  std::string bytes;
  std::string sha256;
};
Build makeBuild(std::size_t size, char fill = 'x');

struct Slot {
  std::string uploadId;
  std::string putUrl;
  std::string path;  // put_url without the site address
  httplib::Headers headers;
};

// A devserver on a free port with its own data folder and a clock that tests
// move by hand.
class ServerTest : public ::testing::Test {
 protected:
  static constexpr const char* kToken = "test-token";

  void SetUp() override;
  void TearDown() override;

  Reply call(const std::string& method, const std::string& path, const Json& body = nullptr,
             const std::string& token = kToken);
  Reply send(httplib::Request req);

  // Creates a game and gives its slug; fails the test when refused.
  std::string createGame(const std::string& title, const std::string& slug = "");
  Slot openSlot(const std::string& slug, const Build& build, const std::string& filename = "b.zip",
                const std::string& platform = "windows");
  Reply put(const Slot& slot, const std::string& bytes);
  // A slot whose build is stored, ready for a release.
  Slot uploaded(const std::string& slug, const Build& build,
                const std::string& platform = "windows");

  void advanceClock(std::chrono::seconds by) { clockOffset_ += by.count(); }

  // The pauses the server took before answering, in milliseconds.
  std::vector<long> pauses() {
    std::lock_guard lock(pausesMu_);
    return pauses_;
  }

  std::filesystem::path dataDir_;
  std::unique_ptr<DevServer> server_;
  std::unique_ptr<httplib::Client> client_;

 private:
  std::atomic<long> clockOffset_{0};
  std::mutex pausesMu_;
  std::vector<long> pauses_;
};

}  // namespace devserver::testing
