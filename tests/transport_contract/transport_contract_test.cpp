// The rules the transport keeps, as one table run on Linux and, in the
// Windows build, under Wine: a write reaches the server at most once, redirects never turn a
// write into something else, headers go out exactly as given or not at all,
// the body's length is always announced, answers and stalls are bounded,
// proxies are chosen by the same rules and their logins never show, and
// failures read the same.
//
// Each case is a request, the scripted servers it meets (the one asked,
// another host, a proxy) and what must come of it: the answer or the error,
// and every request the servers saw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "http/transport.h"
#include "support/body_sources.h"
#include "support/raw_server.h"

namespace tolvane::test {
namespace {

using namespace std::chrono_literals;
using Socket = RawServer::Socket;
using Headers = std::vector<std::pair<std::string, std::string>>;
using Vars = std::map<std::string, std::string>;

// Where the case's servers are, filled in once they listen: "{base}" (the
// server asked, and "{host}" its host and port), "{other}" (another host),
// "{proxy}" (the proxy's host and port), "{closed}" (an address where nobody
// listens, and "{nobody}" its host and port).
class Places {
 public:
  void set(const std::string& key, const std::string& value) {
    std::lock_guard<std::mutex> lock(mu_);
    values_[key] = value;
  }
  std::string fill(std::string text) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [key, value] : values_)
      for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at))
        text.replace(at, key.size(), value), at += value.size();
    return text;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> values_;
};

// Every request the case's servers were sent, in the order they came.
struct Log {
  struct Entry {
    std::string line;  // "POST /path", "other: GET /there", "proxy: GET /x"
    std::string head, body;
  };
  std::mutex mu;
  std::vector<Entry> entries;

  size_t add(const std::string& server, const std::string& head) {
    // A proxy is asked for the whole address (Windows) or only its path,
    // with the host in a header (Wine); the line keeps the path.
    std::string target = head.substr(head.find(' ') + 1);
    target = target.substr(0, target.find(' '));
    if (target.rfind("http://", 0) == 0) {
      const auto path = target.find('/', 7);
      target = path == std::string::npos ? "/" : target.substr(path);
    }
    std::lock_guard<std::mutex> lock(mu);
    const std::string prefix = server.empty() ? "" : server + ": ";
    entries.push_back({prefix + head.substr(0, head.find(' ')) + " " + target, head, ""});
    return entries.size() - 1;
  }
};

// One connection as a scripted server meets it.
struct Peer {
  Socket fd;
  std::string head;
  const std::string& server;
  Log& log;
  const Places& places;
  size_t entry;

  bool is(const std::string& requestLinePrefix) const {
    return head.rfind(requestLinePrefix, 0) == 0;
  }
  // Reads the body the head announces, into the log.
  std::string readBody() {
    const std::string length = headerValue(head, "Content-Length");
    const std::string body = length.empty() ? "" : RawServer::readSome(fd, std::stoul(length));
    std::lock_guard<std::mutex> lock(log.mu);
    log.entries[entry].body = body;
    return body;
  }
  bool reply(const std::string& bytes) { return RawServer::send(fd, bytes); }
  // Waits for the next request on this connection; false when none comes.
  bool next() {
    head = RawServer::readHead(fd);
    if (head.empty()) return false;
    entry = log.add(server, head);
    return true;
  }
};
using Script = std::function<void(Peer&)>;

// Reads the request, answers and closes the connection. `extra` header
// lines may name the case's places.
Script answers(int status, const std::string& body, const std::string& extra = "") {
  return [=](Peer& p) {
    p.readBody();
    p.reply(rawAnswer(status, body, "Connection: close\r\n" + p.places.fill(extra)));
  };
}

// "/old" is sent on with `status` to `location`; anything else is "done".
Script redirects(int status, const std::string& location = "/new") {
  return [=](Peer& p) {
    if (p.head.find(" /old ") != std::string::npos)
      answers(status, "", "Location: " + location + "\r\n")(p);
    else
      answers(200, "done")(p);
  };
}

// Reads keep the connection; a write is read and left unanswered, the
// connection closed: a system library would be tempted to send it again.
void dropsWritesOnAKeptConnection(Peer& p) {
  do {
    p.readBody();
    if (!p.is("GET ")) return;
    p.reply(rawAnswer(200, "{}"));
  } while (p.next());
}

// Each connection serves one request and keeps alive after a read; any
// later request on it finds it dropped unanswered, as a server whose kept
// connections time out drops them. Only a write on a new connection is
// answered.
void dropsKeptConnections(Peer& p) {
  p.readBody();
  if (!p.is("GET ")) {
    p.reply(rawAnswer(200, "stored", "Connection: close\r\n"));
    return;
  }
  p.reply(rawAnswer(200, "{}"));
  if (p.next()) p.readBody();
}

