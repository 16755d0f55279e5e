#pragma once

// HTTP(S) transport: one request at a time, with a time limit over the whole
// exchange and a limit on how long it may stand still, redirects, proxies
// from the environment and certificate checks. Knows nothing of the service
// it talks to.
//
// A request that changes something (anything but GET and HEAD) reaches the
// server at most once: it always goes out on a new connection, its body is
// never sent again behind the caller's back, and a 301, 302 or 303 answer to
// it ends the call instead of turning it into a GET. 303 to a write means it
// was done: the answer is fetched with a GET. 307 and 308 repeat the method
// and the body.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/env.h"
#include "base/error.h"

namespace tolvane::http {

// The most of an answer's body a call keeps unless told otherwise: no real
// answer of the service comes near it, and a server that sends more cannot
// make the program's memory grow without bound.
inline constexpr size_t kAnswerLimit = size_t{32} << 20;

// A request body read while it is sent.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Reads up to n bytes into buf; 0 means the end.
  virtual Result<size_t> read(char* buf, size_t n) = 0;
  // Starts again from the first byte, for a body that a 307 or 308 redirect
  // asks to send again.
  virtual bool rewind() { return false; }
};

struct Request {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // The body, either in memory or from a source with a declared length.
  const std::string* body = nullptr;
  BodySource* source = nullptr;
  int64_t length = 0;
  // Told how many bytes of the body have been handed to the network, as
  // they go (for a progress bar).
  std::function<void(int64_t)> sent;
  // The most of the answer's body that is kept. Past it the call fails,
  // unless `cutLongAnswer` says that the rest is of no interest: then the
  // answer ends there, with what was kept.
  size_t answerLimit = kAnswerLimit;
  bool cutLongAnswer = false;

  // Sets a header, replacing any earlier value of the same name (names
  // compare without regard to letter case).
  void setHeader(const std::string& name, const std::string& value);
};

struct Response {
  long status = 0;
  std::string body;
  // The answer's headers, names as sent; a header sent twice appears twice.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string reason;  // the status line's words ("Forbidden"), when sent

  // The first value of a header (names compare without regard to letter
  // case), or "".
  std::string header(const std::string& name) const;
};

// The connections a client keeps between requests; each system's own.
struct Connections;

class Client {
 public:
  using Duration = std::chrono::milliseconds;

  // `limit` covers the whole exchange; zero means no limit. `env` names the
  // proxies and a private certificate authority (SSL_CERT_FILE,
  // SSL_CERT_DIR); without it, none are used.
  explicit Client(Duration limit, EnvLookup env = {});
  explicit Client(long timeoutSeconds, EnvLookup env = {})
      : Client(std::chrono::seconds(timeoutSeconds), std::move(env)) {}
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void setTimeout(Duration limit) { timeout_ = limit; }
  void setTimeout(long seconds) { timeout_ = std::chrono::seconds(seconds); }
  Duration timeout() const { return timeout_; }
  // When no byte moves either way for this long (connecting, sending the
  // body, waiting for the answer or reading it), the exchange fails; zero
  // means never. Unlike the time limit, it lets a long upload on a slow link
  // run as long as it makes progress.
  void setStallLimit(Duration limit) { stall_ = limit; }
  // Redirects are followed (at most 10) unless turned off.
  void setFollowRedirects(bool follow) { follow_ = follow; }
  // HTTP/1.1 only, never HTTP/2: for one big upload HTTP/2 gains nothing,
  // and a server that refuses it early would reach the user as a framing
  // error instead of its answer.
  void setHttp11Only(bool only) { http11Only_ = only; }

  // Why the proxy setting for this address cannot be used (it is no proxy
  // address), or "": a configuration error, the same on every attempt.
  std::string proxyProblem(const std::string& address) const;

  // Sends the request and reads the whole answer. A transport failure reads
  // `Method "address": reason`.
  Result<Response> send(const Request& req);

 private:
  std::unique_ptr<Connections> connections_;
  Duration timeout_;
  Duration stall_{0};
  EnvLookup env_;
  bool follow_ = true;
  bool http11Only_ = false;
};

// Why a header cannot be sent as it stands (a name that is not a token, a
// line break or another control character), or nullopt when it can.
std::optional<std::string> headerProblem(const std::string& name, const std::string& value);

// The address with every byte that may not appear in one (blanks, control
// characters, non-ASCII, quotes and the like) percent-encoded in upper-case
// hexadecimal; everything else, "%" included, is kept as it is.
std::string escapeAddress(const std::string& address);

}  // namespace tolvane::http
