// The WinHTTP transport against a bare loopback server: what goes on the
// wire, redirects, proxies, time limits and broken answers.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "http/transport.h"
#include "loopback_server.h"
#include "platform/platform.h"

namespace tolvane::test {
namespace {

using http::Client;
using http::Request;

std::string answer(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         extra + "\r\n" + body;
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buf[4096];
    const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    if (n > 0 && n < 4096) old_ = std::wstring(buf, n), had_ = true;
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

// Records every request head (and body, up to Content-Length) it is sent.
struct Recorder {
  std::mutex m;
  std::vector<std::string> heads, bodies;
  void add(SOCKET s, const std::string& head) {
    const std::string len = headerValue(head, "Content-Length");
    std::string body = len.empty() ? "" : LoopbackServer::read(s, std::stoul(len));
    std::lock_guard<std::mutex> lock(m);
    heads.push_back(head);
    bodies.push_back(body);
  }
};

TEST(WinHttpTransport, SendsExactlyTheCallersHeadersAndBody) {
  Recorder rec;
  LoopbackServer server([&](SOCKET s, const std::string& head) {
    rec.add(s, head);
    LoopbackServer::send(s, answer(201, "{\"ok\":true}"));
  });
  Client client(60);
  const std::string body = "{\"title\":\"Star \xE2\x9C\x93\"}\r\n\0x";
  Request req;
  req.method = "POST";
  req.url = server.base() + "/api/v1/creator/games?x=1";
  req.body = &body;
  req.setHeader("User-Agent", "tolvane-cli/0.1.0");
  req.setHeader("Content-Type", "application/json");
  req.setHeader("Authorization", "Bearer t");
  auto resp = client.send(req);
  ASSERT_FALSE(resp.failed()) << resp.error().message();
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->body, "{\"ok\":true}");

  ASSERT_EQ(rec.heads.size(), 1u);
  const std::string& head = rec.heads[0];
  EXPECT_EQ(head.rfind("POST /api/v1/creator/games?x=1 HTTP/1.1\r\n", 0), 0u) << head;
  for (const char* name : {"User-Agent", "Content-Type", "Authorization", "Content-Length"})
    EXPECT_EQ(headerCount(head, name), 1) << name << " in\n" << head;
  EXPECT_EQ(headerValue(head, "User-Agent"), "tolvane-cli/0.1.0");
  EXPECT_EQ(headerValue(head, "Content-Length"), std::to_string(body.size()));
  for (const char* name : {"Accept", "Cookie", "Expect", "Transfer-Encoding"})
    EXPECT_EQ(headerCount(head, name), 0) << name << " in\n" << head;
  EXPECT_EQ(rec.bodies[0], body);
}

TEST(WinHttpTransport, LengthOnlyWhereABodyCanBe) {
  struct Case {
    const char* method;
    const char* length;  // nullptr: no Content-Length at all
  };
  for (const Case c :
       {Case{"GET", nullptr}, Case{"POST", "0"}, Case{"PATCH", "0"}, Case{"PUT", "0"}}) {
    SCOPED_TRACE(c.method);
    Recorder rec;
    LoopbackServer server([&](SOCKET s, const std::string& head) {
      rec.add(s, head);
      LoopbackServer::send(s, answer(204, ""));
    });
    Client client(60);
    Request req;
    req.method = c.method;
    req.url = server.base() + "/x";
    auto resp = client.send(req);
    ASSERT_FALSE(resp.failed()) << resp.error().message();
    EXPECT_EQ(resp->status, 204);
    ASSERT_EQ(rec.heads.size(), 1u);
    EXPECT_EQ(rec.heads[0].rfind(std::string(c.method) + " /x ", 0), 0u);
    EXPECT_EQ(headerCount(rec.heads[0], "Content-Length"), c.length ? 1 : 0) << rec.heads[0];
    if (c.length) {
      EXPECT_EQ(headerValue(rec.heads[0], "Content-Length"), c.length);
    }
  }
}

// A body made on the fly: byte i is i % 251.
class PatternSource : public http::BodySource {
 public:
  explicit PatternSource(uint64_t size) : size_(size) {}
  Result<size_t> read(char* buf, size_t n) override {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(n, size_ - pos_));
    for (size_t i = 0; i < take; ++i) buf[i] = static_cast<char>((pos_ + i) % 251);
    pos_ += take;
    return take;
  }
  bool rewind() override {
    pos_ = 0;
    ++rewinds;
    return true;
  }
  int rewinds = 0;