// "/loop/N" leads to "/loop/N+1", for ever.
void loopsForEver(Peer& p) {
  const auto at = p.head.find("/loop/") + 6;
  const int n = std::stoi(p.head.substr(at));
  answers(302, "", "Location: /loop/" + std::to_string(n + 1) + "\r\n")(p);
}

// A proxy that lets through only user:s3cret.
void wantsALogin(Peer& p) {
  p.readBody();
  if (headerValue(p.head, "Proxy-Authorization") == "Basic dXNlcjpzM2NyZXQ=")
    p.reply(rawAnswer(200, "through", "Connection: close\r\n"));
  else
    p.reply(rawAnswer(407, "<html><title>Login</title></html>",
                      "Proxy-Authenticate: Basic realm=\"p\"\r\nConnection: close\r\n"));
}

// An answer of a 403 whose body never ends, with its length announced (a
// terabyte) or not.
Script endlessAnswer(bool withLength) {
  return [=](Peer& p) {
    p.reply(std::string("HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\n") +
            "x-ms-error-code: AuthFailed\r\n" +
            (withLength ? "Content-Length: 1099511627776\r\n" : "") + "\r\n");
    RawServer::sendForever(p.fd, std::string(64 * 1024, 'z'));
  };
}

enum class Body { none, memory, pattern, failing };

// The request.
struct Call {
  std::string method = "GET";
  std::string url = "{base}/x";
  Headers headers = {};
  Body body = Body::none;
  std::string text = {};  // a body in memory
  int64_t length = 0;     // a streamed body's declared length
  int64_t made = -1;      // the bytes a pattern gives, when fewer than its length
};

// The client's settings for the case.
struct Settings {
  std::chrono::milliseconds timeout = 60s;
  std::chrono::milliseconds stall = 0ms;
  bool follow = true;
  size_t answerLimit = http::kAnswerLimit;
  bool cutLongAnswer = false;
  Vars env = {};
  // A GET on the same client first, so that a connection is kept open.
  bool warmUp = false;
  // The time limit changed on the client just before the call.
  std::optional<std::chrono::milliseconds> timeoutThen = std::nullopt;
};

struct HeaderIs {
  size_t request;  // which of the requests seen
  std::string name;
  std::optional<std::string> value;  // sent exactly once, with this value; nullopt: never
};

inline constexpr const char* kSentBody = "<the call's body>";

struct Expect {
  long status = 0;  // the answer's; 0: the call fails
  // The whole message of a failure; "text..." means that it starts so, with
  // a reason after, "...text..." that it holds the text.
  std::string error = {};
  std::optional<std::string> body = {};
  std::string reason = {};
  std::pair<std::string, std::string> answerHeader = {};
  // Every request the servers saw, in order, and (when given) their bodies;
  // kSentBody stands for the bytes of the call's body.
  std::vector<std::string> seen = {};
  bool anySeen = false;  // when what reaches a server is the system's own affair
  std::vector<std::string> bodies = {};
  std::vector<HeaderIs> headers = {};
  int rewinds = -1;               // how often a streamed body was started again, when checked
  bool progressToTheEnd = false;  // the count of bytes sent rises to the body's size
};

struct Case {
  std::string name;
  Call call = {};
  Settings set = {};
  Script serve = {};  // the server asked ("{base}")
  Script other = {};  // another host ("{other}")
  Script proxy = {};  // a proxy ("{proxy}")
  Expect want = {};
};

void expectMessage(const std::string& message, const std::string& want) {
  const bool open = want.rfind("...", 0) == 0;
  const bool trailing = want.size() >= 3 && want.compare(want.size() - 3, 3, "...") == 0;
  const std::string core =
      want.substr(open ? 3 : 0, want.size() - (open ? 3 : 0) - (trailing ? 3 : 0));
  if (open) {
    EXPECT_NE(message.find(core), std::string::npos) << message;
  } else if (trailing) {
    EXPECT_EQ(message.rfind(core, 0), 0u) << message;
    EXPECT_GT(message.size(), core.size()) << "no reason after the address: " << message;
  } else {
    EXPECT_EQ(message, core);
  }
}

std::unique_ptr<RawServer> start(const Script& script, const std::string& server, Log& log,
                                 const Places& places) {
  if (!script) return nullptr;
  return std::make_unique<RawServer>([&, script](Socket fd, const std::string& head) {
    if (head.empty()) return;  // a connection opened and closed unused
    Peer peer{fd, head, server, log, places, log.add(server, head)};
    script(peer);
  });
}

