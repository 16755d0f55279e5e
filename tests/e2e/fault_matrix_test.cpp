// Faults a push can meet, from the network, the storage and the disk: each
// ends with one clear error line and status 1, leaves no temporary archive,
// and changes neither the settings nor the manifest. The storage faults
// that are retried run in-process on a clock that does not sleep
// (tests/publish/push_command_test.cpp).

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "support/cli_fixture.h"
#include "support/fake_service.h"
#include "support/raw_server.h"

namespace tolvane::test {
namespace {

const char* kManifest =
    R"({"game":"g","title":"G","builds":[{"platform":"linux","path":"build"}]})";
const char* kConfig = "{\n  \"token\": \"stored-token\"\n}";

class FaultMatrix : public CliTest {
 protected:
  FakeService fake;

  FaultMatrix() {
    project.write("tolvane.json", kManifest);
    project.write("build/game.x86_64", "elf");
    home.write(".config/tolvane/config.json", kConfig);
  }

  // Runs a push against `api`, expecting it to fail with an error that starts
  // with `prefix` (and ends with `suffix`), in text and in JSON mode.
  void expectFailure(const std::string& api, const std::string& prefix,
                     const std::string& suffix = "",
                     const std::function<void()>& beforeEachRun = {}) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(json ? "json mode" : "text mode");
      if (beforeEachRun) beforeEachRun();
      std::vector<std::string> argv = {"push", "--version", "1", "--api", api};
      if (json) argv.push_back("--json");
      const RunResult r = run(argv);
      EXPECT_EQ(r.status, 1);
      // The one error line, and the message it carries.
      const std::string line =
          json ? r.out : r.err.substr(std::min(r.err.size(), r.err.rfind("error: ")));
      EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
      std::string message;
      if (json) {
        const auto doc = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(doc.is_object() && doc.contains("error")) << line;
        message = doc["error"].get<std::string>();
      } else {
        message = line.substr(7, line.size() - 8);
      }
      EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
      EXPECT_GE(message.size(), suffix.size());
      EXPECT_EQ(message.substr(message.size() - std::min(message.size(), suffix.size())), suffix)
          << message;
      if (json) {
        EXPECT_EQ(r.err, "");
      }
      EXPECT_EQ(r.out.find("stored-token"), std::string::npos);
      EXPECT_EQ(r.err.find("stored-token"), std::string::npos);
      checkNothingLeftOrChanged();
    }
  }

  void checkNothingLeftOrChanged() const {
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    EXPECT_EQ(project.read("tolvane.json"), kManifest);
    EXPECT_EQ(readFile(configFile()), kConfig);
  }
};

// The service reads the upload slot request on the connection kept from the
// game check and closes it without answering: the request is not sent again.
TEST_F(FaultMatrix, AWriteOnAConnectionThatDiesIsNotSentAgain) {
  std::atomic<int> writes{0};
  RawServer api([&](int fd, std::string head) {
    while (!head.empty()) {
      if (head.rfind("GET ", 0) != 0) {
        ++writes;
        RawServer::readSome(fd, 100);
        return;
      }
      RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
      head = RawServer::readHead(fd);
    }
  });
  expectFailure(api.base() + "/api/v1",
                "Post \"" + api.base() + "/api/v1/creator/games/g/uploads\": ");
  EXPECT_EQ(writes, 2);  // one per run, in text and in JSON mode
}

// Slots and redirects the service should never hand out end the push before
// anything is uploaded or released on a false premise.
TEST_F(FaultMatrix, BadSlotHeadersAndRedirectedWrites) {
  expectFailure(fake.api(),
                "upload build-linux.zip: refusing the upload slot: header \"X-Test\" holds a "
                "line break or another control character",
                "", [&] {
                  fake.expect("GET", "/api/v1/games/g", 200, "{}");
                  fake.expect("POST", "/api/v1/creator/games/g/uploads", 201,
                              R"({"upload_id":"u","put_url":")" + fake.base() +
                                  R"(/s","headers":{"X-Test":"a\r\nX-Injected: 1"}})");
                });

  Reply moved;
  moved.status = 302;
  moved.headers["Location"] = fake.base() + "/elsewhere";
  expectFailure(fake.api(),
                "Post \"" + fake.api() + "/creator/games/g/releases\": the server answered 302 " +
                    "with a redirect to \"" + fake.base() + "/elsewhere\"",
                "", [&] {
                  fake.expect("GET", "/api/v1/games/g", 200, "{}");
                  fake.expect(
                      "POST", "/api/v1/creator/games/g/uploads", 201,
                      R"({"upload_id":"u","put_url":")" + fake.base() + R"(/s","headers":{}})");
                  fake.expect("PUT", "/s", 200, "");
                  fake.expect("POST", "/api/v1/creator/games/g/releases", moved);
                });
}

TEST_F(FaultMatrix, ApiFaults) {
  // Nothing listens on port 9 of the loopback.
  expectFailure("http://127.0.0.1:9/api/v1", "Get \"http://127.0.0.1:9/api/v1/games/g\": ");

  RawServer dropped([](int fd, const std::string&) {
    RawServer::send(
        fd,
        "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Type: application/json\r\n\r\n{\"sl");
  });
  expectFailure(dropped.base() + "/api/v1", "Get \"" + dropped.base() + "/api/v1/games/g\": ");

  RawServer loop([](int fd, const std::string&) {
    RawServer::send(fd,
                    "HTTP/1.1 302 Found\r\nLocation: /api/v1/games/g\r\nContent-Length: "
                    "0\r\nConnection: close\r\n\r\n");
  });
  expectFailure(loop.base() + "/api/v1",
                "Get \"" + loop.base() + "/api/v1/games/g\": ", "redirects followed");

  expectFailure(fake.api(), "invalid JSON", "", [&] {
    fake.expect("GET", "/api/v1/games/g", 200, "{}");
    fake.expect("POST", "/api/v1/creator/games/g/uploads", 201, R"({"upload_id":"u","put_u)");
  });
}

TEST_F(FaultMatrix, FullDiskWhileTheArchiveIsWritten) {
  // 2 MiB that do not compress, against a 1 MiB limit on file size. SIGXFSZ
  // at its default (as a shell's `ulimit -f` leaves it) would end the process
  // with the archive's folder left behind; the write must fail instead.
  std::string noise(2 << 20, '\0');
  std::mt19937 rng(7);
  for (auto& c : noise) c = static_cast<char>(rng());
  project.write("build/data.bin", noise);
  for (bool ignored : {false, true}) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(std::string(ignored ? "SIGXFSZ ignored" : "SIGXFSZ at its default") +
                   (json ? ", json mode" : ", text mode"));
      fake.expect("GET", "/api/v1/games/g", 200, "{}");
      RunOptions opts = options();
      opts.fileSizeLimit = 1 << 20;
      opts.fileSizeSignalIgnored = ignored;
      std::vector<std::string> argv = {"push", "--version", "1", "--api", fake.api()};
      if (json) argv.push_back("--json");
      const RunResult r = runTolvane(argv, opts);
      EXPECT_EQ(r.status, 1);
      const std::string line =
          json ? r.out : r.err.substr(std::min(r.err.size(), r.err.find("error: ")));
      EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
      EXPECT_EQ(line.rfind(json ? "{\"error\":\"build: " : "error: build: ", 0), 0u) << line;
      EXPECT_NE(line.find("/build-linux.zip: "), std::string::npos) << line;
      EXPECT_NE(line.find("too large"), std::string::npos) << line;
      checkNothingLeftOrChanged();
    }
  }
}

}  // namespace
}  // namespace tolvane::test