 private:
  uint64_t size_;
  uint64_t pos_ = 0;
};

TEST(WinHttpTransport, StreamedPutPastFourGibibytes) {
  const uint64_t size = (4ull << 30) + 12345;
  std::string length;
  std::atomic<uint64_t> received{0};
  bool patternHolds = true;
  LoopbackServer server([&](SOCKET s, const std::string& head) {
    length = headerValue(head, "Content-Length");
    // The first bytes are checked; the rest only counted, to keep it quick.
    const std::string first = LoopbackServer::read(s, 1000);
    for (size_t i = 0; i < first.size(); ++i)
      patternHolds = patternHolds && first[i] == static_cast<char>(i % 251);
    received = first.size() + LoopbackServer::discard(s, size - first.size());
    LoopbackServer::send(s, answer(201, "stored"));
  });
  Client client(0);
  PatternSource source(size);
  Request req;
  req.method = "PUT";
  req.url = server.base() + "/storage/u1";
  req.source = &source;
  req.length = static_cast<int64_t>(size);
  req.setHeader("Content-Type", "application/zip");
  auto resp = client.send(req);
  ASSERT_FALSE(resp.failed()) << resp.error().message();
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(length, std::to_string(size));
  EXPECT_EQ(received, size);
  EXPECT_TRUE(patternHolds);
}

class FailingSource : public http::BodySource {
 public:
  Result<size_t> read(char*, size_t) override {
    return Error::make("open build.zip: access is denied");
  }
};

TEST(WinHttpTransport, BodySourceErrorsReachTheCaller) {
  LoopbackServer server([](SOCKET s, const std::string&) { LoopbackServer::waitForClose(s); });
  Client client(60);
  FailingSource failing;
  PatternSource shorter(10);
  for (http::BodySource* src : std::initializer_list<http::BodySource*>{&failing, &shorter}) {
    Request req;
    req.method = "PUT";
    req.url = server.base() + "/u";
    req.source = src;
    req.length = 100;
    auto resp = client.send(req);
    ASSERT_TRUE(resp.failed());
    const std::string prefix = "Put \"" + server.base() + "/u\": ";
    EXPECT_EQ(resp.error().message().rfind(prefix, 0), 0u) << resp.error().message();
    if (src == &failing) {
      EXPECT_EQ(resp.error().message(), prefix + "open build.zip: access is denied");
    } else {
      EXPECT_EQ(resp.error().message(), prefix + "the body ended after 10 of 100 bytes");
    }
  }
}

TEST(WinHttpTransport, RedirectsNeverTurnAWriteIntoSomethingElse) {
  Recorder rec;
  LoopbackServer other([&](SOCKET s, const std::string& head) {
    rec.add(s, head);
    LoopbackServer::send(s, answer(200, "elsewhere"));
  });
  LoopbackServer server([&](SOCKET s, const std::string& head) {
    rec.add(s, head);
    if (head.rfind("POST /see-other ", 0) == 0)
      LoopbackServer::send(s, answer(303, "", "Location: /result\r\n"));
    else if (head.rfind("PUT /temporary ", 0) == 0)
      LoopbackServer::send(s, answer(307, "", "Location: again\r\n"));
    else if (head.rfind("GET /away ", 0) == 0)
      LoopbackServer::send(s, answer(302, "", "Location: " + other.base() + "/there\r\n"));
    else
      LoopbackServer::send(s, answer(200, "done"));
  });
  Client client(60);

  // 303 after a POST: the POST was done; its answer is fetched with a GET,
  // without the body.
  const std::string body = "{\"a\":1}";
  Request post;
  post.method = "POST";
  post.url = server.base() + "/see-other";
  post.body = &body;
  post.setHeader("Content-Type", "application/json");
  auto r1 = client.send(post);
  ASSERT_FALSE(r1.failed()) << r1.error().message();
  EXPECT_EQ(r1->body, "done");
  ASSERT_EQ(rec.heads.size(), 2u);
  EXPECT_EQ(rec.heads[1].rfind("GET /result ", 0), 0u) << rec.heads[1];
  EXPECT_EQ(rec.bodies[1], "");

  // 307: the same method and the body once more, from its start.
  PatternSource source(5000);
  Request put;
  put.method = "PUT";
  put.url = server.base() + "/temporary";
  put.source = &source;
  put.length = 5000;
  auto r2 = client.send(put);
  ASSERT_FALSE(r2.failed()) << r2.error().message();
  ASSERT_EQ(rec.heads.size(), 4u);
  EXPECT_EQ(rec.heads[3].rfind("PUT /again ", 0), 0u) << rec.heads[3];
  EXPECT_EQ(source.rewinds, 1);
  EXPECT_EQ(rec.bodies[3], rec.bodies[2]);
  EXPECT_EQ(rec.bodies[3].size(), 5000u);

  // Another host never sees the credentials.
  Request get;
  get.method = "GET";
  get.url = server.base() + "/away";
  get.setHeader("Authorization", "Bearer secret");
  auto r3 = client.send(get);
  ASSERT_FALSE(r3.failed()) << r3.error().message();
  EXPECT_EQ(r3->body, "elsewhere");
  ASSERT_EQ(rec.heads.size(), 6u);
  EXPECT_EQ(headerValue(rec.heads[4], "Authorization"), "Bearer secret");
  EXPECT_EQ(rec.heads[5].rfind("GET /there ", 0), 0u) << rec.heads[5];
  EXPECT_EQ(headerCount(rec.heads[5], "Authorization"), 0) << rec.heads[5];
}

// A kept connection that the server closes after reading a write, before
// answering it: the write is not sent again on a new connection.
TEST(WinHttpTransport, AWriteIsNeverSentTwice) {
  std::atomic<int> posts{0};
  LoopbackServer server([&](SOCKET s, const std::string& first) {
    std::string head = first;
    while (!head.empty()) {
      if (head.rfind("GET ", 0) != 0) {
        ++posts;
        LoopbackServer::read(s, std::stoul(headerValue(head, "Content-Length")));
        return;
      }
      LoopbackServer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
      head = LoopbackServer::readHead(s);
    }
  });
  Client client(60);
  Request get;
  get.method = "GET";
  get.url = server.base() + "/games/g";
  ASSERT_FALSE(client.send(get).failed());
  const std::string body = "{\"a\":1}";
  Request post;
  post.method = "POST";
  post.url = server.base() + "/releases";
  post.body = &body;
  auto r = client.send(post);
  ASSERT_TRUE(r.failed());
  EXPECT_EQ(r.error().message().rfind("Post \"" + server.base() + "/releases\": ", 0), 0u)
      << r.error().message();
  EXPECT_EQ(posts, 1);
}

TEST(WinHttpTransport, RedirectLoopStopsAfterTenAndCanBeTurnedOff) {
  std::atomic<int> requests{0};
  LoopbackServer server([&](SOCKET s, const std::string&) {
    ++requests;
    LoopbackServer::send(s, answer(302, "", "Location: /loop\r\n"));
  });
  Client client(60);
  Request req;
  req.method = "GET";
  req.url = server.base() + "/loop";
  auto resp = client.send(req);
  ASSERT_TRUE(resp.failed());
  EXPECT_EQ(resp.error().message(),
            "Get \"" + server.base() + "/loop\": Maximum (10) redirects followed");
  EXPECT_EQ(requests, 11);

  requests = 0;
  client.setFollowRedirects(false);
  auto plain = client.send(req);
  ASSERT_FALSE(plain.failed()) << plain.error().message();
  EXPECT_EQ(plain->status, 302);
  EXPECT_EQ(requests, 1);
}

TEST(WinHttpTransport, TimeLimitCoversTheWholeExchangeAndCanChange) {
  // Silent until the client gives up; then an answer that trickles in a
  // byte at a time, each soon enough for any per-read limit; then one that
  // comes after 1.5 s in one piece.
  std::atomic<int> mode{0};
  LoopbackServer server([&](SOCKET s, const std::string&) {
    if (mode == 0) {
      LoopbackServer::waitForClose(s);
    } else if (mode == 1) {
      LoopbackServer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
      while (LoopbackServer::send(s, "x")) Sleep(100);
    } else {
      Sleep(1500);
      LoopbackServer::send(s, answer(200, "late"));
    }
  });
  Client client(1);
  Request req;
  req.method = "GET";
  req.url = server.base() + "/slow";
  const std::string prefix = "Get \"" + server.base() + "/slow\": Operation timed out after ";
  for (int m : {0, 1, 2}) {
    SCOPED_TRACE(m);
    mode = m;
    auto resp = client.send(req);
    ASSERT_TRUE(resp.failed());
    EXPECT_EQ(resp.error().message().rfind(prefix, 0), 0u) << resp.error().message();
  }
  client.setTimeout(0);
  auto resp = client.send(req);
  ASSERT_FALSE(resp.failed()) << resp.error().message();
  EXPECT_EQ(resp->body, "late");
}

TEST(WinHttpTransport, BrokenAnswersAndRefusedConnections) {
  LoopbackServer server([](SOCKET s, const std::string&) {
    LoopbackServer::send(s, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
  });
  Client client(60);
  Request req;
  req.method = "GET";
  req.url = server.base() + "/cut";
  auto cut = client.send(req);
  ASSERT_TRUE(cut.failed());
  EXPECT_EQ(cut.error().message(),
            "Get \"" + server.base() + "/cut\": transfer closed with 90 bytes remaining to read");

  std::string closedBase;
  {
    LoopbackServer gone([](SOCKET, const std::string&) {});
    closedBase = gone.base();
  }
  req.url = closedBase + "/api/v1/me";
  auto refused = client.send(req);
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(refused.error().message().rfind("Get \"" + closedBase + "/api/v1/me\": ", 0), 0u)
      << refused.error().message();

  req.method = "POST";
  req.url = "ftp://127.0.0.1/x";
  auto scheme = client.send(req);
  ASSERT_TRUE(scheme.failed());
  EXPECT_EQ(scheme.error().message().rfind("Post \"ftp://127.0.0.1/x\": ", 0), 0u);
}

TEST(WinHttpTransport, ProxiesFromTheEnvironment) {
  std::vector<std::string> viaProxy, direct;
  LoopbackServer proxy([&](SOCKET s, const std::string& head) {
    viaProxy.push_back(head);
    LoopbackServer::send(s, answer(200, "proxied"));
  });
  LoopbackServer origin([&](SOCKET s, const std::string& head) {
    direct.push_back(head.substr(0, head.find("\r\n")));
    LoopbackServer::send(s, answer(200, "direct"));
  });
  const std::string proxyBase = proxy.base();
  const std::wstring proxyAddress(proxyBase.begin(), proxyBase.end());
  const std::string url = origin.base() + "/api/v1/me";
  struct Case {
    const wchar_t* var;
    const wchar_t* noProxyVar;
    const wchar_t* noProxy;
    const char* want;
  };
  const Case cases[] = {
      {L"HTTP_PROXY", nullptr, nullptr, "proxied"},
      {L"http_proxy", nullptr, nullptr, "proxied"},
      {L"HTTP_PROXY", L"NO_PROXY", L"localhost,127.0.0.1", "direct"},
      {L"http_proxy", L"no_proxy", L"*", "direct"},
      {L"HTTP_PROXY", L"NO_PROXY", L"127.0.0.2", "proxied"},
      // Address ranges, read by the same rules as on other systems.
      {L"HTTP_PROXY", L"NO_PROXY", L"127.0.0.0/8", "direct"},
      {L"HTTP_PROXY", L"NO_PROXY", L"10.0.0.0/8", "proxied"},
      // An https proxy setting does not apply to an http address.
      {L"HTTPS_PROXY", nullptr, nullptr, "direct"},
  };
  // The client reads the environment it is given: here the process's own.
  Client client(60, platform::getEnv);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.var, c.var + wcslen(c.var)));
    ScopedEnv p(c.var, proxyAddress.c_str());
    ScopedEnv n(c.noProxyVar ? c.noProxyVar : L"NO_PROXY", c.noProxy);
    Request req;
    req.method = "GET";
    req.url = url;
    auto resp = client.send(req);
    ASSERT_FALSE(resp.failed()) << resp.error().message();
    EXPECT_EQ(resp->body, c.want);
  }
  // The proxy is asked for the origin's address. (Windows puts the whole
  // address in the request line; Wine only the path, with the Host header.)
  ASSERT_FALSE(viaProxy.empty());
  EXPECT_EQ(headerValue(viaProxy[0], "Host"), "127.0.0.1:" + std::to_string(origin.port()));
  EXPECT_NE(viaProxy[0].find("/api/v1/me HTTP/1.1\r\n"), std::string::npos) << viaProxy[0];
  ASSERT_FALSE(direct.empty());
  EXPECT_EQ(direct[0], "GET /api/v1/me HTTP/1.1");
}

