// The transport against servers that misbehave on purpose: one that stops
// answering, one whose answer never ends, proxies that refuse or cannot be
// reached. Every limit is shortened here, so no case waits long.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "http/transport.h"
#include "support/raw_server.h"

namespace tolvane::test {
namespace {

using namespace std::chrono_literals;
using http::Client;
using http::Request;

std::string answer(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// A body of `size` bytes made as it is read, however large.
class Zeros : public http::BodySource {
 public:
  explicit Zeros(int64_t size) : left_(size) {}
  Result<size_t> read(char* buf, size_t n) override {
    const size_t got = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(n)));
    std::memset(buf, 0, got);
    left_ -= static_cast<int64_t>(got);
    return got;
  }

 private:
  int64_t left_;
};

EnvLookup table(const std::map<std::string, std::string>& vars) {
  return [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// An exchange in which no byte moves fails once the stall limit has passed,
// wherever it stands still; without a limit over the whole, and well before
// the time the test allows.
TEST(TransportFaults, AnExchangeThatStandsStillFailsAtTheStallLimit) {
  const struct {
    const char* name;
    RawServer::Handler serve;
  } cases[] = {
      {"never reads the body", [](int fd, const std::string&) { RawServer::waitUntilClosed(fd); }},
      {"reads the body, never answers",
       [](int fd, const std::string&) { RawServer::drainUntilClosed(fd); }},
      {"answers the head, then stops",
       [](int fd, const std::string&) {
         RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
         RawServer::drainUntilClosed(fd);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer server(c.serve);
    Client client(0);
    client.setStallLimit(300ms);
    Zeros body(64 << 20);  // more than the sockets' buffers hold
    Request put;
    put.method = "PUT";
    put.url = server.base() + "/s";
    put.source = &body;
    put.length = 64 << 20;
    const auto started = std::chrono::steady_clock::now();
    const auto sent = client.send(put);
    ASSERT_TRUE(sent.failed());
    EXPECT_EQ(
        sent.error().message(),
        "Put \"" + server.base() + "/s\": the server stopped responding: no data moved for 0.3 s");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  }
}

// An answer that never ends: a call fails at the answer limit, or keeps what
// it was told to keep and ends there; memory stays flat either way.
TEST(TransportFaults, AnAnswerThatNeverEndsIsCutOrRefused) {
  RawServer server([](int fd, const std::string&) {
    RawServer::send(fd, "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\n\r\n");
    RawServer::sendForever(fd, std::string(64 * 1024, 'z'));
  });
  Client client(60);
  Request get;
  get.method = "GET";
  get.url = server.base() + "/big";
  get.answerLimit = 1 << 20;
  const auto refused = client.send(get);
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(refused.error().message(),
            "Get \"" + server.base() + "/big\": the answer is larger than 1 MiB");

  get.answerLimit = 1000;
  get.cutLongAnswer = true;
  const auto cut = client.send(get);
  ASSERT_FALSE(cut.failed()) << cut.error().message();
  EXPECT_EQ(cut->status, 403);
  EXPECT_EQ(cut->reason, "Forbidden");
  EXPECT_EQ(cut->body, std::string(1000, 'z'));
  EXPECT_EQ(cut->header("content-type"), "text/plain");
}

TEST(TransportFaults, AnOversizedHeaderIsCalledWhatItIs) {
  RawServer server([](int fd, const std::string&) {
    RawServer::send(fd, "HTTP/1.1 200 OK\r\nX-Big: " + std::string(300 * 1024, 'h') +
                            "\r\nContent-Length: 0\r\n\r\n");
  });
  Client client(60);
  Request get;
  get.method = "GET";
  get.url = server.base() + "/h";
  const auto sent = client.send(get);
  ASSERT_TRUE(sent.failed());
  EXPECT_EQ(sent.error().message(),
            "Get \"" + server.base() + "/h\": the server's answer has a header too large to read");
}

// Framing is the transport's: a caller's header could only contradict the
// body it sends (a short Content-Length stores a cut file).
TEST(TransportFaults, FramingHeadersAreRefusedBeforeAnythingIsSent) {
  int connections = 0;
  RawServer server([&](int fd, const std::string&) {
    ++connections;
    RawServer::send(fd, answer(200, ""));
  });
  Client client(60);
  const std::string body = "ab";
  for (const char* name : {"Content-Length", "transfer-encoding", "Host", "Connection", "Expect"}) {
    SCOPED_TRACE(name);
    Request put;
    put.method = "PUT";
    put.url = server.base() + "/s";
    put.body = &body;
    put.setHeader(name, "1");
    const auto sent = client.send(put);
    ASSERT_TRUE(sent.failed());
    EXPECT_NE(sent.error().message().find(std::string("header \"") + name + "\""),
              std::string::npos)
        << sent.error().message();
  }
  EXPECT_EQ(connections, 0);
}

// A 303 to a write says it was done: the answer is fetched with a GET. A
// loop of redirects is named by the address that was asked.
TEST(TransportFaults, SeeOtherAfterAWriteAndARedirectLoop) {
  std::vector<std::string> heads;
  std::mutex mu;
  RawServer server([&](int fd, const std::string& head) {
    {
      std::lock_guard<std::mutex> lock(mu);
      heads.push_back(head);
    }
    if (head.rfind("POST /games ", 0) == 0) {
      RawServer::readSome(fd, 2);
      RawServer::send(fd, answer(303, "", "Location: /games/new\r\nConnection: close\r\n"));
    } else if (head.rfind("GET /games/new ", 0) == 0) {
      RawServer::send(fd, answer(200, "made", "Connection: close\r\n"));
    } else {
      // /loop/N leads to /loop/N+1, for ever.
      const auto at = head.find("/loop/") + 6;
      const int n = std::stoi(head.substr(at));
      RawServer::send(
          fd, answer(302, "",
                     "Location: /loop/" + std::to_string(n + 1) + "\r\nConnection: close\r\n"));
    }
  });
  Client client(60);
  const std::string body = "{}";
  Request post;
  post.method = "POST";
  post.url = server.base() + "/games";
  post.body = &body;
  post.setHeader("Content-Type", "application/json");
  const auto made = client.send(post);
  ASSERT_FALSE(made.failed()) << made.error().message();
  EXPECT_EQ(made->body, "made");
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[1].find("Content-Type"), std::string::npos) << heads[1];
  EXPECT_EQ(heads[1].find("Content-Length"), std::string::npos) << heads[1];

  Request get;
  get.method = "GET";
  get.url = server.base() + "/loop/0";
  const auto looped = client.send(get);
  ASSERT_TRUE(looped.failed());
  EXPECT_EQ(looped.error().message(),
            "Get \"" + server.base() + "/loop/0\": Maximum (10) redirects followed");
}

// Proxies: a login never appears in a message; a proxy that cannot be
// reached or refuses the login is named as the proxy; an address that is no
// proxy address is a configuration error, said as such.
TEST(TransportFaults, ProxyFailuresNameTheProxyAndNeverItsLogin) {
  RawServer refusing([](int fd, const std::string&) {
    RawServer::send(fd, answer(407, "<html><title>Login</title></html>",
                               "Proxy-Authenticate: Basic realm=\"p\"\r\nConnection: close\r\n"));
  });
  RawServer closed([](int, const std::string&) {});
  const std::string refusingAt = refusing.base().substr(7);  // 127.0.0.1:PORT
  const struct {
    const char* name;
    std::string proxy;
    std::string reason;
  } cases[] = {
      {"refused login", "http://user:s3cret@" + refusingAt,
       "proxy http://" + refusingAt + " refused the login (407)"},
      {"no login given", "http://" + refusingAt,
       "proxy http://" + refusingAt +
           " asks for a login (407); give it in the proxy address: "
           "http://user:password@host:port"},
      {"unreachable", "http://user:s3cret@127.0.0.1:1",
       "cannot reach the proxy http://127.0.0.1:1: "},
      {"malformed", "http://user:s3cret@proxy.test:99999",
       "HTTP_PROXY \"http://proxy.test:99999\" is not a proxy address (expected "
       "http://host:port)"},
      {"unknown scheme", "ftp://user:s3cret@proxy.test:21",
       "HTTP_PROXY \"ftp://proxy.test:21\" is not a proxy address (expected "
       "http://host:port)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(10, table({{"HTTP_PROXY", c.proxy}}));
    Request get;
    get.method = "GET";
    get.url = "http://user:apipass@api.example.test/x";
    const auto sent = client.send(get);
    ASSERT_TRUE(sent.failed());
    const std::string& m = sent.error().message();
    EXPECT_EQ(m.rfind("Get \"http://api.example.test/x\": " + c.reason, 0), 0u) << m;
    EXPECT_EQ(m.find("s3cret"), std::string::npos) << m;
    EXPECT_EQ(m.find("apipass"), std::string::npos) << m;
  }
}

// NO_PROXY is read by our own rules alone: an address range covers the
// loopback address, and the proxy variables of the process are never read.
TEST(TransportFaults, NoProxyRangesAndOnlyTheGivenEnvironment) {
  RawServer server([](int fd, const std::string&) { RawServer::send(fd, answer(200, "direct")); });
  Request get;
  get.method = "GET";
  get.url = server.base() + "/x";
  for (const char* noProxy : {"127.0.0.0/8", "10.0.0.1,127.0.0.1", "::ffff:127.0.0.0/104", "*"}) {
    SCOPED_TRACE(noProxy);
    Client client(10, table({{"HTTP_PROXY", "http://127.0.0.1:1"}, {"NO_PROXY", noProxy}}));
    const auto sent = client.send(get);
    ASSERT_FALSE(sent.failed()) << sent.error().message();
    EXPECT_EQ(sent->body, "direct");
  }
  Client outside(10, table({{"HTTP_PROXY", "http://127.0.0.1:1"}, {"NO_PROXY", "10.0.0.0/8"}}));
  EXPECT_TRUE(outside.send(get).failed());

  // The process's own proxy setting is not the client's environment.
  setenv("http_proxy", "http://127.0.0.1:9", 1);
  setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
  Client hermetic(10);
  const auto sent = hermetic.send(get);
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  ASSERT_FALSE(sent.failed()) << sent.error().message();
  EXPECT_EQ(sent->body, "direct");
}

}  // namespace
}  // namespace tolvane::test
