// The transport's rules against a bare loopback server: a write reaches the
// server at most once, redirects never turn a write into something else,
// headers go out exactly as given or not at all, and addresses are sent in
// one form.

#include "http/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "support/raw_server.h"

namespace tolvane::test {
namespace {

using http::Client;
using http::Request;

std::string answer(int status, const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 " + std::to_string(status) +
         " X\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

std::string headerOf(const std::string& head, const std::string& name) {
  std::string lowerHead = head, lowerName = name + ":";
  for (auto& c : lowerHead) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (auto& c : lowerName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto at = lowerHead.find("\r\n" + lowerName);
  if (at == std::string::npos) return "<absent>";
  const auto start = at + 2 + lowerName.size();
  std::string value = head.substr(start, head.find("\r\n", start) - start);
  while (!value.empty() && value.front() == ' ') value.erase(0, 1);
  return value;
}

// Every request head and body a server was sent.
struct Seen {
  std::mutex mu;
  std::vector<std::string> heads, bodies;
  void add(int fd, const std::string& head) {
    const std::string length = headerOf(head, "Content-Length");
    const std::string body =
        length == "<absent>" ? "" : RawServer::readSome(fd, std::stoul(length));
    std::lock_guard<std::mutex> lock(mu);
    heads.push_back(head);
    bodies.push_back(body);
  }
  size_t count(const std::string& requestLinePrefix) {
    std::lock_guard<std::mutex> lock(mu);
    size_t n = 0;
    for (const auto& h : heads) n += h.rfind(requestLinePrefix, 0) == 0;
    return n;
  }
};

// A server that records every request and answers each with an empty 200.
RawServer::Handler recordAndAccept(Seen& seen) {
  return [&seen](int fd, const std::string& head) {
    seen.add(fd, head);
    RawServer::send(fd, answer(200, "", "Connection: close\r\n"));
  };
}

Request jsonRequest(const std::string& method, const std::string& url, const std::string* body) {
  Request req;
  req.method = method;
  req.url = url;
  req.body = body;
  req.setHeader("Content-Type", "application/json");
  req.setHeader("Authorization", "Bearer secret");
  return req;
}

// A kept connection that the server closes after reading a write, before
// answering it: the write must not be sent again on a new connection.
TEST(Transport, AWriteIsNeverSentTwice) {
  Seen seen;
  RawServer server([&](int fd, std::string head) {
    // Reads keep the connection; every write is read and then left unanswered.
    while (!head.empty()) {
      seen.add(fd, head);
      if (head.rfind("GET ", 0) != 0) return;
      RawServer::send(fd, answer(200, "{}"));
      head = RawServer::readHead(fd);
    }
  });
  const std::string body = R"({"version":"1.0.0"})";
  for (const std::string method : {"POST", "PATCH", "PUT"}) {
    SCOPED_TRACE(method);
    Client client(60);
    Request get;
    get.method = "GET";
    get.url = server.base() + "/games/g";
    ASSERT_FALSE(client.send(get).failed());
    const auto sent = client.send(jsonRequest(method, server.base() + "/releases", &body));
    ASSERT_TRUE(sent.failed());
    const std::string word = method == "POST" ? "Post" : method == "PATCH" ? "Patch" : "Put";
    EXPECT_EQ(sent.error().message().rfind(word + " \"" + server.base() + "/releases\": ", 0), 0u)
        << sent.error().message();
    EXPECT_EQ(seen.count(method + " /releases "), 1u);
  }
}

TEST(Transport, RedirectsNeverTurnAWriteIntoSomethingElse) {
  const struct {
    const char* method;
    int status;
    bool followed;                       // else the call fails and names where it was sent
    const char* followedWith = nullptr;  // the method of the second request, when not the first's
  } cases[] = {
      {"POST", 301, false},
      {"POST", 302, false},
      {"PATCH", 301, false},
      {"PATCH", 302, false},
      {"POST", 307, true},
      {"PATCH", 308, true},
      {"GET", 301, true},
      {"GET", 303, true},
      {"GET", 308, true},
      // The write was done; its answer is fetched with a GET.
      {"POST", 303, true, "GET"},
      {"PUT", 303, true, "GET"},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.method) + " " + std::to_string(c.status);
    SCOPED_TRACE(label);
    Seen seen;
    RawServer server([&](int fd, const std::string& head) {
      seen.add(fd, head);
      if (head.find(" /old ") != std::string::npos)
        RawServer::send(fd, answer(c.status, "", "Location: /new\r\nConnection: close\r\n"));
      else
        RawServer::send(fd, answer(200, "done", "Connection: close\r\n"));
    });
    Client client(60);
    const std::string body = R"({"status":"published"})";
    const bool write = std::string(c.method) != "GET";
    auto resp = client.send(jsonRequest(c.method, server.base() + "/old", write ? &body : nullptr));
    if (!c.followed) {
      ASSERT_TRUE(resp.failed());
      EXPECT_NE(resp.error().message().find("redirect to \"" + server.base() + "/new\""),
                std::string::npos)
          << resp.error().message();
      EXPECT_EQ(seen.heads.size(), 1u);
      continue;
    }
    ASSERT_FALSE(resp.failed()) << resp.error().message();
    EXPECT_EQ(resp->body, "done");
    ASSERT_EQ(seen.heads.size(), 2u);
    const std::string second = c.followedWith ? c.followedWith : c.method;
    EXPECT_EQ(seen.heads[1].rfind(second + " /new ", 0), 0u) << seen.heads[1];
    const bool resent = write && !c.followedWith;
    EXPECT_EQ(seen.bodies[1], resent ? body : "");
    // A type is only ever sent with a body, and the token stays on its host.
    EXPECT_EQ(headerOf(seen.heads[1], "Content-Type"), resent ? "application/json" : "<absent>");
    EXPECT_EQ(headerOf(seen.heads[1], "Authorization"), "Bearer secret");
  }
}

TEST(Transport, HeadersGoOutExactlyAsGivenOrNotAtAll) {
  Seen seen;
  RawServer server(recordAndAccept(seen));
  Client client(60);
  Request req;
  req.method = "GET";
  req.url = server.base() + "/s";
  req.setHeader("X-Empty", "");
  req.setHeader("X-Tab", "a\tb");
  ASSERT_FALSE(client.send(req).failed());
  ASSERT_EQ(seen.heads.size(), 1u);
  EXPECT_NE(seen.heads[0].find("\r\nX-Empty:"), std::string::npos) << seen.heads[0];
  EXPECT_EQ(headerOf(seen.heads[0], "X-Empty"), "");
  EXPECT_EQ(headerOf(seen.heads[0], "X-Tab"), "a\tb");

  const struct {
    std::string name, value, message;
  } refused[] = {
      {"X-Test", "a\r\nX-Injected: 1", "header \"X-Test\" holds a line break"},
      {"X-Test", "a\nb", "header \"X-Test\" holds a line break"},
      {"X-Test", std::string("a\0b", 3), "header \"X-Test\""},
      {"X-Bad\r\nX-Injected", "1", "header name \"X-Bad\\r\\nX-Injected\""},
      {"X Space", "1", "header name \"X Space\""},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.message);
    Request bad;
    bad.method = "PUT";
    bad.url = server.base() + "/s";
    bad.setHeader(r.name, r.value);
    const auto sent = client.send(bad);
    ASSERT_TRUE(sent.failed());
    EXPECT_NE(sent.error().message().find(r.message), std::string::npos) << sent.error().message();
  }
  EXPECT_EQ(seen.heads.size(), 1u);
}

TEST(Transport, AddressesAreSentInOneFormAndTheCountOfBytesSentMoves) {
  Seen seen;
  RawServer server(recordAndAccept(seen));
  Client client(60);
  Request get;
  get.method = "GET";
  get.url = server.base() + "/games/a b/\xC3\xA9?q=%41";
  ASSERT_FALSE(client.send(get).failed());
  ASSERT_EQ(seen.heads.size(), 1u);
  EXPECT_EQ(seen.heads[0].rfind("GET /games/a%20b/%C3%A9?q=%41 HTTP/1.1\r\n", 0), 0u)
      << seen.heads[0];

  const std::string body(3 << 20, 'x');
  std::vector<int64_t> counts;
  Request put;
  put.method = "PUT";
  put.url = server.base() + "/s";
  put.body = &body;
  put.sent = [&](int64_t n) { counts.push_back(n); };
  ASSERT_FALSE(client.send(put).failed());
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.back(), static_cast<int64_t>(body.size()));
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
}

}  // namespace
}  // namespace tolvane::test