void run(const Case& c) {
  SCOPED_TRACE(c.name);
  Log log;
  Places places;
  {
    RawServer gone([](Socket, const std::string&) {});
    places.set("{closed}", gone.base());
    places.set("{nobody}", "127.0.0.1:" + std::to_string(gone.port()));
  }
  const std::string mainName, otherName = "other", proxyName = "proxy";
  auto server = start(c.serve, mainName, log, places);
  auto other = start(c.other, otherName, log, places);
  auto proxy = start(c.proxy, proxyName, log, places);
  if (server) places.set("{base}", server->base());
  if (server) places.set("{host}", "127.0.0.1:" + std::to_string(server->port()));
  if (other) places.set("{other}", other->base());
  if (proxy) places.set("{proxy}", "127.0.0.1:" + std::to_string(proxy->port()));

  std::string sentBody = c.call.text;
  std::unique_ptr<PatternSource> pattern;
  FailingSource failing;
  std::vector<int64_t> progress;
  Result<http::Response> got = Error::make("not sent");
  const auto started = std::chrono::steady_clock::now();
  {
    Vars env;
    for (const auto& [name, value] : c.set.env) env[name] = places.fill(value);
    http::Client client(c.set.timeout,
                        [env](const std::string& name) -> std::optional<std::string> {
                          const auto it = env.find(name);
                          if (it == env.end()) return std::nullopt;
                          return it->second;
                        });
    client.setStallLimit(c.set.stall);
    client.setFollowRedirects(c.set.follow);
    if (c.set.warmUp) {
      http::Request get;
      get.method = "GET";
      get.url = places.fill("{base}/games/g");
      const auto warm = client.send(get);
      ASSERT_FALSE(warm.failed()) << warm.error().message();
    }
    if (c.set.timeoutThen) client.setTimeout(*c.set.timeoutThen);

    http::Request req;
    req.method = c.call.method;
    req.url = places.fill(c.call.url);
    for (const auto& [name, value] : c.call.headers) req.setHeader(name, value);
    req.answerLimit = c.set.answerLimit;
    req.cutLongAnswer = c.set.cutLongAnswer;
    // Only where asked: a caller that wants no count must not need one.
    if (c.want.progressToTheEnd) req.sent = [&progress](int64_t n) { progress.push_back(n); };
    switch (c.call.body) {
      case Body::none:
        break;
      case Body::memory:
        req.body = &c.call.text;
        break;
      case Body::pattern: {
        const int64_t made = c.call.made >= 0 ? c.call.made : c.call.length;
        pattern = std::make_unique<PatternSource>(static_cast<uint64_t>(made));
        sentBody = PatternSource::bytes(static_cast<uint64_t>(made));
        req.source = pattern.get();
        req.length = c.call.length;
        break;
      }
      case Body::failing:
        req.source = &failing;
        req.length = c.call.length;
        break;
    }
    got = client.send(req);
  }
  // Every handler has ended: the log is whole.
  server.reset(), other.reset(), proxy.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);

  const Expect& want = c.want;
  if (want.status) {
    ASSERT_FALSE(got.failed()) << got.error().message();
    EXPECT_EQ(got->status, want.status);
    if (want.body) {
      EXPECT_EQ(got->body, places.fill(*want.body));
    }
    if (!want.reason.empty()) {
      EXPECT_EQ(got->reason, want.reason);
    }
    if (!want.answerHeader.first.empty()) {
      EXPECT_EQ(got->header(want.answerHeader.first), want.answerHeader.second);
    }
  } else {
    ASSERT_TRUE(got.failed()) << "status " << got->status;
    expectMessage(got.error().message(), places.fill(want.error));
    // A login in a proxy or an address never shows.
    EXPECT_EQ(got.error().message().find("s3cret"), std::string::npos);
    EXPECT_EQ(got.error().message().find("apipass"), std::string::npos);
  }

  std::vector<std::string> seen;
  for (const auto& e : log.entries) seen.push_back(e.line);
  std::vector<std::string> wantSeen;
  for (const auto& line : want.seen) wantSeen.push_back(places.fill(line));
  if (c.set.warmUp) wantSeen.insert(wantSeen.begin(), "GET /games/g");
  if (!want.anySeen) {
    EXPECT_EQ(seen, wantSeen);
  }
  if (!want.bodies.empty() && seen == wantSeen) {
    const size_t skip = c.set.warmUp ? 1 : 0;
    for (size_t i = 0; i < want.bodies.size(); ++i) {
      const std::string& body = log.entries[i + skip].body;
      if (want.bodies[i] == kSentBody) {
        EXPECT_TRUE(body == sentBody) << "request " << i << ": " << body.size() << " of "
                                      << sentBody.size() << " bytes, or other bytes";
      } else {
        EXPECT_EQ(body, want.bodies[i]) << "request " << i;
      }
    }
  }
  for (const auto& h : want.headers) {
    if (h.request >= log.entries.size()) {
      ADD_FAILURE() << "no request " << h.request << " for " << h.name;
      continue;
    }
    const std::string& head = log.entries[h.request].head;
    EXPECT_EQ(headerCount(head, h.name), h.value ? 1 : 0) << h.name << " in\n" << head;
    if (h.value) {
      EXPECT_EQ(headerValue(head, h.name), places.fill(*h.value)) << head;
    }
  }
  if (want.rewinds >= 0) {
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->rewinds, want.rewinds);
  }
  if (want.progressToTheEnd) {
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), static_cast<int64_t>(sentBody.size()));
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  }
}