// An exchange that stands still fails at the stall limit; an answer that
// never ends is refused at the answer limit, or cut there when asked.
TEST(WinHttpTransport, StallLimitAndAnswersThatNeverEnd) {
  std::atomic<int> mode{0};
  LoopbackServer server([&](SOCKET s, const std::string&) {
    if (mode == 0) {
      LoopbackServer::waitForClose(s);
      return;
    }
    // Practically endless: a length of a terabyte.
    LoopbackServer::send(s,
                         "HTTP/1.1 403 Forbidden\r\nx-ms-error-code: AuthFailed\r\n"
                         "Content-Length: 1099511627776\r\n\r\n");
    const std::string chunk(65536, 'z');
    while (LoopbackServer::send(s, chunk)) {
    }
  });
  Client client(0);
  client.setStallLimit(std::chrono::milliseconds(500));
  const std::string body = "ab";
  Request put;
  put.method = "PUT";
  put.url = server.base() + "/s";
  put.body = &body;
  const auto started = std::chrono::steady_clock::now();
  const auto stalled = client.send(put);
  ASSERT_TRUE(stalled.failed());
  EXPECT_EQ(stalled.error().message(), "Put \"" + server.base() +
                                           "/s\": the server stopped responding: no data moved "
                                           "for 0.5 s");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

  mode = 1;
  put.answerLimit = 1 << 20;
  const auto refused = client.send(put);
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(refused.error().message(),
            "Put \"" + server.base() + "/s\": the answer is larger than 1 MiB");
  put.answerLimit = 1000;
  put.cutLongAnswer = true;
  const auto cut = client.send(put);
  ASSERT_FALSE(cut.failed()) << cut.error().message();
  EXPECT_EQ(cut->status, 403);
  EXPECT_EQ(cut->body.size(), 1000u);
  EXPECT_EQ(cut->reason, "Forbidden");
  EXPECT_EQ(cut->header("X-MS-Error-Code"), "AuthFailed");
}

