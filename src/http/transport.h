#pragma once

// HTTP(S) transport: one request at a time, with a time limit over the whole
// exchange, redirects, proxies from the environment and certificate checks.
// Knows nothing of the service it talks to.

#include <cstdint>
#include <memory>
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
  // Starts again from the first byte, for a body that must be sent twice.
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

  // Sets a header, replacing any earlier value of the same name (names
  // compare without regard to letter case).
  void setHeader(const std::string& name, const std::string& value);
};

struct Response {
  long status = 0;
  std::string body;
};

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
  struct Handle;
  std::unique_ptr<Handle> handle_;
  long timeout_;
  bool follow_ = true;
};

}  // namespace tolvane::http