const std::string kJson = R"({"status":"published"})";
const Headers kApiHeaders = {{"Content-Type", "application/json"},
                             {"Authorization", "Bearer secret"}};

// A write is sent once: on a connection of its own, never again behind the
// caller's back when the server drops it unanswered.
std::vector<Case> writesCases() {
  std::vector<Case> cases;
  const std::pair<std::string, std::string> methods[] = {
      {"POST", "Post"}, {"PATCH", "Patch"}, {"PUT", "Put"}, {"DELETE", "Delete"}};
  for (const auto& [method, word] : methods) {
    const bool body = method != "DELETE";
    cases.push_back({.name = method + " dropped unanswered on a kept connection",
                     .call = {.method = method,
                              .url = "{base}/releases",
                              .headers = kApiHeaders,
                              .body = body ? Body::memory : Body::none,
                              .text = body ? kJson : ""},
                     .set = {.warmUp = true},
                     .serve = dropsWritesOnAKeptConnection,
                     .want = {.error = word + " \"{base}/releases\": ...",
                              .seen = {method + " /releases"},
                              .bodies = {body ? kJson : ""}}});
    cases.push_back({.name = method + " after a read, to a server that drops kept connections",
                     .call = {.method = method,
                              .url = "{base}/releases",
                              .headers = kApiHeaders,
                              .body = body ? Body::memory : Body::none,
                              .text = body ? kJson : ""},
                     .set = {.warmUp = true},
                     .serve = dropsKeptConnections,
                     .want = {.status = 200,
                              .body = "stored",
                              .seen = {method + " /releases"},
                              .bodies = {body ? kJson : ""}}});
  }
  return cases;
}