// A proxy that wants a login gets it with the first request, a write's body
// included, and for an https address's CONNECT; a refused login reads as
// such, without the password.
TEST(WinHttpTransport, ProxyLoginGoesUpFront) {
  std::mutex mu;
  std::vector<std::string> heads, bodies;
  LoopbackServer proxy([&](SOCKET s, const std::string& head) {
    const std::string auth = headerValue(head, "Proxy-Authorization");
    std::string body;
    if (head.rfind("POST ", 0) == 0) body = LoopbackServer::read(s, 2);
    {
      std::lock_guard<std::mutex> lock(mu);
      heads.push_back(head);
      bodies.push_back(body);
    }
    if (auth != "Basic dXNlcjpzM2NyZXQ=")  // user:s3cret
      LoopbackServer::send(s, answer(407, "<html><title>Denied</title></html>",
                                     "Proxy-Authenticate: Basic realm=\"p\"\r\n"));
    else
      LoopbackServer::send(s, answer(200, "through"));
  });
  const std::string at = proxy.base().substr(7);
  for (const std::string& login : {std::string("user:s3cret"), std::string("user:wrong")}) {
    SCOPED_TRACE(login);
    const std::string setting = "http://" + login + "@" + at;
    Client client(10, [&](const std::string& name) -> std::optional<std::string> {
      if (name == "HTTP_PROXY") return setting;
      return std::nullopt;
    });
    const std::string body = "{}";
    Request post;
    post.method = "POST";
    post.url = "http://api.example.test/x";
    post.body = &body;
    const auto sent = client.send(post);
    if (login == "user:s3cret") {
      ASSERT_FALSE(sent.failed()) << sent.error().message();
      EXPECT_EQ(sent->body, "through");
      std::lock_guard<std::mutex> lock(mu);
      ASSERT_FALSE(bodies.empty());
      EXPECT_EQ(bodies.back(), "{}");
    } else {
      ASSERT_TRUE(sent.failed());
      EXPECT_EQ(sent.error().message(), "Post \"http://api.example.test/x\": proxy http://" + at +
                                            " refused the login (407)");
    }
  }
}

}  // namespace
}  // namespace tolvane::test
