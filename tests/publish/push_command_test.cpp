// push run in-process on a clock that only moves when the command pauses:
// storage that fails and recovers, refuses for good or drops the connection.
// Each retry is announced, pauses 2 s and then 4 s, and no temporary
// archive outlives the run.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "support/command_fixture.h"
#include "support/devserver_fixture.h"
#include "support/fake_service.h"
#include "support/raw_server.h"

namespace tolvane::test {
namespace {

const char* kManifest =
    R"({"game":"g","title":"G","builds":[{"platform":"linux","path":"build"}]})";
const char* kConfig = "{\n  \"token\": \"stored-token\"\n}";

class PushRetries : public CommandTest {
 protected:
  FakeService fake;

  PushRetries() {
    project.write("tolvane.json", kManifest);
    project.write("build/game.x86_64", "elf");
    home.write(".config/tolvane/config.json", kConfig);
  }

  void expectGameAndSlot(const std::string& putUrl) {
    fake.expect("GET", "/api/v1/games/g", 200, "{}");
    fake.expect("POST", "/api/v1/creator/games/g/uploads", 201,
                R"({"upload_id":"u","put_url":")" + putUrl + R"(","headers":{}})");
  }

  void checkNothingLeftOrChanged() const {
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    EXPECT_EQ(project.read("tolvane.json"), kManifest);
    EXPECT_EQ(readFile(configFile()), kConfig);
  }
};

TEST_F(PushRetries, StorageFailsOnceThenTakesTheUpload) {
  expectGameAndSlot(fake.base() + "/s");
  fake.expect("PUT", "/s", 503, "busy").expect("PUT", "/s", 201, "");
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
  const RunResult r = run({"push", "--version", "1", "--api", fake.api()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\u2713 Released g 1 \u2192 " + fake.base() + "/games/g\n");
  EXPECT_NE(r.err.find("\n  retrying (1/3): storage returned 503: busy\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(clock.sleeps, (std::vector<long>{2000}));
  checkNothingLeftOrChanged();
}

TEST_F(PushRetries, StorageThatAlwaysRefusesEndsAfterThreeAttempts) {
  expectGameAndSlot(fake.base() + "/storage/x");
  for (int i = 0; i < 3; ++i) fake.expect("PUT", "/storage/x", 403, " denied\n");
  const auto r = run({"push", "--version", "1", "--api", fake.api()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("\n  retrying (1/3): storage returned 403: denied\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\n  retrying (2/3): storage returned 403: denied\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.substr(r.err.rfind("error:")),
            "error: upload build-linux.zip: storage returned 403: denied\n");
  // No pause after the last attempt.
  EXPECT_EQ(clock.sleeps, (std::vector<long>{2000, 4000}));
  checkNothingLeftOrChanged();
}

TEST_F(PushRetries, StorageDropsTheConnectionMidBody) {
  project.write("build/data.bin", std::string(4 << 20, 'x'));
  RawServer storage([](int fd, const std::string&) { RawServer::readSome(fd, 1000); });
  const std::string prefix = "upload build-linux.zip: Put \"" + storage.base() + "/s\": ";
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json mode" : "text mode");
    clock.sleeps.clear();
    expectGameAndSlot(storage.base() + "/s");
    std::vector<std::string> words = {"push", "--version", "1", "--api", fake.api()};
    if (json) words.push_back("--json");
    const RunResult r = run(words);
    EXPECT_EQ(r.status, 1);
    // One error line: an object on standard output, or the last line of
    // standard error.
    std::string message;
    if (json) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
      const auto doc = nlohmann::json::parse(r.out, nullptr, false);
      ASSERT_TRUE(doc.is_object() && doc.contains("error")) << r.out;
      message = doc["error"].get<std::string>();
    } else {
      EXPECT_EQ(r.out, "");
      const std::string line = r.err.substr(std::min(r.err.size(), r.err.rfind("error: ")));
      EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
      message = line.substr(7, line.size() - 8);
    }
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    EXPECT_GT(message.size(), prefix.size()) << message;
    EXPECT_EQ(clock.sleeps, (std::vector<long>{2000, 4000}));
    EXPECT_EQ(r.out.find("stored-token"), std::string::npos);
    EXPECT_EQ(r.err.find("stored-token"), std::string::npos);
    checkNothingLeftOrChanged();
  }
}

// The error line that ends a text-mode run: it starts a line of its own,
// even after a bar line left open.
std::string lastErrorLine(const std::string& err) {
  const auto at = err.rfind("error: ");
  if (at == std::string::npos) return "<no error line>";
  if (at > 0 && err[at - 1] != '\n') return "<error shares a line>" + err.substr(at);
  return err.substr(at);
}

// A slot whose headers would change how the body is framed is refused
// before any byte is uploaded, with the header's name, and not retried.
TEST_F(PushRetries, SlotHeadersThatWouldChangeTheFramingAreRefused) {
  const struct {
    const char* headers;
    const char* reason;
  } cases[] = {
      {R"({"Content-Length":"1"})",
       "refusing the upload slot: its header \"Content-Length\" disagrees with the file's "},
      {R"({"Transfer-Encoding":"chunked"})",
       "refusing the upload slot: its header \"Transfer-Encoding\" would change how the build is "
       "sent"},
      {R"({"expect":"100-continue"})",
       "refusing the upload slot: its header \"expect\" would change how the build is sent"},
      {R"({"Host":"elsewhere.test"})",
       "refusing the upload slot: its header \"Host\" names a host other than its address's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    fake.expect("GET", "/api/v1/games/g", 200, "{}");
    fake.expect(
        "POST", "/api/v1/creator/games/g/uploads", 201,
        R"({"upload_id":"u","put_url":")" + fake.base() + R"(/s","headers":)" + c.headers + "}");
    const auto r = run({"push", "--version", "1", "--api", fake.api()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        lastErrorLine(r.err).rfind(std::string("error: upload build-linux.zip: ") + c.reason, 0),
        0u)
        << r.err;
    EXPECT_EQ(r.err.find("retrying"), std::string::npos) << r.err;
    checkNothingLeftOrChanged();
  }
}

// A storage that stops answering fails the attempt at the stall limit (here
// shortened), and the retries follow as for any failed attempt.
TEST_F(PushRetries, StorageThatStopsAnsweringFailsEachAttemptAtTheStallLimit) {
  limits.storageStall = std::chrono::milliseconds(200);
  RawServer storage([](int fd, const std::string&) { RawServer::drainUntilClosed(fd); });
  expectGameAndSlot(storage.base() + "/s");
  const auto r = run({"push", "--version", "1", "--api", fake.api()});
  EXPECT_EQ(r.status, 1);
  const std::string reason =
      "Put \"" + storage.base() + "/s\": the server stopped responding: no data moved for 0.2 s";
  EXPECT_NE(r.err.find("\n  retrying (1/3): " + reason + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(lastErrorLine(r.err), "error: upload build-linux.zip: " + reason + "\n");
  EXPECT_EQ(clock.sleeps, (std::vector<long>{2000, 4000}));
  checkNothingLeftOrChanged();
}

// A storage that stops reading half-way: the bar's open line is ended
// before the error.
TEST_F(PushRetries, StorageThatStopsReadingEndsTheBarLineBeforeTheError) {
  limits.storageStall = std::chrono::milliseconds(200);
  std::string noise(16 << 20, '\0');
  uint32_t x = 12345;
  for (auto& ch : noise) {
    x = x * 1664525u + 1013904223u;
    ch = static_cast<char>(x >> 24);
  }
  project.write("build/data.bin", noise);
  RawServer storage([](int fd, const std::string&) {
    RawServer::readSome(fd, 1 << 20);
    RawServer::waitUntilClosed(fd);
  });
  expectGameAndSlot(storage.base() + "/s");
  const auto r = run({"push", "--version", "1", "--api", fake.api()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("% "), std::string::npos) << "no bar frame: " << r.err;
  EXPECT_EQ(lastErrorLine(r.err),
            "error: upload build-linux.zip: Put \"" + storage.base() +
                "/s\": the server stopped responding: no data moved for 0.2 s\n");
  checkNothingLeftOrChanged();
}

// Error answers become one readable line: the code and message of an XML
// error, the title of a page, the status line for an empty body; an answer
// that never ends is cut, not read to the end.
TEST_F(PushRetries, StorageErrorsReadAsOneLine) {
  const struct {
    std::string answer;
    std::string reason;
  } cases[] = {
      {"HTTP/1.1 403 Forbidden\r\nContent-Type: application/xml\r\n\r\n"
       "<?xml version=\"1.0\"?><Error><Code>SignatureDoesNotMatch</Code>"
       "<Message>The signature does not match</Message>" +
           std::string(100000, ' ') + "</Error>",
       "storage returned 403: SignatureDoesNotMatch: The signature does not match"},
      {"HTTP/1.1 400 Value for one of the query parameters is invalid.\r\n"
       "x-ms-error-code: InvalidQueryParameterValue\r\nContent-Length: 0\r\n\r\n",
       "storage returned 400: InvalidQueryParameterValue"},
      {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n",
       "storage returned 502: Bad Gateway"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    clock.sleeps.clear();
    RawServer storage([&](int fd, const std::string&) {
      RawServer::drainUntilClosed(fd, 200);
      RawServer::send(fd, c.answer);
      // What follows the answer never ends: the client stops reading.
      if (c.answer.find("<Error>") != std::string::npos)
        RawServer::sendForever(fd, std::string(65536, ' '));
    });
    expectGameAndSlot(storage.base() + "/s");
    const auto r = run({"push", "--version", "1", "--api", fake.api()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lastErrorLine(r.err), "error: upload build-linux.zip: " + c.reason + "\n");
    EXPECT_LT(r.err.size(), 2000u);
    checkNothingLeftOrChanged();
  }
}

// The run's proxy settings are the ones its environment names, never the
// test process's own.
TEST_F(PushRetries, TheProcessesProxyVariablesAreNotTheRunsEnvironment) {
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  expectGameAndSlot(fake.base() + "/s");
  fake.expect("PUT", "/s", 201, "");
  fake.expect("POST", "/api/v1/creator/games/g/releases", 201, R"({"version":"1"})");
  const RunResult r = run({"push", "--version", "1", "--api", fake.api()});
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  EXPECT_EQ(r.status, 0) << r.err;
}

#ifdef TOLVANE_DEVSERVER_BIN
// The local stand-in of the service, told to refuse the first two uploads:
// the retries carry the push through, and both builds arrive whole.
class PushToTheStandIn : public CommandTest {
 protected:
  DevServerProcess devserver;

  void SetUp() override {
    std::string failure;
    ASSERT_TRUE(devserver.start({"--fail-uploads", "2:503"}, failure)) << failure;
    env["TOLVANE_API"] = devserver.api;
  }
  void TearDown() override { EXPECT_EQ(devserver.stop(), 0); }
};

TEST_F(PushToTheStandIn, TwoStorageFailuresThenTheRelease) {
  ASSERT_EQ(run({"login", "--token", devserver.token}).status, 0);
  project.write("build/linux/game.x86_64", "#!/bin/sh\n");
  project.write("build/web/index.html", "<html></html>");
  const auto init = run({"init", "--title", "Star Path"});
  ASSERT_EQ(init.status, 0) << init.err;

  const auto push = run({"push", "--version", "v1.0.0", "--notes", "First"});
  EXPECT_EQ(push.status, 0) << push.err;
  EXPECT_EQ(push.out,
            "\u2713 Released star-path 1.0.0 \u2192 " + devserver.site + "/games/star-path\n");
  EXPECT_NE(push.err.find("\n  retrying (1/3): storage returned 503: "), std::string::npos)
      << push.err;
  EXPECT_NE(push.err.find("\n  retrying (2/3): storage returned 503: "), std::string::npos)
      << push.err;
  EXPECT_EQ(clock.sleeps, (std::vector<long>{2000, 4000}));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

  const auto stored = devserver.storedUploads();
  EXPECT_EQ(stored.size(), 2u);
  for (const auto& f : stored) {
    const auto t = DevServerProcess::unzipTest(f);
    EXPECT_EQ(t.status, 0) << f << t.out << t.err;
  }
}
#endif

}  // namespace
}  // namespace tolvane::test

namespace tolvane::test {
namespace {

// A storage address signed in its query, with a signing header, that never
// takes the upload: every byte the run wrote, in text and in JSON mode,
// holds neither the signature nor the header's value; the address shows as
// far as its path.
TEST_F(PushRetries, NoByteWrittenHoldsTheSlotsSignature) {
  RawServer storage([](int fd, const std::string&) { RawServer::readSome(fd, 100); });
  const std::string address =
      storage.base() + "/c/b.zip?sv=2024-05-04&sp=cw&sig=SIGNATURE&X-Amz-Signature=AMZSIG#FRAG";
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json mode" : "text mode");
    fake.expect("GET", "/api/v1/games/g", 200, "{}");
    fake.expect("POST", "/api/v1/creator/games/g/uploads", 201,
                R"({"upload_id":"u","put_url":")" + address +
                    R"(","headers":{"x-amz-security-token":"HEADERSECRET"}})");
    std::vector<std::string> words = {"push", "--version", "1", "--api", fake.api()};
    if (json) words.push_back("--json");
    const RunResult r = run(words);
    EXPECT_EQ(r.status, 1);
    const std::string all = r.out + r.err;
    for (const char* secret : {"SIGNATURE", "AMZSIG", "FRAG", "HEADERSECRET", "sp=cw"})
      EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in:\n" << all;
    EXPECT_NE(all.find(storage.base() + "/c/b.zip?\u2026"), std::string::npos) << all;
    if (!json) {
      EXPECT_NE(r.err.find("retrying (2/3): Put \"" + storage.base() + "/c/b.zip?\u2026\": "),
                std::string::npos)
          << r.err;
    }
    checkNothingLeftOrChanged();
  }
}

// A storage that answers 201 before it read the build has not got it: the
// attempts fail, and no release is made (the strict service would see it).
TEST_F(PushRetries, AnEarlySuccessAnswerMakesNoRelease) {
  // Bytes that do not compress, so that the archive is larger than what the
  // transport and the loopback's socket buffers take in at once.
  std::string noise(16 << 20, '\0');
  uint32_t x = 12345;
  for (char& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  project.write("build/data.bin", noise);
  RawServer storage([](int fd, const std::string&) {
    RawServer::send(fd, "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  expectGameAndSlot(storage.base() + "/s");
  const RunResult r = run({"push", "--version", "1", "--api", fake.api()});
  EXPECT_EQ(r.status, 1);
  // The transport may also meet the closed connection before the answer.
  const std::string line = lastErrorLine(r.err);
  EXPECT_TRUE(line.starts_with("error: upload build-linux.zip: storage answered 201 after ") ||
              line.starts_with("error: upload build-linux.zip: Put \"" + storage.base() + "/s\": "))
      << r.err;
  EXPECT_EQ(r.err.find("100.0%"), std::string::npos) << r.err;
  EXPECT_EQ(clock.sleeps, (std::vector<long>{2000, 4000}));
  checkNothingLeftOrChanged();
}

}  // namespace
}  // namespace tolvane::test