// What goes on the wire: the caller's headers and body exactly, the body's
// length always announced, nothing else that could change the framing.
std::vector<Case> wireCases() {
  const char raw[] = "{\"title\":\"Star \xE2\x9C\x93\"}\r\n\0x";
  const std::string binary(raw, sizeof raw - 1);
  std::vector<Case> cases = {
      {.name = "a POST with its headers and a binary body",
       .call = {.method = "POST",
                .url = "{base}/api/v1/creator/games?x=1",
                .headers = {{"User-Agent", "tolvane-cli/0.1.0"},
                            {"Content-Type", "application/json"},
                            {"Authorization", "Bearer t"}},
                .body = Body::memory,
                .text = binary},
       .serve = answers(201, "{\"ok\":true}"),
       .want = {.status = 201,
                .body = "{\"ok\":true}",
                .seen = {"POST /api/v1/creator/games?x=1"},
                .bodies = {kSentBody},
                .headers = {{0, "User-Agent", "tolvane-cli/0.1.0"},
                            {0, "Content-Type", "application/json"},
                            {0, "Authorization", "Bearer t"},
                            {0, "Content-Length", std::to_string(binary.size())},
                            {0, "Accept", std::nullopt},
                            {0, "Cookie", std::nullopt},
                            {0, "Expect", std::nullopt},
                            {0, "Transfer-Encoding", std::nullopt}}}},
      // The storage upload: a streamed body, its length announced, never chunked.
      {.name = "a streamed PUT announces its length",
       .call = {.method = "PUT",
                .url = "{base}/storage/u1",
                .headers = {{"Content-Type", "application/zip"}},
                .body = Body::pattern,
                .length = 3 << 20},
       .serve = answers(201, "stored"),
       .want = {.status = 201,
                .body = "stored",
                .seen = {"PUT /storage/u1"},
                .bodies = {kSentBody},
                .headers = {{0, "Content-Length", std::to_string(3 << 20)},
                            {0, "Transfer-Encoding", std::nullopt},
                            {0, "Expect", std::nullopt}},
                .progressToTheEnd = true}},
      {.name = "a PUT from memory counts its bytes as they go",
       .call = {.method = "PUT",
                .url = "{base}/s",
                .body = Body::memory,
                .text = std::string(3 << 20, 'x')},
       .serve = answers(200, ""),
       .want = {.status = 200,
                .seen = {"PUT /s"},
                .bodies = {kSentBody},
                .headers = {{0, "Content-Length", std::to_string(3 << 20)}},
                .progressToTheEnd = true}},
      {.name = "a GET has no length",
       .call = {.method = "GET"},
       .serve = answers(204, ""),
       .want = {.status = 204,
                .seen = {"GET /x"},
                .headers = {{0, "Content-Length", std::nullopt},
                            {0, "Transfer-Encoding", std::nullopt}}}},
      {.name = "empty and tabbed header values go out as they are",
       .call = {.headers = {{"X-Empty", ""}, {"X-Tab", "a\tb"}}},
       .serve = answers(200, ""),
       .want = {.status = 200,
                .seen = {"GET /x"},
                .headers = {{0, "X-Empty", ""}, {0, "X-Tab", "a\tb"}}}},
      {.name = "an address is sent in one form",
       .call = {.url = "{base}/games/a b/\xC3\xA9?q=%41"},
       .serve = answers(200, ""),
       .want = {.status = 200, .seen = {"GET /games/a%20b/%C3%A9?q=%41"}}},
  };
  // A write without a body says so: a length of zero.
  for (const std::string method : {"POST", "PATCH", "PUT"})
    cases.push_back(
        {.name = method + " without a body",
         .call = {.method = method},
         .serve = answers(204, ""),
         .want = {
             .status = 204, .seen = {method + " /x"}, .headers = {{0, "Content-Length", "0"}}}});
  // Headers that cannot go out as given are refused before anything is sent.
  const struct {
    std::string name, value, message;
  } refused[] = {
      {"X-Test", "a\r\nX-Injected: 1", "header \"X-Test\" holds a line break"},
      {"X-Test", "a\nb", "header \"X-Test\" holds a line break"},
      {"X-Test", std::string("a\0b", 3), "header \"X-Test\""},
      {"X-Bad\r\nX-Injected", "1", "header name \"X-Bad\\r\\nX-Injected\""},
      {"X Space", "1", "header name \"X Space\""},
      // Framing is the transport's: a caller's header could only contradict
      // the body it sends (a short Content-Length stores a cut file).
      {"Content-Length", "1", "header \"Content-Length\""},
      {"transfer-encoding", "1", "header \"transfer-encoding\""},
      {"Host", "1", "header \"Host\""},
      {"Connection", "1", "header \"Connection\""},
      {"Expect", "1", "header \"Expect\""},
  };
  for (const auto& r : refused)
    cases.push_back({.name = "refused: " + r.message,
                     .call = {.method = "PUT",
                              .url = "{base}/s",
                              .headers = {{r.name, r.value}},
                              .body = Body::memory,
                              .text = "ab"},
                     .serve = answers(200, ""),
                     .want = {.error = "..." + r.message + "..."}});
  return cases;
}

// A streamed body that fails or ends early fails the call with its reason.
std::vector<Case> bodyCases() {
  return {
      {.name = "a body that cannot be read",
       .call = {.method = "PUT", .url = "{base}/u", .body = Body::failing, .length = 100},
       .serve = [](Peer& p) { RawServer::drainUntilClosed(p.fd); },
       .want = {.error = "Put \"{base}/u\": open build.zip: access is denied", .anySeen = true}},
      {.name = "a body shorter than it said",
       .call =
           {.method = "PUT", .url = "{base}/u", .body = Body::pattern, .length = 100, .made = 10},
       .serve = [](Peer& p) { RawServer::drainUntilClosed(p.fd); },
       .want = {.error = "Put \"{base}/u\": the body ended after 10 of 100 bytes",
                .anySeen = true}},
  };
}

