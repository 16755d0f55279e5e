// The single-PUT storage against servers that misbehave on the wire: an
// answer of success before the body arrived, addresses signed in their
// query. Built for both programs: the Windows one runs it under Wine.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/temp_folder.h"
#include "publish/upload.h"
#include "support/fake_clock.h"
#include "support/raw_server.h"
#include "support/string_sink.h"

namespace tolvane {
namespace {

using test::RawServer;

constexpr const char* kCreated =
    "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

class StoragePut : public ::testing::Test {
 protected:
  platform::TempFolder dir = std::move(*platform::TempFolder::create("tolvane-test-"));
  test::FakeClock clock;
  test::StringSink stdoutSink, stderrSink;
  Output out{false, stdoutSink, stderrSink};
  http::Client client{0};
  StoragePut() { client.setFollowRedirects(false); }

  // A file larger than what a transport and the loopback's socket buffers
  // take in at once.
  std::string bigFile(int64_t size) {
    const std::string path = dir.path() + "/b.zip";
    std::ofstream(path, std::ios::binary) << std::string(static_cast<size_t>(size), 'x');
    return path;
  }
};

// A storage that says 201 having read none of the body, or a part of it,
// has not got the build: every attempt fails, and the last error says how
// much had gone.
TEST_F(StoragePut, SuccessBeforeTheWholeBodyFailsTheAttempt) {
  const int64_t size = 16 << 20;
  const std::string file = bigFile(size);
  for (const size_t readFirst : {size_t{0}, size_t{64 * 1024}}) {
    SCOPED_TRACE(readFirst);
    clock.sleeps.clear();
    stderrSink.text.clear();
    RawServer storage([readFirst](RawServer::Socket fd, const std::string&) {
      if (readFirst > 0) RawServer::readSome(fd, readFirst);
      RawServer::send(fd, kCreated);
    });
    const Error e = putFile(client, storage.base() + "/b.zip", {}, file, size, clock, out);
    ASSERT_TRUE(e.failed());
    // Busy, the transport may meet the closed connection before the answer.
    const bool early =
        e.message().starts_with("storage answered 201 after ") &&
        e.message().ends_with(" of 16.0 MB had been sent; the upload is not complete");
    EXPECT_TRUE(early || e.message().starts_with("Put \"" + storage.base() + "/b.zip\": "))
        << e.message();
    EXPECT_EQ(clock.sleeps, (std::vector<long>{2000, 4000}));
    EXPECT_NE(stderrSink.text.find("\n  retrying (1/3): "), std::string::npos) << stderrSink.text;
    // The bar never claims the whole file.
    EXPECT_EQ(stderrSink.text.find("100.0%"), std::string::npos) << stderrSink.text;
  }
}

// Whatever goes wrong, no message shows a storage address's query or
// fragment, nor a slot header's value: not the error, not a retry notice.
TEST_F(StoragePut, NoMessageShowsTheSignature) {
  const std::string file = bigFile(100);
  RawServer redirecting([](RawServer::Socket fd, const std::string&) {
    RawServer::readSome(fd, 100);
    RawServer::send(fd,
                    "HTTP/1.1 302 Found\r\nLocation: https://other.test/b.zip?sig=SECRET2\r\n"
                    "Content-Length: 0\r\nConnection: close\r\n\r\n");
  });
  RawServer echoing([](RawServer::Socket fd, const std::string&) {
    RawServer::readSome(fd, 100);
    const std::string body =
        "<Error><Message>no match for https://store.test/b.zip?sig=SECRET5</Message></Error>";
    RawServer::send(fd,
                    "HTTP/1.1 403 Forbidden\r\nContent-Type: application/xml\r\n"
                    "Content-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  });
  RawServer closed([](RawServer::Socket, const std::string&) {});
  const int closedPort = closed.port();
  const struct {
    std::string address;
    std::string shown;
  } cases[] = {
      {redirecting.base() + "/b.zip?sv=1&sp=cw&sig=SECRET1#SECRET3",
       redirecting.base() + "/b.zip?\u2026"},
      // Dropped before any answer: the transport's own words.
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/c/b.zip?X-Amz-Signature=SECRET1",
       "127.0.0.1:" + std::to_string(closedPort) + "/c/b.zip?\u2026"},
      {echoing.base() + "/b.zip?sig=SECRET1", "https://store.test/b.zip?\u2026"},
      {"ftp://store.test/b.zip?sig=SECRET1", "ftp://store.test/b.zip?\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    stderrSink.text.clear();
    for (const bool json : {false, true}) {
      const Output mode{json, stdoutSink, stderrSink};
      // Redirects followed, so that one is refused with its target named.
      http::Client following{0};
      const Error e = putFile(following, c.address, {{"x-amz-security-token", "SECRET4"}}, file,
                              100, clock, mode);
      ASSERT_TRUE(e.failed());
      const std::string all = e.message() + stderrSink.text + stdoutSink.text;
      for (const char* secret : {"SECRET1", "SECRET2", "SECRET3", "SECRET4", "SECRET5"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in: " << all;
      EXPECT_NE(e.message().find(c.shown), std::string::npos) << e.message();
    }
  }
}

}  // namespace
}  // namespace tolvane
