#pragma once

// HTTP(S) transport: one request at a time, with a time limit over the whole
// exchange, redirects, proxies from the environment and certificate checks.
// Knows nothing of the service it talks to.
//
// A request that changes something (anything but GET and HEAD) reaches the
// server at most once: it always goes out on a new connection, its body is
// never sent again behind the caller's back, and a 301, 302 or 303 answer to
// it ends the call instead of turning it into a GET. 307 and 308 repeat the
// method and the body.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tolvane::http {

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

  // Sets a header, replacing any earlier value of the same name (names
  // compare without regard to letter case).
  void setHeader(const std::string& name, const std::string& value);
};

struct Response {
  long status = 0;
  std::string body;
};

// The connections a client keeps between requests; each system's own.
struct Connections;

class Client {
 public:
  // timeoutSeconds covers the whole exchange; 0 means no limit.
  explicit Client(long timeoutSeconds);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void setTimeout(long seconds) { timeout_ = seconds; }
  long timeout() const { return timeout_; }
  // Redirects are followed (at most 10) unless turned off.
  void setFollowRedirects(bool follow) { follow_ = follow; }

  // Sends the request and reads the whole answer. A transport failure reads
  // `Method "address": reason`.
  Result<Response> send(const Request& req);

 private:
  std::unique_ptr<Connections> connections_;
  long timeout_;
  bool follow_ = true;
};

// Why a header cannot be sent as it stands (a name that is not a token, a
// line break or another control character), or nullopt when it can.
std::optional<std::string> headerProblem(const std::string& name, const std::string& value);

// The address with every byte that may not appear in one (blanks, control
// characters, non-ASCII, quotes and the like) percent-encoded in upper-case
// hexadecimal; everything else, "%" included, is kept as it is.
std::string escapeAddress(const std::string& address);

}  // namespace tolvane::http
