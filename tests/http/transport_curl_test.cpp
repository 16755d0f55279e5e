// What only the libcurl transport meets: libcurl reads the proxy variables
// of the process by itself, and calls an answer header past its own limit
// running out of memory. The rules every transport keeps are in
// tests/transport_contract.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "http/transport.h"
#include "support/raw_server.h"

namespace tolvane::test {
namespace {

// Sets a variable of the process for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The client uses only the environment it is given, so that a developer's
// own proxy setting cannot reach an in-process test (or a command run with
// another environment).
TEST(CurlTransport, TheProcessProxySettingIsNotTheClients) {
  RawServer server(
      [](int fd, const std::string&) { RawServer::send(fd, rawAnswer(200, "direct")); });
  http::Request get;
  get.method = "GET";
  get.url = server.base() + "/x";
  const ScopedEnv lower("http_proxy", "http://127.0.0.1:9");
  const ScopedEnv upper("HTTP_PROXY", "http://127.0.0.1:9");
  http::Client hermetic(10);
  const auto sent = hermetic.send(get);
  ASSERT_FALSE(sent.failed()) << sent.error().message();
  EXPECT_EQ(sent->body, "direct");
}

TEST(CurlTransport, AnOversizedHeaderIsCalledWhatItIs) {
  RawServer server([](int fd, const std::string&) {
    RawServer::send(fd, "HTTP/1.1 200 OK\r\nX-Big: " + std::string(300 * 1024, 'h') +
                            "\r\nContent-Length: 0\r\n\r\n");
  });
  http::Client client(60);
  http::Request get;
  get.method = "GET";
  get.url = server.base() + "/h";
  const auto sent = client.send(get);
  ASSERT_TRUE(sent.failed());
  EXPECT_EQ(sent.error().message(),
            "Get \"" + server.base() + "/h\": the server's answer has a header too large to read");
}

}  // namespace
}  // namespace tolvane::test
