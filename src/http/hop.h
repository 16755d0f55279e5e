#pragma once

// One request without following redirects: what each system's transport
// implements. Redirects, the time limit over the whole exchange, header
// checks, the proxy choice and the text of a failure are shared
// (transport.cpp, url.cpp), so that both transports follow the same rules.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "http/transport.h"
#include "http/url.h"

namespace tolvane::http {

// The time limit of one exchange, redirects included.
class Deadline {
 public:
  using SteadyClock = std::chrono::steady_clock;
  // A limit of zero (or less) means none.
  explicit Deadline(std::chrono::milliseconds limit)
      : start_(SteadyClock::now()), limitMs_(limit.count() > 0 ? limit.count() : 0) {}

  bool limited() const { return limitMs_ > 0; }
  long long elapsedMs() const;
  // Milliseconds left, at least 1; nullopt without a limit.
  std::optional<long long> remainingMs() const;
  bool expired() const;
  // "Operation timed out after N milliseconds".
  std::string timedOutText() const;

 private:
  SteadyClock::time_point start_;
  long long limitMs_;
};

// "60 s", "0.25 s": a limit as the user reads it.
std::string secondsText(std::chrono::milliseconds limit);

// Why an exchange that stood still was given up.
std::string stalledText(std::chrono::milliseconds limit);

// "the answer is larger than 32 MiB": a body past the answer limit.
std::string answerTooLargeText(size_t limit);

// A proxy that answered 407, and one that could not be reached: both name
// the proxy (without its login), not the address asked for.
std::string proxyRefusedText(const std::string& proxy);
std::string proxyUnreachableText(const std::string& proxy, const std::string& reason);

// A library's text with the login taken out of every address in it.
std::string withoutLogins(const std::string& text);

struct Hop {
  const Url& url;
  const std::string& address;
  const std::string& method;
  const std::vector<std::pair<std::string, std::string>>& headers;
  const std::string* body;                   // an in-memory body, or
  BodySource* source;                        // a streamed one, or neither
  int64_t length;                            // the body's declared length
  const std::function<void(int64_t)>* sent;  // bytes handed to the network so far
  const Deadline& deadline;
  std::chrono::milliseconds stall;  // no byte moving this long fails it; zero: never
  const EnvLookup& env;             // proxies, a private certificate authority
  bool http11Only;
  size_t answerLimit;  // the most of the body kept
  bool cutLongAnswer;  // past it: end the answer there (else fail)

  bool hasBody() const { return body || source; }
  // A request that changes something goes out on a connection of its own:
  // a reused connection that the server closes after reading the request
  // would otherwise make the system's HTTP library send it again.
  bool isWrite() const { return method != "GET" && method != "HEAD"; }
};

struct HopAnswer {
  Response response;
  std::string location;  // the Location header, as sent
};

// Sends one request. A failure's message is the reason alone; the caller puts
// the method and the address in front. Defined per system.
struct Connections;
Result<HopAnswer> sendOnce(Connections& connections, const Hop& hop);

}  // namespace tolvane::http