// Redirects: GETs follow them; a write's 301 and 302 end the call; 307 and
// 308 send the write again, body and all; 303 says the write was done and
// fetches its answer with a GET.
std::vector<Case> redirectCases() {
  std::vector<Case> cases;
  const struct {
    std::string method;
    int status;
  } refused[] = {{"POST", 301}, {"POST", 302}, {"PATCH", 301}, {"PATCH", 302},
                 {"PUT", 301},  {"PUT", 302},  {"DELETE", 302}};
  for (const auto& r : refused) {
    const bool body = r.method != "DELETE";
    cases.push_back(
        {.name = r.method + " " + std::to_string(r.status) + " is refused",
         .call = {.method = r.method,
                  .url = "{base}/old",
                  .headers = kApiHeaders,
                  .body = body ? Body::memory : Body::none,
                  .text = body ? kJson : ""},
         .serve = redirects(r.status),
         .want = {.error = "...redirect to \"{base}/new\"...", .seen = {r.method + " /old"}}});
  }
  const struct {
    std::string method;
    int status;
    std::string then;  // the second request's method
  } followed[] = {
      {"POST", 307, "POST"}, {"PATCH", 308, "PATCH"}, {"PUT", 307, "PUT"},   {"GET", 301, "GET"},
      {"GET", 302, "GET"},   {"GET", 303, "GET"},     {"GET", 307, "GET"},   {"GET", 308, "GET"},
      {"POST", 303, "GET"},  {"PUT", 303, "GET"},     {"PATCH", 303, "GET"},
  };
  for (const auto& f : followed) {
    const bool write = f.method != "GET";
    const bool resent = write && f.then == f.method;
    cases.push_back(
        {.name = f.method + " " + std::to_string(f.status) + " is followed with " + f.then,
         .call = {.method = f.method,
                  .url = "{base}/old",
                  .headers = kApiHeaders,
                  .body = write ? Body::memory : Body::none,
                  .text = write ? kJson : ""},
         .serve = redirects(f.status),
         .want = {
             .status = 200,
             .body = "done",
             .seen = {f.method + " /old", f.then + " /new"},
             .bodies = {write ? kJson : "", resent ? kJson : ""},
             // A type and a length only with a body; the token stays
             // on its host.
             .headers = {{1, "Authorization", "Bearer secret"},
                         {1, "Content-Type",
                          resent ? std::optional<std::string>("application/json") : std::nullopt},
                         {1, "Content-Length",
                          resent ? std::optional<std::string>(std::to_string(kJson.size()))
                                 : std::nullopt}}}});
  }
  cases.push_back(
      {.name = "a streamed PUT sent on by 307 starts its body again",
       .call = {.method = "PUT", .url = "{base}/temporary", .body = Body::pattern, .length = 5000},
       .serve =
           [](Peer& p) {
             if (p.is("PUT /temporary "))
               answers(307, "", "Location: again\r\n")(p);
             else
               answers(200, "done")(p);
           },
       .want = {.status = 200,
                .seen = {"PUT /temporary", "PUT /again"},
                .bodies = {kSentBody, kSentBody},
                .rewinds = 1}});
  cases.push_back({.name = "another host never sees the token",
                   .call = {.url = "{base}/away", .headers = {{"Authorization", "Bearer secret"}}},
                   .serve = answers(302, "", "Location: {other}/there\r\n"),
                   .other = answers(200, "elsewhere"),
                   .want = {.status = 200,
                            .body = "elsewhere",
                            .seen = {"GET /away", "other: GET /there"},
                            .headers = {{0, "Authorization", "Bearer secret"},
                                        {1, "Authorization", std::nullopt}}}});
  std::vector<std::string> loop;
  for (int i = 0; i <= 10; ++i) loop.push_back("GET /loop/" + std::to_string(i));
  cases.push_back(
      {.name = "too many redirects name the address asked",
       .call = {.url = "{base}/loop/0"},
       .serve = loopsForEver,
       .want = {.error = "Get \"{base}/loop/0\": Maximum (10) redirects followed", .seen = loop}});
  cases.push_back({.name = "redirects turned off hand the answer back",
                   .call = {.url = "{base}/loop/0"},
                   .set = {.follow = false},
                   .serve = loopsForEver,
                   .want = {.status = 302, .seen = {"GET /loop/0"}}});
  return cases;
}

// Answers are bounded: cut short or endless.
std::vector<Case> answerCases() {
  std::vector<Case> cases = {
      {.name = "an answer cut short",
       .call = {.url = "{base}/cut"},
       .serve =
           [](Peer& p) { p.reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"); },
       .want = {.error = "Get \"{base}/cut\": transfer closed with 90 bytes remaining to read",
                .seen = {"GET /cut"}}},
  };
  for (const bool withLength : {false, true}) {
    const std::string how = withLength ? " (its length announced)" : "";
    cases.push_back(
        {.name = "an endless answer is refused at the limit" + how,
         .call = {.method = "PUT", .url = "{base}/s", .body = Body::memory, .text = "ab"},
         .set = {.answerLimit = 1 << 20},
         .serve = endlessAnswer(withLength),
         .want = {.error = "Put \"{base}/s\": the answer is larger than 1 MiB",
                  .seen = {"PUT /s"}}});
    cases.push_back(
        {.name = "an endless answer is cut when asked" + how,
         .call = {.method = "PUT", .url = "{base}/s", .body = Body::memory, .text = "ab"},
         .set = {.answerLimit = 1000, .cutLongAnswer = true},
         .serve = endlessAnswer(withLength),
         .want = {.status = 403,
                  .body = std::string(1000, 'z'),
                  .reason = "Forbidden",
                  .answerHeader = {"X-MS-Error-Code", "AuthFailed"},
                  .seen = {"PUT /s"}}});
  }
  return cases;
}

// Limits in time: the stall limit wherever the exchange stands still; the
// time limit over the whole exchange, however the answer trickles.
std::vector<Case> timeCases() {
  const std::string stalled =
      "Put \"{base}/s\": the server stopped responding: no data moved for 0.3 s";
  const Settings stall = {.timeout = 0ms, .stall = 300ms};
  // More than the sockets' buffers hold.
  const Call big = {.method = "PUT", .url = "{base}/s", .body = Body::pattern, .length = 64 << 20};
  const Call small = {.method = "PUT", .url = "{base}/s", .body = Body::memory, .text = "ab"};
  const auto headThenStop = [](Peer& p) {
    p.reply("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    RawServer::drainUntilClosed(p.fd);
  };
  const auto silent = [](Peer& p) { RawServer::drainUntilClosed(p.fd); };
  const auto trickles = [](Peer& p) {
    p.reply("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
    while (p.reply("x")) std::this_thread::sleep_for(100ms);
  };
  const auto late = [](Peer& p) {
    std::this_thread::sleep_for(1500ms);
    p.reply(rawAnswer(200, "late"));
  };
  const std::string timedOut = "Get \"{base}/x\": Operation timed out after ...";
  return {
      {.name = "stall: never reads the body",
       .call = big,
       .set = stall,
       .serve = [](Peer& p) { RawServer::waitUntilClosed(p.fd); },
       .want = {.error = stalled, .seen = {"PUT /s"}}},
      {.name = "stall: reads the body, never answers",
       .call = big,
       .set = stall,
       .serve = silent,
       .want = {.error = stalled, .seen = {"PUT /s"}}},
      {.name = "stall: reads a small body, never answers",
       .call = small,
       .set = stall,
       .serve = silent,
       .want = {.error = stalled, .seen = {"PUT /s"}}},
      {.name = "stall: answers the head, then stops",
       .call = big,
       .set = stall,
       .serve = headThenStop,
       .want = {.error = stalled, .seen = {"PUT /s"}}},
      {.name = "time limit: no answer",
       .set = {.timeout = 1s},
       .serve = silent,
       .want = {.error = timedOut, .seen = {"GET /x"}}},
      {.name = "time limit: an answer that trickles",
       .set = {.timeout = 1s},
       .serve = trickles,
       .want = {.error = timedOut, .seen = {"GET /x"}}},
      {.name = "time limit: an answer too late",
       .set = {.timeout = 1s},
       .serve = late,
       .want = {.error = timedOut, .seen = {"GET /x"}}},
      {.name = "time limit taken away: a late answer is waited for",
       .set = {.timeout = 1s, .timeoutThen = 0ms},
       .serve = late,
       .want = {.status = 200, .body = "late", .seen = {"GET /x"}}},
  };
}

// Failures before any answer read "Method "address": reason".
std::vector<Case> connectionCases() {
  return {
      {.name = "connection refused",
       .call = {.url = "{closed}/api/v1/me"},
       .want = {.error = "Get \"{closed}/api/v1/me\": ..."}},
      {.name = "an address of another scheme",
       .call = {.method = "POST", .url = "ftp://127.0.0.1/x", .body = Body::memory, .text = "{}"},
       .want = {.error = "Post \"ftp://127.0.0.1/x\": ..."}},
  };
}

// Proxies come from the environment given to the client, chosen by one rule
// set; a login goes with the first request; failures name the proxy and
// never a login.
std::vector<Case> proxyCases() {
  std::vector<Case> cases;
  const struct {
    Vars env;
    bool proxied;
  } choices[] = {
      {{{"HTTP_PROXY", "http://{proxy}"}}, true},
      {{{"http_proxy", "http://{proxy}"}}, true},
      {{{"HTTP_PROXY", "http://{proxy}"}, {"NO_PROXY", "localhost,127.0.0.1"}}, false},
      {{{"http_proxy", "http://{proxy}"}, {"no_proxy", "*"}}, false},
      {{{"HTTP_PROXY", "http://{proxy}"}, {"NO_PROXY", "127.0.0.2"}}, true},
      {{{"HTTP_PROXY", "http://{proxy}"}, {"NO_PROXY", "10.0.0.1,127.0.0.1"}}, false},
      // Address ranges, the same on every system.
      {{{"HTTP_PROXY", "http://{proxy}"}, {"NO_PROXY", "127.0.0.0/8"}}, false},
      {{{"HTTP_PROXY", "http://{proxy}"}, {"NO_PROXY", "::ffff:127.0.0.0/104"}}, false},
      {{{"HTTP_PROXY", "http://{proxy}"}, {"NO_PROXY", "10.0.0.0/8"}}, true},
      // An https proxy setting does not apply to an http address.
      {{{"HTTPS_PROXY", "http://{proxy}"}}, false},
  };
  for (const auto& c : choices) {
    std::string name;
    for (const auto& [var, value] : c.env) name += var + "=" + value + " ";
    Case row{.name = name + (c.proxied ? "goes through the proxy" : "goes direct"),
             .call = {.url = "{base}/api/v1/me"},
             .set = {.env = c.env},
             .serve = answers(200, "direct"),
             .proxy = answers(200, "proxied")};
    row.want = {.status = 200,
                .body = c.proxied ? "proxied" : "direct",
                .seen = {c.proxied ? "proxy: GET /api/v1/me" : "GET /api/v1/me"}};
    // The proxy is asked for the origin's address.
    if (c.proxied) row.want.headers = {{0, "Host", "{host}"}};
    cases.push_back(row);
  }
  cases.push_back(
      {.name = "a proxy login goes with the first request, body and all",
       .call = {.method = "POST",
                .url = "http://api.example.test/x",
                .body = Body::memory,
                .text = "{}"},
       .set = {.env = {{"HTTP_PROXY", "http://user:s3cret@{proxy}"}}},
       .proxy = wantsALogin,
       .want = {.status = 200, .body = "through", .seen = {"proxy: POST /x"}, .bodies = {"{}"}}});
  const struct {
    std::string name, proxy, method, error;
  } refusals[] = {
      {"a refused login", "http://user:wrong@{proxy}", "POST",
       "Post \"http://api.example.test/x\": proxy http://{proxy} refused the login (407)"},
      {"a refused login (GET)", "http://user:s3cret2@{proxy}", "GET",
       "Get \"http://api.example.test/x\": proxy http://{proxy} refused the login (407)"},
      {"no login given", "http://{proxy}", "GET",
       "Get \"http://api.example.test/x\": proxy http://{proxy} asks for a login (407); give it "
       "in the proxy address: http://user:password@host:port"},
  };
  for (const auto& r : refusals)
    cases.push_back({.name = "proxy: " + r.name,
                     .call = {.method = r.method,
                              .url = "http://user:apipass@api.example.test/x",
                              .body = r.method == "POST" ? Body::memory : Body::none,
                              .text = "{}"},
                     .set = {.timeout = 10s, .env = {{"HTTP_PROXY", r.proxy}}},
                     .proxy = wantsALogin,
                     .want = {.error = r.error, .anySeen = true}});
  const struct {
    std::string name, proxy, error;
  } broken[] = {
      {"unreachable", "http://user:s3cret@{nobody}",
       "Get \"http://api.example.test/x\": cannot reach the proxy http://{nobody}: ..."},
      {"malformed", "http://user:s3cret@proxy.test:99999",
       "Get \"http://api.example.test/x\": HTTP_PROXY \"http://proxy.test:99999\" is not a proxy "
       "address (expected http://host:port)"},
      {"of an unknown scheme", "ftp://user:s3cret@proxy.test:21",
       "Get \"http://api.example.test/x\": HTTP_PROXY \"ftp://proxy.test:21\" is not a proxy "
       "address (expected http://host:port)"},
  };
  for (const auto& b : broken)
    cases.push_back({.name = "proxy " + b.name,
                     .call = {.url = "http://user:apipass@api.example.test/x"},
                     .set = {.timeout = 10s, .env = {{"HTTP_PROXY", b.proxy}}},
                     .want = {.error = b.error}});
  return cases;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class TransportContract : public testing::TestWithParam<Case> {};

TEST_P(TransportContract, Holds) { run(GetParam()); }

std::string caseName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char ch : info.param.name)
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Writes, TransportContract, testing::ValuesIn(writesCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Wire, TransportContract, testing::ValuesIn(wireCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Bodies, TransportContract, testing::ValuesIn(bodyCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Redirects, TransportContract, testing::ValuesIn(redirectCases()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Answers, TransportContract, testing::ValuesIn(answerCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Time, TransportContract, testing::ValuesIn(timeCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Connections, TransportContract, testing::ValuesIn(connectionCases()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Proxies, TransportContract, testing::ValuesIn(proxyCases()), caseName);

}  // namespace
}  // namespace tolvane::test
